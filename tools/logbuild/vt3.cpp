/*
 * Appends records to one byte vector, and its writers return the log so that calls chain. record
 * is recordHeader followed by raw; using those two separately lets the declared length differ from
 * the bytes that follow.
 */
#include "logbuild/vt3.h"

#include <random>
#include <string>

namespace orvane::logbuild {

VT3Log& VT3Log::header(std::string_view version) {
  std::string text = "VT3 ";
  text += version;
  Bytes payload(text.begin(), text.end());
  payload.push_back(0);
  return record(logbuild::record::kText2, payload);
}

// The length field has 16 bits, so it matches the payload only up to 65535 bytes.
VT3Log& VT3Log::record(uint8_t type, std::span<const uint8_t> payload) {
  recordHeader(type, static_cast<uint16_t>(payload.size()));
  return raw(payload);
}

VT3Log& VT3Log::recordHeader(uint8_t type, uint16_t declared) {
  bytes_.push_back(type);
  bytes_.push_back(static_cast<uint8_t>(declared));
  bytes_.push_back(static_cast<uint8_t>(declared >> 8));
  return *this;
}

VT3Log& VT3Log::raw(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

VT3Log& VT3Log::garbage(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  for (size_t i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(random()));
  return *this;
}

VT3Log& VT3Log::cut(size_t k) {
  // Cutting as much as the log holds, or more, empties it.
  bytes_.resize(k < bytes_.size() ? bytes_.size() - k : 0);
  return *this;
}

}  // namespace orvane::logbuild
