// The Tovrel receiver's records as typed values: what the fold step decodes each record into
// once, and what the line and the observations read. Levels and rates keep the receiver's own
// units, so the text shows exactly what it logged.
#pragma once

#include <array>
#include <cstdint>

#include "base/address.h"
#include "readers/lengthframed/records.h"
#include "readers/tovrel/fields.h"

namespace orvane::tovrel {

// An access point the receiver lists, on the channel it was heard on.
struct ApRecord {
  uint8_t channel = 0;
  uint8_t index = 0;
  MacAddress address;
  int8_t rssi = 0;  // dBm
  bool wep = false;
  uint8_t staMode = 0;  // 0 in the short form, which lacks it
};

struct ApSearchRecord {
  bool found = false;  // a search that found nothing gives no address or channel
  uint8_t channel = 0;
  MacAddress address;
  uint8_t actualChannel = 0;
};

struct MultipathRecord {
  uint8_t channel = 0;
  std::array<uint16_t, kCorrelationValues> correlation{};  // 1/2048 units
  int8_t channelRssi = 0;                                  // dBm
  uint8_t staMode = 0;                                     // 0 in the short form
};

struct PerRecord {
  uint8_t channel = 0;
  int16_t per = 0;  // 1/256 units
};

// Packet error rate and usage at 1, 2, 5.5 and 11 Mbit/s, in 1/256 units.
struct FullPerRecord {
  uint8_t channel = 0;
  std::array<int16_t, 4> per{};
  std::array<int16_t, 4> usage{};
  uint8_t staMode = 0;  // 0 in the short form
};

struct SurveyRecord {
  uint8_t channel = 0;
  MacAddress address;
  uint8_t actualChannel = 0;
  int8_t rssi = 0;  // dBm
};

// The spectrum record's levels that reach a line, in 1/256 dB; the last of its 32 never has.
using SpectrumRecord = lengthframed::SpectrumRecord<kSpectrumLevelsWritten, int32_t, 256>;

// The settings records, each of which sets one of these.
struct Settings {
  lengthframed::FixedText<8> firmwareVersion;
  lengthframed::FixedText<8> serialNumber;
  bool serialOutput = false;
  uint8_t marker = 0;
};

}  // namespace orvane::tovrel
