// Which receiver wrote a log: each family puts an identifier text at its own fixed offset near
// the start of the file, and the first row of the table that matches decides.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/product.h"

namespace orvane {

using ProductFactory = std::unique_ptr<Product> (*)(const std::string& fileName);

struct ReaderRow {
  size_t offset;                // first file byte compared
  std::string_view identifier;  // compared over its length
  std::string_view label;       // shown to the user
  ProductFactory make;          // null while the reader is not built: the row never matches
};

struct Identified {
  std::string label;
  std::unique_ptr<Product> product;
};

// No probe reads past byte 21 of the file.
inline constexpr size_t kProbeBytes = 22;

// Probes the rows in order. Bytes the file cannot supply read as zero, and a zero byte never
// matches an identifier character. Returns nothing for a file that cannot be opened or that no
// built reader claims; `reason` then says which (the system's text, or empty when no row matched).
std::optional<Identified> Identify(const std::string& path, std::span<const ReaderRow> table,
                                   std::string* reason = nullptr);

// True when the row's identifier stands at its offset in `head` (kProbeBytes bytes).
bool ProbeMatches(const ReaderRow& row, const uint8_t* head);

}  // namespace orvane
