// The VT3 log format: how its logs are recognised and offered, and its reader.
#pragma once

#include "core/log_format.h"
#include "readers/vantor/fields.h"

namespace orvane {

std::unique_ptr<Product> MakeVT3(const std::string& fileName);

inline constexpr IdentifierRow kVT3Rows[] = {
    // Before the bare "VT" row: a third-generation log also begins "VT", and a log beginning "VT3"
    // without the identifier at byte 3 is an older unit's.
    {.rank = 5, .offset = 3, .identifier = "VT3", .label = "QTX Vantor III"},
};

inline constexpr LogFormat kVT3Format{
    .key = "vt3",
    .description = "Vantor 802.11b (3)",
    .pattern = "*.vt3",
    .rows = kVT3Rows,
    .types = vantor::kTypes,
    .make = MakeVT3,
    .frames = true,
};

}  // namespace orvane
