// Payloads of the Tovrel receiver's records, byte for byte as it logs them. Frame them with
// LengthFramedLog.
#pragma once

#include <array>
#include <cstdint>

#include "logbuild/lengthframed.h"

namespace orvane::logbuild::tovrel {

// A deliberate independent copy of the reader's record types (src/readers/tovrel/tovrel.cpp and,
// for the types both receivers share, src/readers/lengthframed/records.h), kept apart from the
// reader's on purpose: a log built from the reader's own table would carry a wrong number there
// into the tests that should catch it.
enum RecordType : uint8_t {
  kHeader = 0,
  kFirmwareVersion = 1,
  kApShort = 2,
  kMultipathShort = 3,
  kSpectrum = 4,
  kApSearch = 5,
  kSerialOutput = 8,
  kPer = 9,
  kSerialNumber = 15,
  kGpsPosition = 18,
  kSsid = 19,
  kFullPerShort = 20,
  kSurvey = 21,
  kMarker = 22,
  kApLong = 23,
  kMultipathLong = 24,
  kFullPerLong = 25,
};

// The 17-byte header. As the log's first record it carries "TOVREL" at file offset
// `identifierAt` (12 or 14), which is how the log is recognised.
Bytes Header(uint16_t blocks, uint16_t remainder, size_t identifierAt = 12);
// Rewrites the extent of a header that is the log's first record.
void SetExtent(LengthFramedLog& log, uint32_t bytes);

struct Ap {
  uint8_t channel = 0;
  uint8_t index = 0;
  Mac address{};
  int8_t rssi = 0;
  uint8_t wep = 0;
  uint8_t staMode = 0;  // only in the long form
};
// 10 bytes (short form, record type 2) or 11 (long form, type 23).
Bytes ApPayload(const Ap& ap, bool longForm);

// What a survey's walk logs most: a 3D fix at a place (whole milliarcseconds), and an access
// point heard at a level on a channel (a short record).
void RecordFix(LengthFramedLog& log, int32_t latitude, int32_t longitude);
void RecordHeard(LengthFramedLog& log, const Mac& ap, int channel, int rssi);

struct Multipath {
  uint8_t channel = 0;
  std::array<uint16_t, 22> correlation{};  // 1/2048 units
  int8_t channelRssi = 0;
  uint8_t staMode = 0;  // only in the long form
};
// 46 bytes (type 3) or 47 (type 24).
Bytes MultipathPayload(const Multipath& m, bool longForm);

struct Spectrum {
  uint8_t channel = 0;
  std::array<int16_t, 32> samples{};  // 1/256 dB above -90
  int8_t channelRssi = 0;
};
Bytes SpectrumPayload(const Spectrum& s);  // 66 bytes

struct ApSearch {
  uint8_t channel = 0;  // 255: nothing found
  Mac address{};
  uint8_t actualChannel = 0;
};
Bytes ApSearchPayload(const ApSearch& s);  // 8 bytes

Bytes PerPayload(uint8_t channel, int16_t value);  // 3 bytes, value in 1/256 units

struct FullPer {
  uint8_t channel = 0;
  std::array<int16_t, 4> per{};    // 1, 2, 5.5 and 11 Mbit/s, 1/256 units
  std::array<int16_t, 4> usage{};  // same rates and units
  uint8_t staMode = 0;             // only in the long form
};
// 17 bytes (type 20) or 18 (type 25).
Bytes FullPerPayload(const FullPer& f, bool longForm);

struct Survey {
  uint8_t channel = 0;
  Mac address{};
  uint8_t actualChannel = 0;
  int8_t rssi = 0;
};
Bytes SurveyPayload(const Survey& s);  // 9 bytes

}  // namespace orvane::logbuild::tovrel
