// Number and text forms shared by every reader. Each appends to a line under construction, so a
// line is built in one buffer with no temporary strings.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvane {

// The tables below are hidden: each program and module holds its own copy, so a line's code
// addresses them directly rather than through a table of addresses, as position-independent
// code must for data that may live in another library.
#define ORVANE_OWN_TABLE __attribute__((visibility("hidden")))

// Digit pairs "00" to "99" and the upper-case hexadecimal pairs "00" to "FF".
ORVANE_OWN_TABLE extern const std::array<char, 200> kDecimalPairs;
ORVANE_OWN_TABLE extern const std::array<char, 512> kHexPairs;

// Any width through the general conversion; the inline forms below take the one- and two-digit
// values that make up most fields of a line without a call.
void AppendUnsignedWide(std::string& out, uint64_t value);

inline void AppendUnsigned(std::string& out, uint64_t value) {
  if (value < 10) {
    out.push_back(static_cast<char>('0' + value));
  } else if (value < 100) {
    out.push_back(kDecimalPairs[static_cast<size_t>(2 * value)]);
    out.push_back(kDecimalPairs[static_cast<size_t>(2 * value + 1)]);
  } else {
    AppendUnsignedWide(out, value);
  }
}

inline void AppendSigned(std::string& out, int64_t value) {
  if (value < 0) {
    out.push_back('-');
    // Through unsigned arithmetic, so the most negative value has a magnitude too.
    AppendUnsigned(out, 0 - static_cast<uint64_t>(value));
  } else {
    AppendUnsigned(out, static_cast<uint64_t>(value));
  }
}

// The digits of `value` written at `p`, which has room for 10 characters; returns their end.
// For loops that reserve room once and write many values without a check per character.
inline char* PutUnsigned32(char* p, uint32_t value) {
  // Most values on a line are below 100.
  if (value < 10) {
    *p = static_cast<char>('0' + value);
    return p + 1;
  }
  if (value < 100) {
    p[0] = kDecimalPairs[2 * value];
    p[1] = kDecimalPairs[2 * value + 1];
    return p + 2;
  }
  // Counted first and filled from the end, so no variable-length copy (a library call) is needed.
  size_t n = 1;
  for (uint32_t v = value; v >= 10; v /= 10) ++n;
  char* const end = p + n;
  char* q = end;
  while (value >= 100) {
    const uint32_t pair = value % 100;
    value /= 100;
    q -= 2;
    q[0] = kDecimalPairs[2 * pair];
    q[1] = kDecimalPairs[2 * pair + 1];
  }
  if (value >= 10) {
    q[-2] = kDecimalPairs[2 * value];
    q[-1] = kDecimalPairs[2 * value + 1];
  } else {
    q[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// A few characters appended one by one: for the short texts of single fields this beats the
// library's general append, which copies through a call.
inline void AppendShort(std::string& out, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(text[i]);
}

// printf "%.1f" of units * 100 / 2048 (a percentage of a 1/2048 scale) written at p, which has
// room for kMaxPercent2048Text characters; returns the end. Ties go to even as printf's do.
inline constexpr size_t kMaxPercent2048Text = 7;  // "3199.9"
// The same text through digit arithmetic, for any value; PutPercent2048 takes it beyond its
// table.
char* PutPercent2048ByDigits(char* p, uint16_t units);

// The texts of the percentages below 200 % (units 0 to 4095), where a receiver's correlation
// values lie, as the level texts are kept: the characters, then the length in the last byte.
// 32 KiB.
inline constexpr size_t kPercent2048TableSize = 4096;
ORVANE_OWN_TABLE extern const std::array<std::array<char, 8>, kPercent2048TableSize>
    kPercent2048Texts;

inline char* PutPercent2048(char* p, uint16_t units) {
  if (units >= kPercent2048TableSize) [[unlikely]]
    return PutPercent2048ByDigits(p, units);
  // Eight bytes: the room of a value (kMaxPercent2048Text and its delimiter) holds them.
  const std::array<char, 8> text = kPercent2048Texts[units];
  std::memcpy(p, text.data(), text.size());
  return p + text.back();
}

// printf "%d" written at p, which has room for 11 characters; returns the end.
inline char* PutSigned32(char* p, int32_t value) {
  if (value < 0) *p++ = '-';
  // Through unsigned arithmetic, so the most negative value has a magnitude too.
  return PutUnsigned32(p,
                       value < 0 ? 0 - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
}

// The text of a level in 1/256 units: two decimals, rounded half away from zero, no sign on a
// value that rounds to zero. Equal to AppendFixed(out, units / 256.0, 6, 2) for every level
// below 10000 in magnitude, far more than a 16-bit field plus an offset can reach, without going
// through a double: spectrum lines hold hundreds of these.
inline constexpr size_t kMaxLevel256Text = 12;  // "-8388608.00"
// Room for a level of a 16-bit field, offset by at most 32768 units either way ("-256.00"): the
// spectrum series reserve this much per value.
inline constexpr size_t kMaxLevel16Text = 8;

// The same text through digit arithmetic, for any level; PutLevel256 takes it beyond its table.
char* PutLevel256ByDigits(char* p, int32_t units);

// The texts of the 65,536 levels a 16-bit field holds, indexed by its bits: the characters, then
// the length in the last of the eight bytes ("-128.00" is the longest). A series of levels is
// then one copy per value with no arithmetic at all. The table takes 512 KiB, within the
// second-level cache, and a spectrum touches only the few kilobytes of its usual range.
using LevelText = std::array<char, 8>;
ORVANE_OWN_TABLE extern const std::array<LevelText, 65536> kLevel16Texts;

// The text of a level written at p; returns its end. A level that fits 16 bits (and so every
// spectrum value) takes the table and writes exactly 8 bytes at p, which the room of a series
// value holds (bytes past the end are scratch that the delimiter and the next value overwrite);
// any other writes up to kMaxLevel256Text.
inline char* PutLevel256(char* p, int32_t units) {
  if (static_cast<int16_t>(units) != units) [[unlikely]]
    return PutLevel256ByDigits(p, units);
  // Copied out before the store, so the length is not read again after it.
  const LevelText text = kLevel16Texts[static_cast<uint16_t>(units)];
  std::memcpy(p, text.data(), text.size());
  return p + text.back();
}

// The same text appended to a line.
inline void AppendLevel256(std::string& out, int32_t units) {
  if (static_cast<int16_t>(units) != units) [[unlikely]] {
    char text[kMaxLevel256Text];
    out.append(text, static_cast<size_t>(PutLevel256ByDigits(text, units) - text));
    return;
  }
  const LevelText& text = kLevel16Texts[static_cast<uint16_t>(units)];
  out.append(text.data(), static_cast<size_t>(text.back()));
}

// Two upper-case hexadecimal digits written at p.
inline void PutHexByte(char* p, uint8_t value) {
  std::memcpy(p, &kHexPairs[2 * size_t{value}], 2);
}

// Two upper-case hexadecimal digits.
inline void AppendHexByte(std::string& out, uint8_t value) {
  out.push_back(kHexPairs[2 * size_t{value}]);
  out.push_back(kHexPairs[2 * size_t{value} + 1]);
}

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
