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
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const size_t start = i;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  uint64_t digits = 0;
  int count = 0;
  int decimals = -1;
  bool plain = i < text.size();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++count > 18) {
        plain = false;
        break;
      }
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      plain = false;
      break;
    }
  }
  if (plain && count > 0 && decimals != 0) {
    if (decimals < 0) {
      cell.number = Cell::Number::kInteger;
      cell.integer = negative ? -static_cast<int64_t>(digits) : static_cast<int64_t>(digits);
      cell.real = static_cast<double>(cell.integer);
      return;
    }
    if (digits < kExactIntegers) {
      const double value = static_cast<double>(digits) / kExactPowers[decimals];
      cell.number = Cell::Number::kReal;
      cell.real = negative ? -value : value;
      return;
    }
  }
  // The rare rest (a value in scientific form, more digits than fit): a correct reader.
  const std::string_view rest = text.substr(start);
  double value = 0.0;
  const char* end = rest.data() + rest.size();
  auto [ptr, ec] = std::from_chars(rest.data(), end, value);
  if (ec == std::errc() && ptr == end) {
    cell.number = Cell::Number::kReal;
    cell.real = value;
  }
}

}  // namespace orvane
