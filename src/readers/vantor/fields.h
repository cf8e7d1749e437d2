// The data types and fields of the 802.11b receivers of the Vantor family (the byte-stuffed and
// the third-generation logs alike): the one place their names, kinds and series lengths are
// given. The readers write every field through these ids.
#pragma once

#include <iterator>

#include "base/fields.h"
#include "gps/gps_fields.h"

namespace orvane::vantor {

// Data type indexes, in the order the type table lists them.
enum TypeIndex : int {
  kFullSpectrumType = 0,
  kChannelSpectrumType = 1,
  kApStaType = 2,
  kRtcType = 3,
  kGpsTypeIndex = 4,
  kTypeCount
};

inline constexpr int kFullSpectrumValues = 273;
inline constexpr int kChannelSpectrumValues = 64;
// The capture record holds 44 multipath values; the lines show the first 22.
inline constexpr int kMultipathWritten = 22;

namespace full_spectrum {
enum : int { kLevels, kCount };
}
inline constexpr FieldSpec kFullSpectrumFields[] = {
    field::Decimal("RSSI", 2, kFullSpectrumValues).As(Role::kSpectrumLevel),
};
static_assert(std::size(kFullSpectrumFields) == full_spectrum::kCount);

namespace channel_spectrum {
enum : int { kChannel, kChannelRssi, kLevels, kCount };
}
inline constexpr FieldSpec kChannelSpectrumFields[] = {
    field::Integer("Channel").As(Role::kChannel),
    field::Integer("Channel RSSI").As(Role::kRssi),
    field::Decimal("Individual RSSI", 2, kChannelSpectrumValues).As(Role::kSpectrumLevel),
};
static_assert(std::size(kChannelSpectrumFields) == channel_spectrum::kCount);

namespace ap_sta {
enum : int {
  kChannel,
  kAddress,
  kSsid,
  kRssi,
  kMultipath,
  kWep,
  kDataRate,
  kGood,
  kFrameType,
  kFrameSubtype,
  kCount
};
}  // namespace ap_sta
inline constexpr FieldSpec kApStaFields[] = {
    field::Integer("Channel").As(Role::kChannel),
    field::Mac("MAC Address").As(Role::kBssid),
    // At most 32 characters, left-aligned in a column 64 wide.
    field::Text("SSID", Padding::kTrailing).As(Role::kSsid),
    field::Integer("RSSI").As(Role::kRssi),
    field::Decimal("Multipath Data", 1, kMultipathWritten),
    field::Flag("WEP").As(Role::kPrivacy),
    // Six characters wide: "1   Mb" ... "11  Mb", six spaces for a rate the unit did not name.
    field::Text("Data Rate", Padding::kTrailing),
    // "1" or "0".
    field::Flag("Good/Bad"),
    field::Text("Frame Type").As(Role::kFrameType),
    field::Text("Frame Subtype").As(Role::kFrameSubtype),
};
static_assert(std::size(kApStaFields) == ap_sta::kCount);

namespace rtc {
// In the order of the clock record's bytes.
enum : int { kMonth, kDay, kYear, kHour, kMinutes, kSeconds, kMarker, kCount };
}  // namespace rtc
inline constexpr FieldSpec kRtcFields[] = {
    field::Integer("Month"),  field::Integer("Day"),     field::Integer("Year"),
    field::Integer("Hour"),   field::Integer("Minutes"), field::Integer("Seconds"),
    field::Integer("Marker"),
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

}  // namespace orvane::vantor
