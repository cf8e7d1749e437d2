// Byte-exact writer of byte-stuffed logs: 0x11 0x12, the type byte, the payload with every 0x11
// written as 0x11 0x14, then 0x11 0x13.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "logbuild/dot11.h"

namespace orvane::logbuild {

class QuastrelLog {
 public:
  // The identification text the unit writes ahead of its first record.
  QuastrelLog& header(std::string_view identifier = "QUASTREL");
  // One well-formed record. A type 0x11 is written as 0x11 and one more byte, which readers drop.
  QuastrelLog& record(uint8_t type, std::span<const uint8_t> payload);
  QuastrelLog& record(uint8_t type, std::initializer_list<uint8_t> payload) {
    return record(type, std::span<const uint8_t>(payload.begin(), payload.size()));
  }
  QuastrelLog& raw(std::span<const uint8_t> bytes);
  QuastrelLog& raw(std::initializer_list<uint8_t> bytes) {
    return raw(std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }
  // Deterministic noise bytes; never 0x11, so they cannot frame anything by accident.
  QuastrelLog& garbage(size_t n, uint32_t seed = 1);
  // Drops the last k bytes.
  QuastrelLog& cut(size_t k);

  const Bytes& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

}  // namespace orvane::logbuild
