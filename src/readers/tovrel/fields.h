// The Tovrel reader's data types and their fields: the one place their names, kinds and
// series lengths are given. The reader writes every field through these ids.
#pragma once

#include <iterator>

#include "base/fields.h"
#include "gps/gps_fields.h"

namespace orvane::tovrel {

// Data types, in table order.
enum TypeIndex : int {
  // Values run in step with the rows of kTypes and serve as bit numbers in the shared framing's
  // mask: kOtherFields is 9, so its bit has the value 512. A type added in the middle shifts the
  // ones after it in both places.
  kGpsData = 0,
  kApData,
  kApSearchData,
  kMultipathData,
  kPerData,
  kFullPerData,
  kSpectrumData,
  kSsidData,
  kSurveyData,
  kOtherFields,
  kTypeCount
};

// Length of the correlation series. A series takes one field id whatever its length, so changing
// this leaves the ids after it alone.
inline constexpr int kCorrelationValues = 22;
// The spectrum record holds 32 levels; the last has never been part of a line.
inline constexpr int kSpectrumLevelsWritten = 31;

namespace ap {
enum : int { kChannel, kIndex, kAddress, kRssi, kWep, kStaMode, kCount };
}
// The rows are laid out two to a line and count left to right, then down: RSSI is the fourth
// entry, matching kRssi = 3.
inline constexpr FieldSpec kApFields[] = {
    field::Integer("Channel").As(Role::kChannel), field::Integer("Index"),
    field::Mac("Address").As(Role::kBssid),       field::Integer("RSSI").As(Role::kRssi),
    field::Flag("WEP").As(Role::kPrivacy),        field::Flag("STA Mode"),
};
static_assert(std::size(kApFields) == ap::kCount);

namespace ap_search {
// Two channels appear here, and only the actual one carries the channel role. Code that looks
// fields up by role therefore finds kActualChannel, not kChannel.
enum : int { kChannel, kAddress, kActualChannel, kCount };
}
inline constexpr FieldSpec kApSearchFields[] = {
    field::Integer("Channel #"),
    field::Mac("Address").As(Role::kBssid),
    field::Integer("Actual Ch.").As(Role::kChannel),
};
static_assert(std::size(kApSearchFields) == ap_search::kCount);

namespace multipath {
enum : int { kChannel, kCorrelation, kChannelRssi, kStaMode, kCount };
}
// The correlation values have one decimal, unlike the two decimals of the PER and spectrum fields.
inline constexpr FieldSpec kMultipathFields[] = {
    field::Integer("Channel").As(Role::kChannel),
    field::Decimal("Correlation Data", 1, kCorrelationValues),
    field::Integer("Channel RSSI").As(Role::kRssi),
    field::Flag("STA Mode"),
};
static_assert(std::size(kMultipathFields) == multipath::kCount);

namespace per {
enum : int { kChannel, kPer, kCount };
}
inline constexpr FieldSpec kPerFields[] = {
    field::Integer("Channel").As(Role::kChannel),
    field::Decimal("PER", 2),
};
static_assert(std::size(kPerFields) == per::kCount);

namespace full_per {
// The four PER values and the four usages follow each other as in the record.
enum : int {
  kChannel,
  kPer1Mb,
  kPer2Mb,
  kPer5_5Mb,
  kPer11Mb,
  // The usages start right after the four PER values, so a rate's usage id is its PER id plus 4:
  // kPer5_5Mb is 3 and kUsage5_5Mb is 7. Inserting an id between the two groups breaks that
  // offset.
  kUsage1Mb,
  kUsage2Mb,
  kUsage5_5Mb,
  kUsage11Mb,
  kStaMode,
  kCount
};
}  // namespace full_per
inline constexpr FieldSpec kFullPerFields[] = {
    field::Integer("Channel").As(Role::kChannel),
    field::Decimal("1MB PER", 2),
    field::Decimal("2MB PER", 2),
    field::Decimal("5.5MB PER", 2),
    field::Decimal("11MB PER", 2),
    field::Decimal("1MB Usage", 2),
    field::Decimal("2MB Usage", 2),
    field::Decimal("5.5MB Usage", 2),
    field::Decimal("11MB Usage", 2),
    field::Flag("STA Mode"),
};
static_assert(std::size(kFullPerFields) == full_per::kCount);

namespace spectrum {
enum : int { kChannel, kLevels, kChannelRssi, kCount };
}
// All 31 written levels share the id kLevels, which is why Channel RSSI has id 2 and not 32.
inline constexpr FieldSpec kSpectrumFields[] = {
    field::Integer("Channel").As(Role::kChannel),
    field::Decimal("Individual RSSI", 2, kSpectrumLevelsWritten).As(Role::kSpectrumLevel),
    field::Integer("Channel RSSI").As(Role::kRssi),
};
static_assert(std::size(kSpectrumFields) == spectrum::kCount);

namespace ssid {
enum : int { kAddress, kSsid, kCount };
}
inline constexpr FieldSpec kSsidFields[] = {
    field::Mac("Address").As(Role::kBssid),
    field::Text("SSID").As(Role::kSsid),
};
static_assert(std::size(kSsidFields) == ssid::kCount);

namespace survey {
enum : int { kChannel, kAddress, kActualChannel, kRssi, kCount };
}
// As in the search table, the plain channel has no role and the actual channel has it. The ids
// differ from those of the search table only by the added RSSI at the end.
inline constexpr FieldSpec kSurveyFields[] = {
    field::Integer("Channel"),
    field::Mac("Address").As(Role::kBssid),
    field::Integer("Actual Ch.").As(Role::kChannel),
    field::Integer("RSSI").As(Role::kRssi),
};
static_assert(std::size(kSurveyFields) == survey::kCount);

namespace other {
enum : int { kFirmwareVersion, kSerialNumber, kSerialOutput, kMarker, kCount };
}
// None of these fields has a role, so they can be reached only by type and field id.
inline constexpr FieldSpec kOtherFieldsFields[] = {
    field::Text("Firmware Version"),
    field::Text("Serial Number"),
    field::Flag("Serial Output Enabled"),
    field::Integer("Marker"),
};
static_assert(std::size(kOtherFieldsFields) == other::kCount);

// Rows are matched to TypeIndex by position alone. The size check below catches a missing or extra
// row, but not two rows in the wrong order.
inline constexpr TypeSpec kTypes[] = {
    kGpsType,
    {"AP", kApFields},
    {"AP Search", kApSearchFields},
    {"Multipath", kMultipathFields},
    {"PER", kPerFields},
    {"Full PER Data", kFullPerFields},
    {"Spectrum", kSpectrumFields},
    {"SSID Data", kSsidFields},
    {"Survey Data", kSurveyFields},
    {"Other Fields", kOtherFieldsFields},
};
static_assert(ValidTypeTable(kTypes));
static_assert(std::size(kTypes) == kTypeCount);
// Of all the rows, only the GPS one has its place verified, against the table shared with the
// other readers.
static_assert(SameTable(kTypes[kGpsData], kGpsType));

}  // namespace orvane::tovrel
