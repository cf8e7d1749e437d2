// The VTA log format: how its logs are recognised and offered, and its reader.
#pragma once

#include "core/log_format.h"
#include "readers/vta/fields.h"

namespace orvane {

std::unique_ptr<Product> MakeVTA(const std::string& fileName);

inline constexpr IdentifierRow kVTARows[] = {
    {.rank = 6, .offset = 0, .identifier = "VTA", .label = "QTX Vantor A"},
};

inline constexpr LogFormat kVTAFormat{
    .key = "vta",
    .description = "Vantor 802.11a",
    .pattern = "*.vta",
    .rows = kVTARows,
    .types = vta::kTypes,
    .make = MakeVTA,
};

}  // namespace orvane
