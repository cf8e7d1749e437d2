// Byte-exact builder of 802.11a unit logs: sync, clock stamp, marker and body framing, and the
// payloads of the record types the reader understands.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "logbuild/gps_message.h"

namespace orvane::logbuild::vta {

using Bytes = std::vector<uint8_t>;

struct Stamp {
  uint8_t day = 7, month = 3, year = 3;  // year minus 2000
  uint8_t hour = 9, minute = 5, second = 0;
};

struct AccessPoint {
  std::array<uint8_t, 6> address{};
  int8_t rssi = -60;
  std::string ssid;
  // Written as the entry's length byte; normally the SSID's size.
  int ssidLength = -1;
  int16_t frequency = 5180;  // MHz; 0 empties the entry
};

// Record types. A copy of the reader's own (readers/vta/records.h) on purpose: written out here
// independently, a wrong id in the reader is not copied into the logs its tests read.
inline constexpr uint8_t kTypeText = 1;
inline constexpr uint8_t kTypeKeyed = 4;
inline constexpr uint8_t kTypeChannelSpectrum = 7;
inline constexpr uint8_t kTypeSweepChunk = 8;
inline constexpr uint8_t kTypeGps = 10;

// Payloads of the record types, their layouts written out here apart from the reader's for the
// same reason as the ids.
Bytes ApPayload(int entry, const AccessPoint& ap);
Bytes KeyedPayload(uint32_t key, const Bytes& value);
Bytes ChannelPayload(uint16_t channel);
// Raw levels in 1/16 units, as the radio delivers them (128 for a channel, 32 for a chunk).
Bytes LevelsPayload(const std::vector<int16_t>& raw);
Bytes GpsPayload(const GpsFix& fix);

class Log {
 public:
  // A log starts with the identifier the unit writes ahead of its first record.
  Log& header(std::string_view text = "VTA");

  // A whole record: sync, stamp, marker (none when empty), body length, type, payload.
  Log& record(uint8_t type, const Bytes& payload, std::string_view marker = {});
  // A record with its two length fields given as written, whatever follows them.
  Log& frame(uint16_t markerLength, std::string_view marker, uint16_t bodyLength, uint8_t type,
             const Bytes& payload);
  // Just a sync and a stamp, for records that break off.
  Log& sync();

  Log& raw(std::initializer_list<uint8_t> bytes);
  Log& raw(const Bytes& bytes);
  // n bytes that hold no sync (never two 'X' in a row), from a seeded generator.
  Log& garbage(size_t n, uint64_t seed = 1);
  // Drops the last k bytes.
  Log& cut(size_t k);

  Log& stamp(const Stamp& s) {
    stamp_ = s;
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  void put16(uint16_t v);

  Bytes bytes_;
  Stamp stamp_;
};

}  // namespace orvane::logbuild::vta
