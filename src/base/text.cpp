#include "base/text.h"

#include "base/platform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Large enough for any double written with fixed notation and 40 extra decimals.
constexpr size_t kDigitsBuffer = 400;

// Digits of |value| in fixed notation with `decimals` decimals, as printf would round them.
std::string_view FixedDigits(std::array<char, kDigitsBuffer>& buf, double magnitude, int decimals) {
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::fixed,
                         decimals);
  return {buf.data(), static_cast<size_t>(r.ptr - buf.data())};
}

// Adds one unit in the last place of a digit string like "12.34", carrying leftwards.
void IncrementLastDigit(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '.') continue;
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// |value| rounded half away from zero at `decimals` decimals. An exact tie is the only case
// where this differs from printf's rounding, and a double is an exact tie only when its full
// decimal expansion ends with that 5: the nearest double off a tie differs from it within about
// seventeen significant digits, so forty further digits tell the two apart.
std::string RoundedMagnitude(double magnitude, int decimals) {
  std::array<char, kDigitsBuffer> buf;
  std::string_view longer = FixedDigits(buf, magnitude, decimals + 41);
  size_t point = longer.find('.');
  size_t cut = point + 1 + static_cast<size_t>(decimals);
  bool tie = longer[cut] == '5' && longer.find_first_not_of('0', cut + 1) == std::string_view::npos;
  if (tie) {
    std::string s(longer.substr(0, decimals == 0 ? point : cut));
    IncrementLastDigit(s);
    return s;
  }
  return std::string(FixedDigits(buf, magnitude, decimals));
}

void AppendScientific(std::string& out, double value, int precision) {
  std::array<char, 64> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific,
                         precision - 1);
  std::string_view s(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
  size_t e = s.find('e');
  std::string_view mantissa = s.substr(0, e);
  if (mantissa.find('.') != std::string_view::npos) {
    mantissa = mantissa.substr(0, mantissa.find_last_not_of('0') + 1);
    if (mantissa.back() == '.') mantissa.remove_suffix(1);
  }
  out.append(mantissa);
  out.push_back('E');
  std::string_view exponent = s.substr(e + 1);
  if (exponent.front() == '-') out.push_back('-');
  exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out.append(exponent);
}

// Powers of ten up to 10^9, the most decimals the exact integer path handles.
constexpr uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                               100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int kMaxExactDecimals = 9;

// magnitude * 10^decimals split into its whole part and how the part cut off compares with one
// half (-1 below, 0 exactly half, +1 above). A double is m * 2^e with a 53-bit m, so the product
// is m * 10^decimals * 2^e and the split is an integer shift: exact, with no decimal expansion
// of the double. False where the whole part would not fit in 64 bits (or for NaN and infinity);
// those take the general path.
struct Scaled {
  uint64_t whole;
  int cut;
};
bool ScaleExact(double magnitude, int decimals, Scaled& out) {
  if (decimals < 0 || decimals > kMaxExactDecimals) return false;
  if (!(magnitude < 1e18 / static_cast<double>(kPow10[decimals]))) return false;
  const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  const int exponentField = static_cast<int>(bits >> 52) & 0x7FF;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const uint64_t m = exponentField == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int e = exponentField == 0 ? -1074 : exponentField - 1075;
  const platform::Wide x = platform::MultiplyWide(m, kPow10[decimals]);
  if (e >= 0) {
    // The whole part fits 64 bits (checked above), so x is below 2^60 and e below 60.
    out = {x.lo << e, -1};
    return true;
  }
  const int shift = -e;
  if (shift >= 128) {
    // x is below 2^83, far below the half of 2^shift.
    out = {0, -1};
    return true;
  }
  // The rest below bit `shift` against its half: bit shift-1 says which side, the bits below it
  // whether exactly on it.
  const int cut = !platform::WideBit(x, shift - 1)      ? -1
                  : platform::LowBitsZero(x, shift - 1) ? 0
                                                        : 1;
  out = {platform::ShiftRightLow(x, shift), cut};
  return true;
}

// The digits of units / 10^decimals with exactly `decimals` decimals, then `zeros` more zeros.
void AppendScaled(std::string& out, uint64_t units, int decimals, int zeros) {
  const uint64_t scale = kPow10[decimals];
  AppendUnsigned(out, units / scale);
  if (decimals + zeros == 0) return;
  out.push_back('.');
  uint64_t fraction = units % scale;
  char digits[kMaxExactDecimals];
  for (int i = decimals; i-- > 0;) {
    digits[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  out.append(digits, static_cast<size_t>(decimals));
  out.append(static_cast<size_t>(zeros), '0');
}

}  // namespace

namespace {
constexpr std::array<char, 200> DecimalPairs() {
  std::array<char, 200> t{};
  for (size_t i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
constexpr std::array<char, 512> HexPairs() {
  std::array<char, 512> t{};
  for (size_t i = 0; i < 256; ++i) {
    t[2 * i] = kHex[i >> 4];
    t[2 * i + 1] = kHex[i & 15];
  }
  return t;
}
}  // namespace

namespace {
constexpr std::array<LevelText, 65536> Level16Texts() {
  std::array<LevelText, 65536> t{};
  for (int32_t units = -32768; units <= 32767; ++units) {
    LevelText& text = t[static_cast<uint16_t>(units)];
    // The digit arithmetic's own rounding: a remainder of 32/64 or more rounds the magnitude up.
    const uint32_t magnitude = static_cast<uint32_t>(units < 0 ? -units : units);
    const uint32_t hundredths = (magnitude * 25 + 32) / 64;
    const uint32_t whole = hundredths / 100;
    size_t n = 0;
    if (units < 0 && hundredths != 0) text[n++] = '-';
    if (whole >= 100) text[n++] = static_cast<char>('0' + whole / 100);
    if (whole >= 10) text[n++] = static_cast<char>('0' + whole / 10 % 10);
    text[n++] = static_cast<char>('0' + whole % 10);
    text[n++] = '.';
    text[n++] = static_cast<char>('0' + hundredths / 10 % 10);
    text[n++] = static_cast<char>('0' + hundredths % 10);
    text.back() = static_cast<char>(n);
  }
  return t;
}
constexpr std::array<std::array<char, 8>, kPercent2048TableSize> Percent2048Texts() {
  std::array<std::array<char, 8>, kPercent2048TableSize> t{};
  for (uint32_t units = 0; units < kPercent2048TableSize; ++units) {
    std::array<char, 8>& text = t[units];
    // The digit arithmetic's own rounding: tenths of units * 125 / 256, a tie to the even tenth.
    const uint32_t scaled = units * 125;
    uint32_t tenths = scaled / 256;
    if (scaled % 256 > 128 || (scaled % 256 == 128 && tenths % 2 == 1)) ++tenths;
    const uint32_t whole = tenths / 10;
    size_t n = 0;
    if (whole >= 100) text[n++] = static_cast<char>('0' + whole / 100);
    if (whole >= 10) text[n++] = static_cast<char>('0' + whole / 10 % 10);
    text[n++] = static_cast<char>('0' + whole % 10);
    text[n++] = '.';
    text[n++] = static_cast<char>('0' + tenths % 10);
    text.back() = static_cast<char>(n);
  }
  return t;
}
}  // namespace

// Worked out at compile time: constant data, shared by every reader without any set-up.
constinit const std::array<char, 200> kDecimalPairs = DecimalPairs();
constinit const std::array<char, 512> kHexPairs = HexPairs();
constinit const std::array<LevelText, 65536> kLevel16Texts = Level16Texts();
constinit const std::array<std::array<char, 8>, kPercent2048TableSize> kPercent2048Texts =
    Percent2048Texts();

void AppendUnsignedWide(std::string& out, uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<size_t>(r.ptr - (buf)));
}

void AppendIntZeroWidth(std::string& out, int64_t value, int width) {
  if (width == 2 && value >= 0 && value < 100) {
    out.append(&kDecimalPairs[static_cast<size_t>(2 * value)], 2);
    return;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  int len = static_cast<int>(r.ptr - buf);
  const char* digits = buf;
  if (value < 0) {
    out.push_back('-');
    ++digits;
  }
  for (int i = len; i < width; ++i) out.push_back('0');
  out.append(digits, static_cast<size_t>(r.ptr - (digits)));
}

void AppendIntMinDigits(std::string& out, int64_t value, int digits) {
  if (digits == 2 && value >= 0 && value < 100) {
    // Clock and date fields: always two digits from the table.
    out.append(&kDecimalPairs[static_cast<size_t>(2 * value)], 2);
    return;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  const char* first = buf;
  if (value < 0) {
    out.push_back('-');
    ++first;
  }
  for (int i = static_cast<int>(r.ptr - first); i < digits; ++i) out.push_back('0');
  out.append(first, static_cast<size_t>(r.ptr - (first)));
}

void AppendPrintfFixed(std::string& out, double value, int decimals) {
  Scaled s;
  if (ScaleExact(std::fabs(value), decimals, s)) {
    // printf rounds the exact value to nearest, an exact half to the even neighbour, and keeps
    // the sign of a negative value that rounds to zero.
    if (s.cut > 0 || (s.cut == 0 && (s.whole & 1) != 0)) ++s.whole;
    if (std::signbit(value)) out.push_back('-');
    AppendScaled(out, s.whole, decimals, 0);
    return;
  }
  AppendPrintfFixedByDigits(out, value, decimals);
}

void AppendPrintfFixedByDigits(std::string& out, double value, int decimals) {
  std::array<char, kDigitsBuffer> buf;
  auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  out.append(buf.data(), r.ptr);
}

void AppendFixed(std::string& out, double value, int precision, int decimals) {
  if (std::isnan(value)) {
    out.append("NAN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-INF" : "INF");
    return;
  }
  double magnitude = std::fabs(value);
  if (magnitude < 1e18 && precision >= 0 && decimals >= 0) {
    // Digits before the point decide whether the significant-digit limit cuts in first.
    const uint64_t whole = static_cast<uint64_t>(magnitude);
    int intDigits = 0;
    for (uint64_t w = whole; w != 0; w /= 10) ++intDigits;
    const int keep = std::min(decimals, precision - intDigits);
    Scaled s;
    if (intDigits <= precision && ScaleExact(magnitude, keep, s)) {
      if (s.cut >= 0) ++s.whole;  // half away from zero
      if (value < 0 && s.whole != 0) out.push_back('-');
      AppendScaled(out, s.whole, keep, decimals - keep);
      return;
    }
  }
  AppendFixedByDigits(out, value, precision, decimals);
}

void AppendFixedByDigits(std::string& out, double value, int precision, int decimals) {
  if (std::isnan(value)) {
    out.append("NAN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-INF" : "INF");
    return;
  }
  double magnitude = std::fabs(value);
  // Digits before the point decide whether the significant-digit limit cuts in first.
  int intDigits = 0;
  if (magnitude >= 1.0) {
    std::array<char, kDigitsBuffer> buf;
    std::string_view whole = FixedDigits(buf, std::floor(magnitude), 0);
    intDigits = static_cast<int>(whole.size());
  }
  if (intDigits > precision) {
    AppendScientific(out, value, precision);
    return;
  }
  int keep = std::min(decimals, precision - intDigits);
  std::string digits = RoundedMagnitude(magnitude, keep);
  if (keep < decimals) {
    if (keep == 0) digits.push_back('.');
    digits.append(static_cast<size_t>(decimals - keep), '0');
  }
  bool zero = digits.find_first_not_of("0.") == std::string::npos;
  if (value < 0 && !zero) out.push_back('-');
  out.append(digits);
}

char* PutPercent2048ByDigits(char* p, uint16_t units) {
  // units * 100 / 2048 in tenths is units * 125 / 256; an exact half goes to the even tenth.
  const uint32_t scaled = uint32_t{units} * 125;
  uint32_t tenths = scaled / 256;
  const uint32_t rest = scaled % 256;
  if (rest > 128 || (rest == 128 && tenths % 2 == 1)) ++tenths;
  p = PutUnsigned32(p, tenths / 10);
  *p++ = '.';
  *p++ = static_cast<char>('0' + tenths % 10);
  return p;
}

char* PutLevel256ByDigits(char* p, int32_t units) {
  // units / 256 in hundredths is units * 25 / 64, exact in integers; a remainder of 32 or more
  // rounds the magnitude up.
  const uint64_t magnitude =
      units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  const auto hundredths = static_cast<uint32_t>((magnitude * 25 + 32) / 64);
  if (units < 0 && hundredths != 0) *p++ = '-';
  p = PutUnsigned32(p, hundredths / 100);
  *p++ = '.';
  const uint32_t cents = hundredths % 100;
  *p++ = kDecimalPairs[2 * cents];
  *p++ = kDecimalPairs[2 * cents + 1];
  return p;
}

void AppendPaddedLeft(std::string& out, std::string_view text, int width) {
  text = text.substr(0, std::min(text.find('\0'), static_cast<size_t>(width)));
  out.append(text);
  out.append(static_cast<size_t>(width) - text.size(), ' ');
}

void AppendPaddedRight(std::string& out, std::string_view text, int width) {
  text = text.substr(0, std::min(text.find('\0'), static_cast<size_t>(width)));
  out.append(static_cast<size_t>(width) - text.size(), ' ');
  out.append(text);
}

std::string_view CText(const void* data, size_t max) {
  const char* p = static_cast<const char*>(data);
  const void* z = std::memchr(p, 0, max);
  return {p, z ? static_cast<size_t>(static_cast<const char*>(z) - p) : max};
}

}  // namespace orvane
