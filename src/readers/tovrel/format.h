// The Tovrel log format: how its logs are recognised and offered, and its reader.
#pragma once

#include "core/log_format.h"
#include "readers/tovrel/fields.h"

namespace orvane {

std::unique_ptr<Product> MakeTovrel(const std::string& fileName);

inline constexpr IdentifierRow kTovrelRows[] = {
    // The identifier stands at byte 12 or, in later firmware, at byte 14; a catch-all of the other
    // families ("VT" at byte 0) must not claim a log that carries it.
    {.rank = 1, .offset = 12, .identifier = "TOVREL", .label = "QTX Tovrel"},
    {.rank = 2, .offset = 14, .identifier = "TOVREL", .label = "QTX Tovrel"},
};

inline constexpr LogFormat kTovrelFormat{
    .key = "tovrel",
    .description = "Tovrel",
    .pattern = "*.tlf",
    .rows = kTovrelRows,
    .types = tovrel::kTypes,
    .make = MakeTovrel,
};

}  // namespace orvane
