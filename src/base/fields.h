// What a data type's fields are: a name for the titles line and a kind that says what the text
// of a value is, so every output format can type its columns without knowing the reader.
//
// Each reader declares its types as constexpr tables of these, with an enum per type whose
// values are the table's own index: a reader writes a field through its name (ap::kRssi), never
// through a bare position, and inserting a field cannot silently shift the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane {

enum class FieldKind : uint8_t {
  kInteger,  // a whole number, possibly signed ("-87", "6")
  kDecimal,  // a number with `decimals` digits after the point ("-89.88")
  kText,     // free text: names, markers, frame names; may hold padding and any character
  kMac,      // a hardware address as hexadecimal digits ("000A959D6816", "00-0C-41-4B-8B-3A")
  kDate,     // a date in the log's own form ("08/10/02")
  kTime,     // a time of day in the log's own form ("08:09:14")
  kFlag,     // one of two words ("enabled"/"disabled", "WEP"/"No WEP", "AP Only"/"All STA")
};

// Spaces a log format adds to bring a text to a fixed width. Structured outputs drop them, and
// only them: a name's own spaces are part of the name.
enum class Padding : uint8_t {
  kNone,      // the text is the value, every space included
  kTrailing,  // left-aligned in its width ("%-32.32s"): spaces after the value
  kLeading,   // right-aligned in its width ("%64.64s"): spaces before the value
};

// What a field means, for consumers that look for a meaning rather than a title: the titles
// differ from format to format ("MAC", "Address", "MAC Address"), and a title such as "RSSI"
// names an access point's signal in one type and a spectrum level in another.
enum class Role : uint8_t {
  kNone,
  kBssid,          // an access point's hardware address
  kSsid,           // a network name
  kRssi,           // a received signal strength in dBm
  kChannel,        // a channel number
  kPrivacy,        // whether the network encrypts
  kFrameType,      // an 802.11 frame's type name
  kFrameSubtype,   // an 802.11 frame's subtype name
  kDate,           // a date
  kTime,           // a time of day
  kLatitude,       // decimal degrees, north positive
  kLongitude,      // decimal degrees, east positive
  kAltitude,       // a height
  kFix,            // the GPS receiver's fix state
  kSpectrumLevel,  // the levels of a spectrum sweep (a series)
};

struct FieldSpec {
  std::string_view name;
  FieldKind kind = FieldKind::kText;
  uint8_t decimals = 0;  // for kDecimal
  // A series writes this many values of its kind per line, and its title as often.
  uint16_t repeat = 1;
  Padding padding = Padding::kNone;
  Role role = Role::kNone;
  // For kInteger: the text has at least this many digits, zeros in front ("08"), which a
  // spreadsheet keeps as a number shown the same way; 0: as many as the number needs.
  uint8_t digits = 0;

  // The same field with a meaning: field::Integer("RSSI").As(Role::kRssi).
  constexpr FieldSpec As(Role r) const {
    FieldSpec f = *this;
    f.role = r;
    return f;
  }
  // The same field written with zeros in front: field::Integer("Hour (HH)").Digits(2).
  constexpr FieldSpec Digits(uint8_t n) const {
    FieldSpec f = *this;
    f.digits = n;
    return f;
  }
};

struct TypeSpec {
  std::string_view name;
  std::span<const FieldSpec> fields;
};

// Table rows by kind, so a table reads as a list of names: field::Decimal("PER", 2).
namespace field {
constexpr FieldSpec Integer(std::string_view name, uint16_t repeat = 1) {
  return {name, FieldKind::kInteger, 0, repeat};
}
constexpr FieldSpec Decimal(std::string_view name, uint8_t decimals, uint16_t repeat = 1) {
  return {name, FieldKind::kDecimal, decimals, repeat};
}
constexpr FieldSpec Text(std::string_view name, Padding padding = Padding::kNone) {
  return {name, FieldKind::kText, 0, 1, padding};
}
constexpr FieldSpec Mac(std::string_view name) {
  return {name, FieldKind::kMac, 0, 1};
}
constexpr FieldSpec Date(std::string_view name) {
  return {name, FieldKind::kDate, 0, 1};
}
constexpr FieldSpec Time(std::string_view name) {
  return {name, FieldKind::kTime, 0, 1};
}
constexpr FieldSpec Flag(std::string_view name) {
  return {name, FieldKind::kFlag, 0, 1};
}
}  // namespace field

// A role says what kind of value a consumer finds under it: an address is a MAC, a level a
// number, a series only for spectrum levels.
constexpr bool RoleFitsField(const FieldSpec& f) {
  const bool single = f.repeat == 1;
  const bool number = f.kind == FieldKind::kInteger || f.kind == FieldKind::kDecimal;
  switch (f.role) {
    case Role::kNone:
      return true;
    case Role::kBssid:
      return single && f.kind == FieldKind::kMac;
    case Role::kSsid:
    case Role::kFrameType:
    case Role::kFrameSubtype:
    case Role::kFix:
      return single && f.kind == FieldKind::kText;
    case Role::kRssi:
    case Role::kAltitude:
      return single && number;
    case Role::kChannel:
      return single && f.kind == FieldKind::kInteger;
    case Role::kPrivacy:
      return single && f.kind == FieldKind::kFlag;
    case Role::kDate:
      return single && f.kind == FieldKind::kDate;
    case Role::kTime:
      return single && f.kind == FieldKind::kTime;
    case Role::kLatitude:
    case Role::kLongitude:
      return single && f.kind == FieldKind::kDecimal;
    case Role::kSpectrumLevel:
      return f.repeat > 1 && number;
  }
  return false;
}

// Each role at most once in a type, and on a field of the right kind.
constexpr bool RolesValid(std::span<const FieldSpec> fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!RoleFitsField(fields[i])) return false;
    for (size_t j = i + 1; j < fields.size(); ++j)
      if (fields[i].role != Role::kNone && fields[i].role == fields[j].role) return false;
  }
  return true;
}

inline constexpr size_t kMaxTypeCount = 16;
inline constexpr size_t kMaxFieldCount = 64;

// The checks every type table must pass; used in static_asserts next to each table.
constexpr bool FieldNamesUnique(std::span<const FieldSpec> fields) {
  for (size_t i = 0; i < fields.size(); ++i)
    for (size_t j = i + 1; j < fields.size(); ++j)
      if (fields[i].name == fields[j].name) return false;
  return true;
}

constexpr bool ValidTypeTable(std::span<const TypeSpec> types) {
  if (types.empty() || types.size() > kMaxTypeCount) return false;
  for (const TypeSpec& t : types) {
    if (t.name.empty() || t.fields.size() > kMaxFieldCount || !FieldNamesUnique(t.fields) ||
        !RolesValid(t.fields))
      return false;
    for (const FieldSpec& f : t.fields)
      if (f.name.empty() || f.repeat == 0 || (f.kind != FieldKind::kDecimal && f.decimals != 0) ||
          (f.kind != FieldKind::kInteger && f.digits != 0) ||
          (f.kind != FieldKind::kText && f.padding != Padding::kNone))
        return false;
  }
  return true;
}

// A type shared between readers (GPS) must be the very same table in each, not a copy that
// could drift.
constexpr bool SameTable(const TypeSpec& a, const TypeSpec& b) {
  return a.name == b.name && a.fields.data() == b.fields.data() &&
         a.fields.size() == b.fields.size();
}

}  // namespace orvane
