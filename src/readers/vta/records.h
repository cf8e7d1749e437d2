// What the 802.11a unit's records hold once decoded. The reader's framing and fold steps are the
// only code that knows where a record keeps its values: each record is decoded once into these,
// and the lines and the observations (sightings, sweeps) are both read from them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/address.h"

namespace orvane::vta {

// Record types of the bodies the unit logs. The log builder (tools/logbuild/vta.h) keeps a copy
// of its own on purpose: a wrong id here must not be copied into the logs the tests read.
enum RecordType : uint8_t {
  kTextRecord1 = 1,
  kTextRecord2 = 2,
  kKeyedRecord = 4,
  kChannelSpectrumRecord = 7,
  kSweepChunkRecord = 8,
  kGpsRecord = 10,
};

// The clock stamp that opens every record, in the order of its bytes.
struct StampRecord {
  uint8_t day = 0;
  uint8_t month = 0;
  uint8_t year = 0;  // since 2000
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  bool operator==(const StampRecord&) const = default;
};

// One entry of the unit's table of access points.
struct ApRecord {
  MacAddress address;
  int8_t rssi = 0;
  uint8_t ssidLength = 0;
  std::array<char, 32> ssid{};
  int16_t frequency = 0;  // MHz; 0: the entry is empty

  int Channel() const { return (frequency - 5000) / 5; }
  std::string_view Ssid() const { return {ssid.data(), ssidLength}; }
};

}  // namespace orvane::vta
