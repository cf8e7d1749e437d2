// The 802.11a reader's data types and their fields: the one place their names, kinds and series
// lengths are given. The reader writes every field through these ids.
#pragma once

#include <iterator>

#include "base/fields.h"
#include "gps/gps_fields.h"

namespace orvane::vta {

// Type indexes of the reader's table.
enum TypeIndex : int {
  kFullSpectrumType = 0,
  kChannelSpectrumType = 1,
  kApType = 2,
  kRtcType = 3,
  kGpsTypeIndex = 4,
  kTypeCount
};

// A channel spectrum's points, and a full sweep's: eight channels of 32 points.
inline constexpr int kChannelPoints = 128;
inline constexpr int kSweepPoints = 256;

namespace full_spectrum {
enum : int { kLevels, kCount };
}
inline constexpr FieldSpec kFullSpectrumFields[] = {
    field::Decimal("RSSI", 2, kSweepPoints).As(Role::kSpectrumLevel),
};
static_assert(std::size(kFullSpectrumFields) == full_spectrum::kCount);

namespace channel_spectrum {
enum : int { kChannel, kLevels, kCount };
}
inline constexpr FieldSpec kChannelSpectrumFields[] = {
    field::Integer("Channel").As(Role::kChannel),
    field::Decimal("Individual RSSI", 2, kChannelPoints).As(Role::kSpectrumLevel),
};
static_assert(std::size(kChannelSpectrumFields) == channel_spectrum::kCount);

namespace ap_sta {
enum : int { kChannel, kAddress, kSsid, kRssi, kCount };
}
inline constexpr FieldSpec kApStaFields[] = {
    field::Integer("Channel").As(Role::kChannel),
    field::Mac("MAC Address").As(Role::kBssid),
    // Left-aligned in a column 32 wide.
    field::Text("SSID", Padding::kTrailing).As(Role::kSsid),
    field::Integer("RSSI").As(Role::kRssi),
};
static_assert(std::size(kApStaFields) == ap_sta::kCount);

namespace rtc {
enum : int { kMonth, kDay, kYear, kHour, kMinutes, kSeconds, kMarker, kCount };
}
inline constexpr FieldSpec kRtcFields[] = {
    field::Integer("Month").Digits(2),
    field::Integer("Day").Digits(2),
    field::Integer("Year"),
    field::Integer("Hour"),
    field::Integer("Minutes").Digits(2),
    field::Integer("Seconds").Digits(2),
    // Right-aligned in a column 64 wide.
    field::Text("Marker", Padding::kLeading),
};
static_assert(std::size(kRtcFields) == rtc::kCount);

inline constexpr TypeSpec kTypes[] = {
    {"Full Spectrum", kFullSpectrumFields},
    {"Channel Spectrum", kChannelSpectrumFields},
    {"AP/Sta Data", kApStaFields},
    {"RTC Data", kRtcFields},
    kGpsType,
};
static_assert(ValidTypeTable(kTypes));
static_assert(std::size(kTypes) == kTypeCount);
static_assert(SameTable(kTypes[kGpsTypeIndex], kGpsType));

}  // namespace orvane::vta
