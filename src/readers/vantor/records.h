// What the records of the 802.11b family hold once decoded. The reader's fold step is the only
// code that knows where a payload keeps its values: it decodes each record once into one of
// these, and the lines and the observations (frames, sightings, sweeps) are both read from them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/address.h"
#include "readers/vantor/fields.h"

namespace orvane::vantor {

// Record types of the payloads this family logs. The log builders (tools/logbuild/dot11.h)
// keep a copy of their own on purpose: a wrong id here must not be copied into the logs the
// tests read.
enum RecordType : uint8_t {
  kTextRecord1 = 1,
  kTextRecord2 = 2,
  kValueRecord4 = 4,
  kChannelSpectrumRecord = 5,
  kCaptureRecord = 6,
  kGpsRecord7 = 7,
  kBeaconRecord9 = 9,
  kBeaconRecord10 = 10,
  kValueRecord11 = 11,
  kGpsRecord13 = 13,
  kFullSpectrumRecord = 14,
  kClockRecord = 160,
};

inline constexpr int kMultipathValues = 44;

// Levels are in 1/256 dBm, as the receiver measures them.
struct ChannelSpectrumRecord {
  uint8_t channel = 0;
  int8_t rssi = 0;
  std::array<int16_t, kChannelSpectrumValues> levels{};
};

struct FullSpectrumRecord {
  std::array<int16_t, kFullSpectrumValues> levels{};
};

// The receiver's clock: the record's bytes, which are the RTC fields' values in field order
// (the year counted from 2000).
struct ClockRecord {
  std::array<uint8_t, rtc::kCount> values{};
  uint8_t operator[](int field) const { return values[static_cast<size_t>(field)]; }
};

// A received frame as the receiver logged it (capture and beacon records alike).
struct CaptureRecord {
  uint8_t channel = 0;  // the channel the receiver listened on
  int8_t rssi = 0;
  bool good = false;
  uint8_t rate = 0;  // in 100 kbit/s; 0 when nothing was captured
  // From the frame's first frame-control byte.
  uint8_t frameType = 0;
  uint8_t frameSubtype = 0;
  // The receiver's four bytes and the 802.11 frame, clipped to what the record holds; it points
  // into the reader's payload and holds until the next record.
  std::span<const uint8_t> captured;
};

// The access point or station the AP/Sta line shows: the last frame decoded for it, with the
// frame type of the last frame captured.
struct ApStaRecord {
  // False until a frame is decoded: the address column starts empty.
  bool named = false;
  uint8_t channel = 0;
  MacAddress address;
  uint8_t ssidLength = 0;
  std::array<char, 32> ssid{};
  int8_t rssi = 0;
  std::array<uint16_t, kMultipathValues> multipath{};  // in 1/2048 units
  bool wep = false;
  uint8_t rate = 0;
  bool good = false;
  uint8_t capability = 0;  // the first capability byte of a beacon, 0 for other frames
  uint8_t frameType = 0;
  uint8_t frameSubtype = 0;
};

}  // namespace orvane::vantor
