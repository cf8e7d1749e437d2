// The Quastrel log format: how its logs are recognised and offered, and its reader.
#pragma once

#include "core/log_format.h"
#include "readers/vantor/fields.h"

namespace orvane {

std::unique_ptr<Product> MakeQuastrel(const std::string& fileName);

inline constexpr IdentifierRow kQuastrelRows[] = {
    {.rank = 3, .offset = 0, .identifier = "QUASTREL", .label = "QTX Vantor"},
    {.rank = 4, .offset = 0, .identifier = "VTP", .label = "QTX Vantor Plus"},
    // The catch-all of the 802.11b family: any log beginning "VT" that the third-generation unit
    // (identifier at byte 3) and the 802.11a unit (a third letter of its own) claimed before it.
    {.rank = 7, .offset = 0, .identifier = "VT", .label = "QTX Vantor"},
};

inline constexpr LogFormat kQuastrelFormat{
    .key = "quastrel",
    .description = "Vantor 802.11b (1/2)",
    .pattern = "*.log",
    .rows = kQuastrelRows,
    .types = vantor::kTypes,
    .make = MakeQuastrel,
    .frames = true,
};

}  // namespace orvane
