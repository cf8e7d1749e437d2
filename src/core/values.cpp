#include "core/values.h"

#include <charconv>
#include <cmath>

namespace orvane {

namespace {

// Powers of ten a double holds exactly: a quotient of two exact values is correctly rounded.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 2^53: every integer below it is a double exactly.
constexpr uint64_t kExactIntegers = uint64_t{1} << 53;

}  // namespace

void SetDecimalNumber(Cell& cell, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && *p == ' ') ++p;
  const char* const start = p;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  uint64_t digits = 0;
  const char* const whole = p;
  while (p < end && static_cast<unsigned>(*p - '0') < 10)
    digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
  const auto wholeDigits = p - whole;
  if (p == end && wholeDigits > 0 && wholeDigits <= 18) {
    cell.number = Cell::Number::kInteger;
    cell.integer = negative ? -static_cast<int64_t>(digits) : static_cast<int64_t>(digits);
    cell.real = static_cast<double>(cell.integer);
    return;
  }
  if (p < end && *p == '.' && wholeDigits > 0) {
    const uint64_t wholeValue = digits;
    const char* const fraction = ++p;
    bool zeros = true;  // a whole number written with decimals ("-85.00") needs no division
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
      zeros = zeros && *p == '0';
      digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
    }
    const auto decimals = p - fraction;
    if (p == end && decimals > 0 && wholeDigits + decimals <= 18 && digits < kExactIntegers) {
      const double value = zeros ? static_cast<double>(wholeValue)
                                 : static_cast<double>(digits) / kExactPowers[decimals];
      cell.number = Cell::Number::kReal;
      cell.real = negative ? -value : value;
      return;
    }
  }
  // The rare rest (a value in scientific form, more digits than fit): a correct reader.
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(start, end, value);
  if (ec == std::errc() && ptr == end) {
    cell.number = Cell::Number::kReal;
    cell.real = value;
  }
}

}  // namespace orvane
