// The receiver's 152-byte binary position message, as every product embeds it in its log.
//
// Unlike the logs around it, the message is big-endian. The decoder keeps the latest message's
// values until the next one replaces them, so lines written between two messages repeat the
// same position. Nothing is validated: identifier, checksum and ranges are taken as received.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvane {

struct GpsAngle {
  int16_t degrees = 0;
  double decimalDegrees = 0.0;
  int16_t minutes = 0;
  double decimalMinutes = 0.0;
  int16_t seconds = 0;
  char hemisphere = 'S';
};

struct GpsPosition {
  GpsAngle latitude;
  GpsAngle longitude;
  double height1 = 0.0;
  double height2 = 0.0;
};

class TGPS {
 public:
  static constexpr size_t kMessageSize = 152;

  // The receiver's position-fix state, the three high bits of the status byte. Only the two
  // highest are a position: the others (and "Position Hold", which repeats a surveyed position)
  // say the receiver does not know where it is now.
  enum class FixMode : uint8_t {
    kReserved0,
    kReserved1,
    kBadGeometry,
    kAcquiringSatellites,
    kPositionHold,
    kPropagateMode,
    kFix2D,
    kFix3D,
  };

  TGPS();

  void Reset();
  // `message` must point at 152 readable bytes.
  void Decode(const uint8_t* message);

  std::string DateText() const;
  std::string TimeText() const;
  const std::string& FixText() const;
  // The one reader of the status byte's fix bits.
  FixMode Mode() const { return static_cast<FixMode>(message[129] >> 5); }
  // The message places the receiver: a 2D or 3D fix whose latitude and longitude are on the
  // globe. A damaged message can claim a 3D fix at latitude -166.5; that is no fix.
  bool HasPositionFix() const;
  // The same texts appended to a line in place.
  void AppendDateText(std::string& out) const;
  void AppendTimeText(std::string& out) const;

  // Changes whenever Decode or Reset replaces the values: texts made from them stay valid while
  // it holds, which is for many lines between two messages.
  uint64_t Generation() const { return generation_; }

  std::array<uint8_t, kMessageSize> message{};
  std::array<std::string, 8> fixTexts;
  int16_t month = 1, day = 1, year = 2000, hour = 12, minute = 0, second = 0;
  int16_t dop = 0, heading = 0, speed3D = 0, speed2D = 0, clockBias = 0;
  bool gmtNegative = false;
  int16_t gmtHours = 0, gmtMinutes = 0;
  std::array<char, 7> idTag{};
  GpsPosition position1;
  GpsPosition position2;
  double temperature = 0.0;
  uint8_t statusHigh = 0;
  int16_t visibleSatellites = 0, trackedSatellites = 0;
  int32_t oscillatorOffset = 0;
  std::array<uint8_t, 2> receiverStatus{};
  std::array<std::array<uint8_t, 6>, 12> channels{};
  bool utcFlag7 = false, utcFlag6 = false;
  int16_t utcOffset = 0;

 private:
  uint64_t generation_ = 0;
};

// One angle of the message from its signed milliarcseconds.
GpsAngle DecodeAngle(int32_t milliarcseconds, bool latitude);

}  // namespace orvane
