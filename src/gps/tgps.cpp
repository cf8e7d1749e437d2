/*
 * Turns the receiver's message into plain fields and into the date, time and fix texts made from
 * them. Decode keeps a copy of the raw bytes beside the decoded values, because the fix state is
 * read from that copy and not from a field. Reset puts defaults in place of both. The text and fix
 * methods only read what the last of these two calls left behind.
 */
#include "gps/tgps.h"

#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"

namespace orvane {

TGPS::TGPS() {
  // Indexed by FixMode, so the order must follow that enum.
  fixTexts = {"Reserved",      "Reserved",       "Bad Geometry", "Acquiring Satellites",
              "Position Hold", "Propogate Mode", "2D Fix",       "3D Fix"};
  Reset();
}

void TGPS::Reset() {
  ++generation_;
  // A zeroed status byte makes Mode() return kReserved0, so HasPositionFix() is false until a
  // message is decoded.
  message.fill(0);
  for (GpsPosition* p : {&position1, &position2}) {
    p->latitude = GpsAngle{};
    // 'S' here and 'W' below are what DecodeAngle gives for a zero angle.
    p->latitude.hemisphere = 'S';
    p->longitude = GpsAngle{};
    p->longitude.hemisphere = 'W';
    p->height1 = p->height2 = 0.0;
  }
  month = 1;
  day = 1;
  year = 2000;
  hour = 12;
  minute = 0;
  second = 0;
  dop = heading = speed3D = speed2D = clockBias = 0;
  gmtHours = gmtMinutes = utcOffset = 0;
  visibleSatellites = trackedSatellites = 0;
  oscillatorOffset = 0;
  statusHigh = 0;
  receiverStatus = {0, 0};
  temperature = 0.0;
  gmtNegative = utcFlag7 = utcFlag6 = false;
}

// Division truncates toward zero, so quotient and remainder share the sign of v. For v =
// -441045500 as a longitude, q is -122 and r is -1845500: degrees 122, minutes 30, seconds 45 (the
// half second is dropped), decimalDegrees about -122.51264, hemisphere 'W'. Only decimalDegrees
// and hemisphere carry the sign.
GpsAngle DecodeAngle(int32_t v, bool latitude) {
  GpsAngle a;
  int32_t q = v / 3600000;
  int32_t r = v % 3600000;
  a.degrees = static_cast<int16_t>(std::abs(q));
  // Kept as quotient plus fraction rather than v / 3600000.0: the two can differ in the last
  // bit, and so in the rounded text.
  a.decimalDegrees = q + r / 3600000.0;
  int32_t absR = std::abs(r);
  int32_t q2 = absR / 60000;
  int32_t r2 = absR % 60000;
  a.minutes = static_cast<int16_t>(q2);
  a.decimalMinutes = q2 + r2 / 60000.0;
  a.seconds = static_cast<int16_t>(r2 / 1000);
  if (latitude)
    a.hemisphere = a.decimalDegrees > 0.0 ? 'N' : 'S';
  else
    a.hemisphere = a.decimalDegrees > 0.0 ? 'E' : 'W';
  return a;
}

void TGPS::Decode(const uint8_t* msg) {
  ++generation_;
  std::memcpy(message.data(), msg, kMessageSize);
  const uint8_t* m = message.data();
  position1.latitude = DecodeAngle(GetBeS32(m + 15), true);
  position1.longitude = DecodeAngle(GetBeS32(m + 19), false);
  position2.latitude = DecodeAngle(GetBeS32(m + 31), true);
  position2.longitude = DecodeAngle(GetBeS32(m + 35), false);
  position1.height1 = GetBeS32(m + 23);
  position1.height2 = GetBeS32(m + 27);
  position2.height1 = GetBeS32(m + 39);
  position2.height2 = GetBeS32(m + 43);
  speed3D = static_cast<int16_t>(GetBeU16(m + 47));
  speed2D = static_cast<int16_t>(GetBeU16(m + 49));
  heading = static_cast<int16_t>(GetBeU16(m + 51));
  dop = static_cast<int16_t>(GetBeU16(m + 53));
  clockBias = static_cast<int16_t>(GetBeU16(m + 133));
  year = static_cast<int16_t>(GetBeU16(m + 6));
  visibleSatellites = m[55];
  trackedSatellites = m[56];
  month = m[4];
  day = m[5];
  hour = m[8];
  minute = m[9];
  second = m[10];
  gmtHours = m[143];
  gmtMinutes = m[144];
  statusHigh = m[129];
  receiverStatus = {m[129], m[130]};
  oscillatorOffset = GetBeS32(m + 135);
  temperature = static_cast<double>(GetBeU16(m + 139) / 2);
  // One byte holds two flags and a six-bit number: 0xC5 sets both flags and gives utcOffset 5.
  utcFlag7 = (m[141] & 0x80) != 0;
  utcFlag6 = (m[141] & 0x40) != 0;
  utcOffset = m[141] & 0x3F;
  gmtNegative = m[142] != 0;
  std::memcpy(idTag.data(), m + 145, 6);
  // The six tag bytes bring no terminator of their own.
  idTag[6] = '\0';
  // Twelve blocks of six bytes fill offsets 57 to 128, ending just before the status byte at 129.
  for (size_t i = 0; i < channels.size(); ++i) std::memcpy(channels[i].data(), m + 57 + 6 * i, 6);
}

void TGPS::AppendDateText(std::string& out) const {
  AppendIntZeroWidth(out, month, 2);
  out.push_back('/');
  AppendIntZeroWidth(out, day, 2);
  out.push_back('/');
  AppendIntZeroWidth(out, year, 4);
}

void TGPS::AppendTimeText(std::string& out) const {
  AppendIntZeroWidth(out, hour, 2);
  out.push_back(':');
  AppendIntZeroWidth(out, minute, 2);
  out.push_back(':');
  AppendIntZeroWidth(out, second, 2);
}

std::string TGPS::DateText() const {
  std::string s;
  AppendDateText(s);
  return s;
}

std::string TGPS::TimeText() const {
  std::string s;
  AppendTimeText(s);
  return s;
}

const std::string& TGPS::FixText() const {
  // Three bits give 0 to 7, so the index always fits the eight texts; a status byte of 0xE0 gives
  // 7, "3D Fix".
  return fixTexts[static_cast<size_t>(Mode())];
}

bool TGPS::HasPositionFix() const {
  const FixMode mode = Mode();
  if (mode != FixMode::kFix2D && mode != FixMode::kFix3D) return false;
  // Only position2 is tested; position1 has no say in the result.
  const double lat = position2.latitude.decimalDegrees;
  const double lon = position2.longitude.decimalDegrees;
  // A signed 32-bit angle can reach about 596 degrees, so the range must be checked; the limits
  // themselves count as valid.
  return lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0;
}

}  // namespace orvane
