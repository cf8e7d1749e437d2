// Who made a radio, from the registry of hardware-address blocks the IEEE assigns to makers, as
// Debian's ieee-data package ships it: one CSV file per size of block (24, 28 and 36 bits, and
// the older 36-bit individual blocks), each row a block and the organisation it was assigned to.
//
// The registry is read at run time, not compiled in: it grows every week, and a user with a newer
// copy points the setting at it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/address.h"

namespace orvane::survey {

// The environment variable that names the registry's folder, and the folder without it.
inline constexpr const char* kVendorFolderSetting = "ORVANE_IEEE_DATA";
inline constexpr const char* kDefaultVendorFolder = "/usr/share/ieee-data";

// The vendor of an address its owner set itself rather than took from a maker's block (a
// network an access point adds, a randomised address): no registry names it.
inline constexpr std::string_view kLocallyAdministered = "(locally administered)";

class VendorRegistry {
 public:
  // A registry that knows no block.
  VendorRegistry() = default;

  // The registry in `folder`. A file that is missing or unreadable adds no block, and a row that
  // is not a block of a known size with a name is skipped: a damaged registry names fewer
  // radios, it never stops a table. With `only`, just the blocks that may hold one of those
  // addresses are kept: a table names a few hundred makers of the registry's tens of thousands.
  static VendorRegistry Read(const std::string& folder, std::span<const MacAddress> only = {});
  // The folder kVendorFolderSetting names, else kDefaultVendorFolder.
  static std::string Folder();

  // The organisation of the longest block that holds `address`; kLocallyAdministered for a
  // locally administered address; empty when no block holds it.
  std::string_view Name(const MacAddress& address) const;

  size_t size() const;

 private:
  // Adds a row's block: `assignment` is its hexadecimal digits, `registry` the row's registry.
  // `wanted`, when not empty, holds the first 24 bits of the addresses whose blocks are kept.
  void Add(std::string_view registry, std::string_view assignment, std::string_view organisation,
           const std::unordered_set<uint64_t>& wanted);

  // Blocks of 36, 28 and 24 bits, longest first, each by its leading bits.
  static constexpr std::array<int, 3> kBits = {36, 28, 24};
  std::array<std::unordered_map<uint64_t, std::string>, 3> blocks_;
};

}  // namespace orvane::survey
