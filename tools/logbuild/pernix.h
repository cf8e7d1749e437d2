// Payloads of the Pernix receiver's records, byte for byte as it logs them. Frame them with
// LengthFramedLog.
#pragma once

#include <array>
#include <cstdint>

#include "logbuild/lengthframed.h"

namespace orvane::logbuild::pernix {

// A deliberate independent copy of the reader's record types (src/readers/pernix/pernix.cpp and,
// for the types both receivers share, src/readers/lengthframed/records.h), kept apart from the
// reader's on purpose: a log built from the reader's own table would carry a wrong number there
// into the tests that should catch it.
enum RecordType : uint8_t {
  kHeader = 0,
  kAp = 2,
  kFollow = 3,
  kSpectrum = 4,
  kPer = 9,
  kGpsPosition = 18,
  kSsid = 19,
  kMarker = 22,
};

// The 19-byte header. As the log's first record it carries "PERNIX" at file offset 14, which
// is how the log is recognised.
Bytes Header(uint32_t blocks, uint16_t remainder);
// Rewrites the extent of a header that is the log's first record.
void SetExtent(LengthFramedLog& log, uint32_t bytes);

struct Ap {
  Mac address{};
  int8_t rssi = 0;
  uint8_t wep = 0;
};
Bytes ApPayload(const Ap& ap);  // 10 bytes, the first two unused

struct Follow {
  Mac address{};
  int8_t rssi = 0;
  uint8_t hopSet = 0;
  uint8_t hopPattern = 0;
  uint8_t dwellTime = 0;  // TU
  uint64_t tsf = 0;
  uint8_t channel = 0;
  uint8_t geoRegion = 0;
};
Bytes FollowPayload(const Follow& f);  // 20 bytes

Bytes SpectrumPayload(const std::array<int8_t, 79>& levels);  // 79 bytes

Bytes PerPayload(int16_t value);  // 3 bytes, value in 1/256 units

}  // namespace orvane::logbuild::pernix
