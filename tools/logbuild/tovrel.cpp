/*
 * Turns plain values into the fixed-size payloads of the receiver's records. Each builder starts
 * from a zeroed buffer of the exact size and writes its fields at fixed offsets, signed levels as
 * their two's complement byte. A long form is the short layout plus a trailing staMode byte, so
 * the caller has to pair longForm with the matching record type. RecordFix and RecordHeard also
 * append to a log, while SetExtent rewrites a header already in it.
 */
#include "logbuild/tovrel.h"

#include "logbuild/gps_message.h"

#include <algorithm>
#include <cstring>

namespace orvane::logbuild::tovrel {

Bytes Header(uint16_t blocks, uint16_t remainder, size_t identifierAt) {
  Bytes p(17, 0);
  p[0] = 1;  // format revision; not read back
  PutLe16(&p[1], blocks);
  PutLe16(&p[3], remainder);
  // The payload starts at file offset 3 when the header is the first record.
  const size_t at = identifierAt - 3;
  // The default 12 gives at = 9; 14 gives 11, where the six letters end exactly at the buffer's 17
  // bytes. With 15 they would not fit, and the header goes out without them.
  if (at + 6 <= p.size()) std::memcpy(&p[at], "TOVREL", 6);
  return p;
}

void SetExtent(LengthFramedLog& log, uint32_t bytes) {
  // Two 16-bit halves reach 65535 * 512 + 65535 at most; a longer log says 0, which readers
  // take as "unknown" rather than as a length that would cut the conversion short.
  if (bytes > 65535u * 512u + 65535u) bytes = 0;
  uint8_t field[4];
  // The cap matters only near the top: 33554432 bytes are 65536 blocks, so 65535 are stored and
  // the remainder takes the other 512. An extent of 1000 gives 1 and 488.
  const uint32_t blocks = std::min<uint32_t>(bytes / 512, 65535);
  PutLe16(&field[0], static_cast<uint16_t>(blocks));
  PutLe16(&field[2], static_cast<uint16_t>(bytes - blocks * 512));
  log.patch(4, field);
}

Bytes ApPayload(const Ap& ap, bool longForm) {
  Bytes p(longForm ? 11 : 10, 0);
  p[0] = ap.channel;
  p[1] = ap.index;
  std::copy(ap.address.begin(), ap.address.end(), p.begin() + 2);
  p[8] = static_cast<uint8_t>(ap.rssi);
  p[9] = ap.wep;
  if (longForm) p[10] = ap.staMode;
  return p;
}

Bytes MultipathPayload(const Multipath& m, bool longForm) {
  Bytes p(longForm ? 47 : 46, 0);
  p[0] = m.channel;
  for (size_t i = 0; i < m.correlation.size(); ++i) PutLe16(&p[1 + 2 * i], m.correlation[i]);
  p[45] = static_cast<uint8_t>(m.channelRssi);
  if (longForm) p[46] = m.staMode;
  return p;
}

Bytes SpectrumPayload(const Spectrum& s) {
  Bytes p(66, 0);
  p[0] = s.channel;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    PutLe16(&p[1 + 2 * i], static_cast<uint16_t>(s.samples[i]));
  }
  p[65] = static_cast<uint8_t>(s.channelRssi);
  return p;
}

Bytes ApSearchPayload(const ApSearch& s) {
  Bytes p(8, 0);
  p[0] = s.channel;
  std::copy(s.address.begin(), s.address.end(), p.begin() + 1);
  p[7] = s.actualChannel;
  return p;
}

Bytes PerPayload(uint8_t channel, int16_t value) {
  Bytes p(3, 0);
  p[0] = channel;
  PutLe16(&p[1], static_cast<uint16_t>(value));
  return p;
}

Bytes FullPerPayload(const FullPer& f, bool longForm) {
  Bytes p(longForm ? 18 : 17, 0);
  p[0] = f.channel;
  for (size_t i = 0; i < 4; ++i) {
    PutLe16(&p[1 + 2 * i], static_cast<uint16_t>(f.per[i]));
    // Four rates of per fill bytes 1 to 8 and usage 9 to 16, which leaves 17 for staMode.
    PutLe16(&p[9 + 2 * i], static_cast<uint16_t>(f.usage[i]));
  }
  if (longForm) p[17] = f.staMode;
  return p;
}

Bytes SurveyPayload(const Survey& s) {
  Bytes p(9, 0);
  p[0] = s.channel;
  std::copy(s.address.begin(), s.address.end(), p.begin() + 1);
  p[7] = s.actualChannel;
  p[8] = static_cast<uint8_t>(s.rssi);
  return p;
}

void RecordFix(LengthFramedLog& log, int32_t latitude, int32_t longitude) {
  GpsFix f;
  f.latitude = latitude;
  f.longitude = longitude;
  f.status = 0xE0;
  log.record(kGpsPosition, BuildGpsMessage(f));
}

void RecordHeard(LengthFramedLog& log, const Mac& ap, int channel, int rssi) {
  // Both casts keep only 8 bits, so rssi has to lie in -128 to 127. The index and wep bytes stay
  // 0.
  log.record(kApShort, ApPayload({.channel = static_cast<uint8_t>(channel),
                                  .address = ap,
                                  .rssi = static_cast<int8_t>(rssi)},
                                 false));
}

}  // namespace orvane::logbuild::tovrel
