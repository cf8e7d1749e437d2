/*
 * Builds record payloads as fixed-size, zero-filled buffers with fields written at fixed offsets,
 * so bytes no field covers stay zero. SetExtent alone works on an existing log, overwriting the
 * two size fields Header wrote.
 */
#include "logbuild/pernix.h"

#include <algorithm>
#include <cstring>

namespace orvane::logbuild::pernix {

Bytes Header(uint32_t blocks, uint16_t remainder) {
  Bytes p(19, 0);
  p[0] = 1;  // format revision; not read back
  PutLe32(&p[1], blocks);
  PutLe16(&p[5], remainder);
  // File offset 14, the payload starting at file offset 3.
  std::memcpy(&p[11], "PERNIX", 6);
  return p;
}

void SetExtent(LengthFramedLog& log, uint32_t bytes) {
  uint8_t field[6];
  // Patch offset 4 is Header's p[1], since the payload starts at 3; 1300 bytes become 2 blocks and
  // remainder 276.
  PutLe32(&field[0], bytes / 512);
  PutLe16(&field[4], static_cast<uint16_t>(bytes % 512));
  log.patch(4, field);
}

Bytes ApPayload(const Ap& ap) {
  Bytes p(10, 0);
  std::copy(ap.address.begin(), ap.address.end(), p.begin() + 2);
  p[8] = static_cast<uint8_t>(ap.rssi);
  p[9] = ap.wep;
  return p;
}

Bytes FollowPayload(const Follow& f) {
  Bytes p(20, 0);
  std::copy(f.address.begin(), f.address.end(), p.begin());
  p[6] = static_cast<uint8_t>(f.rssi);
  p[7] = f.hopSet;
  p[8] = f.hopPattern;
  p[9] = f.dwellTime;
  PutLe64(&p[10], f.tsf);
  p[18] = f.channel;
  p[19] = f.geoRegion;
  return p;
}

Bytes SpectrumPayload(const std::array<int8_t, 79>& levels) {
  Bytes p(79);
  std::transform(levels.begin(), levels.end(), p.begin(),
                 [](int8_t v) { return static_cast<uint8_t>(v); });
  return p;
}

Bytes PerPayload(int16_t value) {
  Bytes p(3, 0);
  // The cast keeps the two's complement bits: -384, meaning -1.5, is stored as 80 FE.
  PutLe16(&p[1], static_cast<uint16_t>(value));
  return p;
}

}  // namespace orvane::logbuild::pernix
