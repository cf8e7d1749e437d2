// The GPS data type: its 23 fields are the same in every reader, so every reader's type table
// holds this one table.
#pragma once

#include <iterator>

#include "base/fields.h"

namespace orvane {

namespace gps {

enum : int {
  kLatitudeDecimalDegrees,
  kLatitudeDegrees,
  kLatitudeMinutes,
  kLatitudeDecimalMinutes,
  kLatitudeSeconds,
  kLatitudeHemisphere,
  kLongitudeDecimalDegrees,
  kLongitudeDegrees,
  kLongitudeMinutes,
  kLongitudeDecimalMinutes,
  kLongitudeSeconds,
  kLongitudeHemisphere,
  kTime,
  kHour,
  kMinute,
  kSecond,
  kDate,
  kMonth,
  kDay,
  kYear,
  kAltitude,
  kVelocity,
  kStatus,
  kCount
};

inline constexpr FieldSpec kFields[] = {
    field::Decimal("Latitude (Dec. Deg.)", 4).As(Role::kLatitude),
    field::Integer("Latitude (Deg.)"),
    field::Integer("Latitude (Min.)"),
    field::Decimal("Latitude (Dec. Min.)", 4),
    field::Integer("Latitude (Sec.)"),
    field::Flag("Latitude (Hem.)"),
    field::Decimal("Longitude (Dec. Deg.)", 4).As(Role::kLongitude),
    field::Integer("Longitude (Deg.)"),
    field::Integer("Longitude (Min.)"),
    field::Decimal("Longitude (Dec. Min.)", 4),
    field::Integer("Longitude (Sec.)"),
    field::Flag("Longitude (Hem.)"),
    field::Time("Time (HH:MM:SS)").As(Role::kTime),
    field::Integer("Hour (HH)").Digits(2),
    field::Integer("Minute (MM)").Digits(2),
    field::Integer("Second (SS)").Digits(2),
    field::Date("Date (MM/DD/YY)").As(Role::kDate),
    field::Integer("Month (MM)").Digits(2),
    field::Integer("Day (DD)").Digits(2),
    field::Integer("Year (YY)").Digits(2),
    field::Decimal("Altitude (FT)", 2).As(Role::kAltitude),
    field::Decimal("Velocity (MPH)", 2),
    field::Text("Status").As(Role::kFix),
};
static_assert(std::size(kFields) == kCount);

// The message gives height in centimetres and speed in centimetres per second; the lines show
// feet and miles per hour through these rounded factors. The exact ones would change the last
// digit of many converted texts.
inline constexpr double kFeetPerCentimetre = 0.03281;
inline constexpr double kMilesPerHourPerCentimetrePerSecond = 0.02237;

}  // namespace gps

inline constexpr TypeSpec kGpsType{"GPS", gps::kFields};
static_assert(FieldNamesUnique(kGpsType.fields));

}  // namespace orvane
