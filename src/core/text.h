// Number and text forms shared by every reader. Each appends to a line under construction, so a
// line is built in one buffer with no temporary strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

void AppendUnsigned(std::string& out, uint64_t value);
void AppendSigned(std::string& out, int64_t value);

// Two upper-case hexadecimal digits.
void AppendHexByte(std::string& out, uint8_t value);

// printf "%0<width>d": the sign counts towards the width (-5 with width 2 gives "-5").
void AppendIntZeroWidth(std::string& out, int64_t value, int width);
// printf "%.<digits>d": at least that many digits after the sign (-5 with 2 gives "-05").
void AppendIntMinDigits(std::string& out, int64_t value, int digits);

// printf "%.<decimals>f": the exact value of the double, ties to even, '.' always.
void AppendPrintfFixed(std::string& out, double value, int decimals);

// The fixed-point form: rounded once, half away from zero, at the given number of decimals or
// at `precision` significant digits where that comes first; written with exactly `decimals`
// decimals and '.' as separator. A negative value that rounds to zero loses its sign. A value
// with more than `precision` digits before the point is written in scientific form
// (1.234568E7).
void AppendFixed(std::string& out, double value, int precision, int decimals);

// The same two texts through the full decimal expansion of the double. The functions above
// compute them with integer arithmetic where the scaled value fits in 64 bits and fall back to
// these elsewhere (huge values, NaN, infinity, scientific form); tests hold the two to the same
// text.
void AppendPrintfFixedByDigits(std::string& out, double value, int decimals);
void AppendFixedByDigits(std::string& out, double value, int precision, int decimals);

// printf "%-<w>.<w>s" (left) and "%<w>.<w>s" (right): the text cut at its first zero byte and
// at w characters, padded with spaces to w.
void AppendPaddedLeft(std::string& out, std::string_view text, int width);
void AppendPaddedRight(std::string& out, std::string_view text, int width);

// Characters up to the first zero byte, at most `max` of them.
std::string_view CText(const void* data, size_t max);

inline std::string Fixed(double value, int precision, int decimals) {
  std::string s;
  AppendFixed(s, value, precision, decimals);
  return s;
}
inline std::string PrintfFixed(double value, int decimals) {
  std::string s;
  AppendPrintfFixed(s, value, decimals);
  return s;
}

}  // namespace orvane
