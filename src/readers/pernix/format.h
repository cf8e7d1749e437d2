// The Pernix log format: how its logs are recognised and offered, and its reader.
#pragma once

#include "core/log_format.h"
#include "readers/pernix/fields.h"

namespace orvane {

std::unique_ptr<Product> MakePernix(const std::string& fileName);

inline constexpr IdentifierRow kPernixRows[] = {
    {.rank = 8, .offset = 14, .identifier = "PERNIX", .label = "QTX Pernix"},
};

inline constexpr LogFormat kPernixFormat{
    .key = "pernix",
    .description = "Pernix",
    .pattern = "*.pnx",
    .rows = kPernixRows,
    .types = pernix::kTypes,
    .make = MakePernix,
};

}  // namespace orvane
