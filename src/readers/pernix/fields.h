// The Pernix reader's data types and their fields: the one place their names, kinds and series
// lengths are given. The reader writes every field through these ids.
#pragma once

#include <iterator>

#include "base/fields.h"
#include "gps/gps_fields.h"

namespace orvane::pernix {

// Data types, in table order.
enum TypeIndex : int {
  // Each value is both the row of the type in kTypes and its bit in the reader's set mask:
  // kPerData is 3, so a PER record sets bit value 8. Moving an entry means moving its row in
  // kTypes too.
  kGpsData = 0,
  kApData,
  kFollowData,
  kPerData,
  kSpectrumData,
  kSsidData,
  kOtherFields,
  // Stays last so that it equals the number of types. The mask has 32 bits, so no type index may
  // pass 31.
  kTypeCount
};

// Sets both the payload bytes the reader takes from a spectrum record and the length of the series
// it writes, one signed byte per channel.
inline constexpr int kSpectrumChannels = 79;

namespace ap {
// Field ids are positions in kApFields. The assertion after the table compares sizes only, so two
// swapped rows would still compile and put values under the wrong names.
enum : int { kAddress, kRssi, kWep, kCount };
}
inline constexpr FieldSpec kApFields[] = {
    field::Mac("MAC").As(Role::kBssid),
    field::Integer("RSSI").As(Role::kRssi),
    field::Flag("WEP").As(Role::kPrivacy),
};
static_assert(std::size(kApFields) == ap::kCount);

namespace follow {
enum : int {
  kAddress,
  kRssi,
  kHopSet,
  kHopPattern,
  kDwellTime,
  kTsf,
  kChannel,
  kGeoRegion,
  kCount
};
}  // namespace follow
inline constexpr FieldSpec kFollowFields[] = {
    field::Mac("MAC").As(Role::kBssid),
    field::Integer("RSSI").As(Role::kRssi),
    field::Integer("Hop Set"),
    field::Integer("Hop Pattern"),
    field::Integer("Dwell Time (TU)"),
    // The timer as 16 hexadecimal digits, most significant first.
    field::Text("TSF"),
    field::Integer("Channel").As(Role::kChannel),
    field::Integer("Geo Region"),
};
static_assert(std::size(kFollowFields) == follow::kCount);

namespace per {
enum : int { kPer, kCount };
}
// The record holds signed 1/256 units, so a raw 640 is written as 2.50.
inline constexpr FieldSpec kPerFields[] = {
    field::Decimal("PER", 2),
};
static_assert(std::size(kPerFields) == per::kCount);

namespace spectrum {
enum : int { kLevels, kCount };
}
inline constexpr FieldSpec kSpectrumFields[] = {
    field::Integer("Individual RSSI", kSpectrumChannels).As(Role::kSpectrumLevel),
};
static_assert(std::size(kSpectrumFields) == spectrum::kCount);

namespace ssid {
enum : int { kAddress, kSsid, kCount };
}
inline constexpr FieldSpec kSsidFields[] = {
    field::Mac("MAC").As(Role::kBssid),
    field::Text("SSID").As(Role::kSsid),
};
static_assert(std::size(kSsidFields) == ssid::kCount);

namespace other {
enum : int { kMarker, kCount };
}
// A marker record asks for no line of its own; its value is kept and shows when a later record
// brings one.
inline constexpr FieldSpec kOtherFieldsFields[] = {
    field::Integer("Marker"),
};
static_assert(std::size(kOtherFieldsFields) == other::kCount);

inline constexpr TypeSpec kTypes[] = {
    kGpsType,
    {"AP", kApFields},
    {"Follow", kFollowFields},
    {"PER", kPerFields},
    {"Spectrum", kSpectrumFields},
    {"SSID Data", kSsidFields},
    {"Other Fields", kOtherFieldsFields},
};
static_assert(ValidTypeTable(kTypes));
static_assert(std::size(kTypes) == kTypeCount);
// The GPS fields are written under kGpsData, so that row has to be the shared GPS table itself.
static_assert(SameTable(kTypes[kGpsData], kGpsType));

}  // namespace orvane::pernix
