// Byte-exact writer of third-generation logs: type byte, 16-bit little-endian payload length,
// payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "logbuild/dot11.h"

namespace orvane::logbuild {

class VT3Log {
 public:
  // The first record: a version text that holds the identifier "VT3" at file bytes 3 to 5.
  VT3Log& header(std::string_view version = "1.2");
  VT3Log& record(uint8_t type, std::span<const uint8_t> payload);
  VT3Log& record(uint8_t type, std::initializer_list<uint8_t> payload) {
    return record(type, std::span<const uint8_t>(payload.begin(), payload.size()));
  }
  // A type and length that need not match what follows (0, above 8191, past the end).
  VT3Log& recordHeader(uint8_t type, uint16_t declared);
  VT3Log& raw(std::span<const uint8_t> bytes);
  VT3Log& raw(std::initializer_list<uint8_t> bytes) {
    return raw(std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }
  VT3Log& garbage(size_t n, uint32_t seed = 1);
  // Drops the last k bytes.
  VT3Log& cut(size_t k);

  const Bytes& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

}  // namespace orvane::logbuild
