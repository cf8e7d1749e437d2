/*
 * Appends records, bare length words and noise to one growing buffer, so that well-formed and
 * damaged logs can be built by chaining calls. Only record() notes an end offset; cut() discards
 * the offsets it passes, while the other calls leave them unchanged.
 */
#include "logbuild/lengthframed.h"

#include <algorithm>

namespace orvane::logbuild {

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

LengthFramedLog& LengthFramedLog::record(uint8_t type, std::span<const uint8_t> payload) {
  // The 16-bit length limits a payload to 65,534 bytes. Three payload bytes give the word 04 00.
  length(static_cast<uint16_t>(payload.size() + 1));
  bytes_.push_back(type);
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  ends_.push_back(bytes_.size());
  return *this;
}

LengthFramedLog& LengthFramedLog::length(uint16_t declared) {
  uint8_t word[2];
  PutLe16(word, declared);
  bytes_.insert(bytes_.end(), word, word + 2);
  return *this;
}

LengthFramedLog& LengthFramedLog::raw(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

LengthFramedLog& LengthFramedLog::garbage(size_t n, uint32_t seed) {
  // A zero state would stay zero under these shifts, so seed 0 produces the same noise as seed 1,
  // starting with 0x21.
  uint32_t x = seed ? seed : 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes_.push_back(static_cast<uint8_t>(x));
  }
  return *this;
}

LengthFramedLog& LengthFramedLog::cut(size_t k) {
  // The minimum stops the unsigned subtraction from wrapping; cutting more than there is empties
  // the log.
  bytes_.resize(bytes_.size() - std::min(k, bytes_.size()));
  while (!ends_.empty() && ends_.back() > bytes_.size()) ends_.pop_back();
  return *this;
}

LengthFramedLog& LengthFramedLog::patch(size_t offset, std::span<const uint8_t> bytes) {
  // Writing past the end grows the log, with zeros in any gap: two bytes at offset 12 of a 10-byte
  // log make it 14.
  if (bytes_.size() < offset + bytes.size()) bytes_.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  return *this;
}

}  // namespace orvane::logbuild

namespace orvane::logbuild {

Bytes SsidPayload(const Mac& address, std::string_view ssid) {
  Bytes p(38, 0);
  std::copy(address.begin(), address.end(), p.begin());
  // Characters after the 32nd are dropped.
  std::copy_n(ssid.begin(), std::min<size_t>(ssid.size(), 32), p.begin() + 6);
  return p;
}

Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace orvane::logbuild
