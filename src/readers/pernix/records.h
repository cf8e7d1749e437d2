// The Pernix receiver's records as typed values: what the fold step decodes each record into
// once, and what the line and the observations read.
#pragma once

#include <cstdint>

#include "base/address.h"
#include "readers/lengthframed/records.h"
#include "readers/pernix/fields.h"

namespace orvane::pernix {

struct ApRecord {
  MacAddress address;
  int8_t rssi = 0;  // dBm
  bool wep = false;
};

// The access point the receiver follows, with its frequency-hopping parameters and timer.
struct FollowRecord {
  MacAddress address;
  int8_t rssi = 0;  // dBm
  uint8_t hopSet = 0;
  uint8_t hopPattern = 0;
  uint8_t dwellTime = 0;  // TU
  uint64_t tsf = 0;
  uint8_t channel = 0;  // the hop it is on at this moment
  uint8_t geoRegion = 0;
};

struct PerRecord {
  int16_t per = 0;  // 1/256 units
};

// One level per channel in whole dB, with no channel of its own.
using SpectrumRecord = lengthframed::SpectrumRecord<kSpectrumChannels, int8_t, 1>;

}  // namespace orvane::pernix
