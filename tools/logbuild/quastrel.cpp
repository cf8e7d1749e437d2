/*
 * Appends bytes to one buffer, each call returning the log so that calls chain in file order. Only
 * record() escapes; header() and raw() copy their input unchanged.
 */
#include "logbuild/quastrel.h"

#include <random>

namespace orvane::logbuild {

QuastrelLog& QuastrelLog::header(std::string_view identifier) {
  bytes_.insert(bytes_.end(), identifier.begin(), identifier.end());
  const std::string_view rest = " 1.40\r\n";
  bytes_.insert(bytes_.end(), rest.begin(), rest.end());
  return *this;
}

QuastrelLog& QuastrelLog::record(uint8_t type, std::span<const uint8_t> payload) {
  bytes_.push_back(0x11);
  bytes_.push_back(0x12);
  bytes_.push_back(type);
  if (type == 0x11) bytes_.push_back(0x14);
  for (uint8_t b : payload) {
    bytes_.push_back(b);
    // Payload 11 13 goes out as 11 14 13, so it cannot pass for the end marker.
    if (b == 0x11) bytes_.push_back(0x14);
  }
  bytes_.push_back(0x11);
  bytes_.push_back(0x13);
  return *this;
}

QuastrelLog& QuastrelLog::raw(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

QuastrelLog& QuastrelLog::garbage(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(random());
    bytes_.push_back(b == 0x11 ? 0x10 : b);
  }
  return *this;
}

QuastrelLog& QuastrelLog::cut(size_t k) {
  // Cutting more than the log holds empties it; the unsigned subtraction would otherwise wrap.
  bytes_.resize(k < bytes_.size() ? bytes_.size() - k : 0);
  return *this;
}

}  // namespace orvane::logbuild
