// A six-byte hardware address (an access point's BSSID, a station's address), the one form every
// layer passes, keys maps by and prints.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct MacAddress {
  static constexpr size_t kSize = 6;
  std::array<uint8_t, kSize> octets{};

  // The address at p, as a record lays it out (first octet first).
  static MacAddress At(const uint8_t* p) {
    MacAddress a;
    std::copy_n(p, kSize, a.octets.begin());
    return a;
  }

  // "AA:BB:CC:DD:EE:FF", "AA-BB-CC-DD-EE-FF" or "AABBCCDDEEFF", either case.
  static std::optional<MacAddress> Parse(std::string_view text) {
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12) return std::nullopt;
    const char separator = separated ? text[2] : 0;
    if (separated && separator != ':' && separator != '-') return std::nullopt;
    MacAddress a;
    for (size_t i = 0; i < kSize; ++i) {
      const size_t at = separated ? 3 * i : 2 * i;
      if (separated && i > 0 && text[at - 1] != separator) return std::nullopt;
      const int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      a.octets[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return a;
  }

  // The address as one number, first octet highest: a cheap key that sorts as the text does.
  uint64_t Key() const {
    uint64_t k = 0;
    for (uint8_t b : octets) k = k << 8 | b;
    return k;
  }

  enum class Case : uint8_t { kUpper, kLower };

  // Hexadecimal pairs joined by `separator` (none when it is 0).
  std::string Text(char separator = ':', Case letters = Case::kUpper) const {
    const char* kHex = letters == Case::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(separator ? 17 : 12);
    for (size_t i = 0; i < kSize; ++i) {
      if (i > 0 && separator) out.push_back(separator);
      out.push_back(kHex[octets[i] >> 4]);
      out.push_back(kHex[octets[i] & 15]);
    }
    return out;
  }

  // Set by whoever assigned the address rather than taken from a maker's registered block.
  bool LocallyAdministered() const { return (octets[0] & 0x02) != 0; }

  const uint8_t* data() const { return octets.data(); }
  uint8_t operator[](size_t i) const { return octets[i]; }
  auto operator<=>(const MacAddress&) const = default;

 private:
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
};

}  // namespace orvane
