// Writes the receiver's 152-byte big-endian position message, and a deterministic survey walk
// that moves it along.
#pragma once

#include <array>
#include <cstdint>
#include <random>

namespace orvane::logbuild {

struct GpsFix {
  uint8_t month = 3, day = 7;
  uint16_t year = 2003;
  uint8_t hour = 9, minute = 5, second = 0;
  int32_t latitude = 0;   // milliarcseconds, north positive
  int32_t longitude = 0;  // milliarcseconds, east positive
  int32_t height = 0;     // centimetres
  int16_t speed = 0;      // centimetres per second
  uint16_t heading = 0;
  uint16_t dop = 12;
  uint8_t visible = 9, tracked = 7;
  uint8_t status = 0xE0;      // bits 7-5: 7 is a 3D fix
  uint16_t temperature = 51;  // half degrees Celsius
};

using GpsMessage = std::array<uint8_t, 152>;

// "@@Ha" message with both position blocks set to the fix and a valid XOR checksum.
GpsMessage BuildGpsMessage(const GpsFix& fix);

// A surveyor walking at about 1.4 m/s, one fix per call, one second apart, starting near the
// seed's chosen point. Deterministic for a seed.
class SurveyWalk {
 public:
  explicit SurveyWalk(uint64_t seed);
  // One second on a heading that drifts at random: the walk wanders off wherever it leads.
  GpsFix Next();
  // One second in which the walker went `metres` on `heading` (degrees) to the given place
  // (milliarcseconds), for a route planned elsewhere.
  GpsFix Step(int32_t latitude, int32_t longitude, double metres, double heading);
  // Puts the walker somewhere without a second passing.
  void Place(int32_t latitude, int32_t longitude) {
    fix_.latitude = latitude;
    fix_.longitude = longitude;
  }
  const GpsFix& Current() const { return fix_; }
  std::mt19937_64& Random() { return random_; }

 private:
  // The rest of a second: height, satellites, fix status and the clock.
  void Settle();

  std::mt19937_64 random_;
  GpsFix fix_;
  double heading_ = 0;
};

}  // namespace orvane::logbuild
