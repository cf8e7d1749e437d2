/*
 * Encodes a position fix as a fixed-layout message and produces a plausible series of fixes to
 * encode. SurveyWalk holds one fix and one random generator; Next or Step moves the position, then
 * Settle finishes the second, and the caller gets a copy for BuildGpsMessage. All randomness comes
 * from that generator, so the same calls in the same order are needed to repeat a walk, and draws
 * made through Random() shift what follows.
 */
#include "logbuild/gps_message.h"

#include <cmath>
#include <numbers>

namespace orvane::logbuild {

namespace {

void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

GpsMessage BuildGpsMessage(const GpsFix& f) {
  // Zero-initialised because several bytes, such as 11 to 14 and the last two of each channel
  // entry, are never assigned but still enter the checksum.
  GpsMessage m{};
  m[0] = '@';
  m[1] = '@';
  m[2] = 'H';
  m[3] = 'a';
  m[4] = f.month;
  m[5] = f.day;
  PutBe16(&m[6], f.year);
  m[8] = f.hour;
  m[9] = f.minute;
  m[10] = f.second;
  // Each block is four 32-bit values, 16 bytes in all, so the second starts at 31 and ends just
  // before the speed at 47.
  for (int block : {15, 31}) {
    PutBe32(&m[static_cast<size_t>(block)], static_cast<uint32_t>(f.latitude));
    PutBe32(&m[static_cast<size_t>(block + 4)], static_cast<uint32_t>(f.longitude));
    PutBe32(&m[static_cast<size_t>(block + 8)], static_cast<uint32_t>(f.height));
    PutBe32(&m[static_cast<size_t>(block + 12)], static_cast<uint32_t>(f.height - 1500));
  }
  PutBe16(&m[47], static_cast<uint16_t>(f.speed));
  PutBe16(&m[49], static_cast<uint16_t>(f.speed));
  PutBe16(&m[51], f.heading);
  PutBe16(&m[53], f.dop);
  m[55] = f.visible;
  m[56] = f.tracked;
  // Twelve entries of six bytes fill offsets 57 to 128, right up to the status byte. Entries from
  // the tracked count on stay zero; with 7 tracked, the ids run 2, 5, 8 up to 20.
  for (int c = 0; c < 12; ++c) {
    uint8_t* ch = &m[static_cast<size_t>(57 + 6 * c)];
    ch[0] = static_cast<uint8_t>(c < f.tracked ? 2 + 3 * c : 0);  // satellite id
    ch[1] = static_cast<uint8_t>(c < f.tracked ? 8 : 0);          // tracking mode
    ch[2] = static_cast<uint8_t>(c < f.tracked ? 40 + c : 0);     // signal strength
    ch[3] = static_cast<uint8_t>(c < f.tracked ? 0xA2 : 0);       // channel status
  }
  m[129] = f.status;
  m[130] = 0x02;
  PutBe16(&m[133], 0x1234);
  PutBe32(&m[135], 0x00012345);
  PutBe16(&m[139], f.temperature);
  m[141] = 0x80 | 13;
  m[142] = 1;
  m[143] = 5;
  m[144] = 0;
  const char tag[] = "ORVGPS";
  for (int i = 0; i < 6; ++i) m[static_cast<size_t>(145 + i)] = static_cast<uint8_t>(tag[i]);
  uint8_t sum = 0;
  // The XOR covers everything between the two '@' signs and the checksum byte itself, so it must
  // run after all other fields are set.
  for (size_t i = 2; i < 151; ++i) sum ^= m[i];
  m[151] = sum;
  return m;
}

SurveyWalk::SurveyWalk(uint64_t seed) : random_(seed) {
  // Sites on either side of the equator and of Greenwich, so signs and hemispheres vary.
  static constexpr struct {
    double lat, lon;
  } kSites[] = {{40.7083, -74.0125},  {-33.8568, 151.2153}, {51.5007, -0.1246},
                {-22.9519, -43.2105}, {35.6586, 139.7454},  {52.5163, 13.3777}};
  // The seed also picks the site: seed 8 gives 8 % 6 = 2, the third entry.
  const auto& site = kSites[seed % std::size(kSites)];
  // One degree is 3,600,000 milliarcseconds.
  fix_.latitude = static_cast<int32_t>(site.lat * 3600000.0);
  fix_.longitude = static_cast<int32_t>(site.lon * 3600000.0);
  // The draws from here on happen in statement order; moving or adding one changes every later
  // value for a given seed.
  fix_.height = 1200 + static_cast<int32_t>(random_() % 5000);
  fix_.year = static_cast<uint16_t>(2001 + random_() % 6);
  fix_.month = static_cast<uint8_t>(1 + random_() % 12);
  // Stopping at 28 keeps the day valid in any month.
  fix_.day = static_cast<uint8_t>(1 + random_() % 28);
  fix_.hour = static_cast<uint8_t>(7 + random_() % 10);
  fix_.minute = static_cast<uint8_t>(random_() % 60);
  fix_.second = static_cast<uint8_t>(random_() % 60);
  fix_.status = 0x60;  // acquiring satellites at first
  heading_ = static_cast<double>(random_() % 360);
}

GpsFix SurveyWalk::Next() {
  std::uniform_real_distribution<double> turn(-25.0, 25.0);
  // Adding 360 keeps the argument positive, since fmod keeps the sign: 10 with a turn of -25 gives
  // 345, not -15, which could not be stored in the unsigned heading.
  heading_ = std::fmod(heading_ + turn(random_) + 360.0, 360.0);
  double metres = 1.2 + static_cast<double>(random_() % 60) / 100.0;
  double rad = heading_ * std::numbers::pi / 180.0;
  // One metre is about 32.4 milliarcseconds of latitude.
  fix_.latitude += static_cast<int32_t>(std::cos(rad) * metres * 32.4);
  double latDeg = fix_.latitude / 3600000.0;
  // Meridians converge away from the equator, so a metre spans more longitude there. The floor of
  // 0.2 keeps the division bounded near the poles.
  double lonScale = std::max(0.2, std::cos(latDeg * std::numbers::pi / 180.0));
  fix_.longitude += static_cast<int32_t>(std::sin(rad) * metres * 32.4 / lonScale);
  fix_.speed = static_cast<int16_t>(metres * 100.0);
  fix_.heading = static_cast<uint16_t>(heading_ * 10);
  Settle();
  return fix_;
}

GpsFix SurveyWalk::Step(int32_t latitude, int32_t longitude, double metres, double heading) {
  fix_.latitude = latitude;
  fix_.longitude = longitude;
  fix_.speed = static_cast<int16_t>(std::lround(metres * 100.0));
  // Rounding can reach a full circle, so the remainder brings it back: 359.97 degrees rounds to
  // 3600 tenths and is stored as 0. The drifting heading_ is left alone, so a later Next turns
  // from its own last heading.
  fix_.heading = static_cast<uint16_t>(std::lround(std::fmod(heading + 360.0, 360.0) * 10) % 3600);
  Settle();
  return fix_;
}

void SurveyWalk::Settle() {
  // The cast comes before the subtraction because the draw is unsigned; the change is -10 to 10
  // centimetres.
  fix_.height += static_cast<int32_t>(random_() % 21) - 10;
  fix_.visible = static_cast<uint8_t>(7 + random_() % 5);
  fix_.tracked = static_cast<uint8_t>(std::min<int>(fix_.visible, 4 + random_() % 6));
  // Once the status is 0xE0 it stays, and the short circuit then skips this draw. Until then each
  // second has a one in four chance of a change.
  if (fix_.status != 0xE0 && random_() % 4 == 0) fix_.status = fix_.tracked >= 4 ? 0xE0 : 0xC0;
  // Each carry runs only when the smaller unit overflows, so 23:59:59 on 31 December becomes
  // midnight on 1 January of the next year.
  if (++fix_.second == 60) {
    fix_.second = 0;
    if (++fix_.minute == 60) {
      fix_.minute = 0;
      if (++fix_.hour == 24) {
        fix_.hour = 0;
        if (++fix_.day > kDaysInMonth[fix_.month - 1]) {
          fix_.day = 1;
          if (++fix_.month == 13) {
            fix_.month = 1;
            ++fix_.year;
          }
        }
      }
    }
  }
}

}  // namespace orvane::logbuild
