// Which receiver wrote a log: each family puts an identifier text at its own fixed offset near
// the start of the file, and the first row, in rank order over every format, that matches
// decides.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/log_format.h"

namespace orvane {

struct Identified {
  std::string label;
  const LogFormat* format = nullptr;
  std::unique_ptr<Product> product;
};

// Probes the rows of the formats in rank order. Bytes the file cannot supply read as zero, and
// a zero byte never matches an identifier character. Returns nothing for a file that cannot be
// opened or read, or that no format claims; `reason` then says which (the system's text, or
// empty when no row matched).
std::optional<Identified> Identify(const std::string& path,
                                   std::span<const LogFormat* const> formats,
                                   std::string* reason = nullptr);

// True when the row's identifier stands at its offset in `head` (kProbeBytes bytes).
bool ProbeMatches(const IdentifierRow& row, const uint8_t* head);

}  // namespace orvane
