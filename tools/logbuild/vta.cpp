/*
 * Builds the unit's log in memory, with free functions for the payloads and a Log that frames and
 * appends them. A record passes through frame, which calls sync first and then writes the marker,
 * body length, type and payload. sync uses the stamp set last, so a new time has to be set before
 * the record it belongs to.
 */
#include "logbuild/vta.h"

#include <algorithm>
#include <random>

namespace orvane::logbuild::vta {

namespace {

void PutLe16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

Bytes KeyedPayload(uint32_t key, const Bytes& value) {
  Bytes p(12, 0);
  p[0] = 0x01;  // sub-record counter the unit writes; the reader ignores it
  // The key goes in bytes 2 to 5, lowest byte first: 0x07000017 becomes 17 00 00 07. The value
  // starts at byte 12.
  for (int i = 0; i < 4; ++i) p[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(key >> (8 * i));
  p.insert(p.end(), value.begin(), value.end());
  return p;
}

Bytes ApPayload(int entry, const AccessPoint& ap) {
  Bytes e(58, 0);
  std::copy(ap.address.begin(), ap.address.end(), e.begin());
  e[13] = static_cast<uint8_t>(ap.rssi);
  // An ssidLength of 0 or more changes only the length byte, not the text, so the two can
  // disagree. A 40-character name likewise declares 40 while 32 characters are copied.
  size_t length = ap.ssidLength >= 0 ? static_cast<size_t>(ap.ssidLength) : ap.ssid.size();
  e[14] = static_cast<uint8_t>(length);
  std::copy_n(ap.ssid.begin(), std::min<size_t>(ap.ssid.size(), 32), e.begin() + 15);
  e[48] = static_cast<uint8_t>(ap.frequency);
  e[49] = static_cast<uint8_t>(static_cast<uint16_t>(ap.frequency) >> 8);
  // The entry number is the key's top byte: entry 2 gives 0x0200001C.
  uint32_t key = (static_cast<uint32_t>(entry) << 24) | 0x1C;
  return KeyedPayload(key, e);
}

Bytes ChannelPayload(uint16_t channel) {
  Bytes v;
  PutLe16(v, channel);
  return KeyedPayload(0x07000017, v);
}

Bytes LevelsPayload(const std::vector<int16_t>& raw) {
  Bytes p;
  for (int16_t level : raw) PutLe16(p, static_cast<uint16_t>(level));
  return p;
}

Bytes GpsPayload(const GpsFix& fix) {
  GpsMessage m = BuildGpsMessage(fix);
  return Bytes(m.begin(), m.end());
}

Log& Log::header(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

void Log::put16(uint16_t v) {
  PutLe16(bytes_, v);
}

Log& Log::sync() {
  bytes_.insert(bytes_.end(), {0x58, 0x58, 0x58, stamp_.day, stamp_.month, stamp_.year, stamp_.hour,
                               stamp_.minute, stamp_.second});
  return *this;
}

Log& Log::frame(uint16_t markerLength, std::string_view marker, uint16_t bodyLength, uint8_t type,
                const Bytes& payload) {
  sync();
  put16(markerLength);
  bytes_.insert(bytes_.end(), marker.begin(), marker.end());
  put16(bodyLength);
  bytes_.push_back(type);
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return *this;
}

// The body length counts the type byte too, so a 3-byte payload declares 4.
Log& Log::record(uint8_t type, const Bytes& payload, std::string_view marker) {
  return frame(static_cast<uint16_t>(marker.size()), marker,
               static_cast<uint16_t>(payload.size() + 1), type, payload);
}

Log& Log::raw(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Log& Log::raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Log& Log::garbage(size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  for (size_t i = 0; i < n; ++i) {
    // An 'X' is replaced as the first byte because the log may already end in one, and as the last
    // because a sync may follow. Testing i == 0 first also keeps back() from being called on an
    // empty log.
    auto b = static_cast<uint8_t>(random());
    // At most one 'X' in a row, so no sync can form inside (or at the edge of) the garbage.
    if (b == 0x58 && (i == 0 || bytes_.back() == 0x58 || i + 1 == n)) b = 0x57;
    bytes_.push_back(b);
  }
  return *this;
}

Log& Log::cut(size_t k) {
  bytes_.resize(bytes_.size() - std::min(k, bytes_.size()));
  return *this;
}

}  // namespace orvane::logbuild::vta
