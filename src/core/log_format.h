// What the system knows about one log format, in one constant per format folder: how its files
// are recognised, what its data types and fields are, how its reader is made and how the file
// chooser offers it. The registry lists these descriptors; identification, the window's
// filters, the command line, the sample-log writer and the fuzz targets all derive from them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/fields.h"
#include "core/product.h"

namespace orvane {

// One identifier text at a fixed place near the start of a file.
struct IdentifierRow {
  // The row's place among the rows of every format: the rows are probed in rank order and the
  // first that matches decides, so a catch-all identifier ranks after the specific ones it
  // would also match.
  int rank;
  size_t offset;                // first file byte compared
  std::string_view identifier;  // compared over its length
  std::string_view label;       // shown to the user
};

struct LogFormat {
  // The folder's name: the name of the format on the command line and in the tools.
  std::string_view key;
  // The file chooser's entry: description and pattern.
  std::string_view description;
  std::string_view pattern;
  std::span<const IdentifierRow> rows;
  std::span<const TypeSpec> types;
  ProductFactory make;
  // Its records hold whole captured 802.11 frames, which its reader reports (Observer::Frame).
  bool frames = false;
};

// No identifier reaches past this byte of a file.
inline constexpr size_t kProbeBytes = 22;

// The checks every descriptor passes, at compile time next to it. (That it has a factory is
// checked where it is used: not every compiler can compare a function's address at compile time
// under the sanitizers.)
constexpr bool ValidFormat(const LogFormat& f) {
  if (f.key.empty() || f.pattern.empty() || f.rows.empty()) return false;
  for (const IdentifierRow& r : f.rows)
    if (r.identifier.empty() || r.label.empty() || r.offset + r.identifier.size() > kProbeBytes)
      return false;
  return ValidTypeTable(f.types);
}

}  // namespace orvane
