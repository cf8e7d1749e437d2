#include "readers/registry.h"

#include <array>

namespace orvane {

namespace {

// Order matters: the first match decides.
constexpr std::array<ReaderRow, 8> kReaders = {{
    // Tovrel logs carry their identifier at byte 12 or at byte 14.
    {.offset = 12, .identifier = "TOVREL", .label = "QTX Tovrel", .make = MakeTovrel},
    {.offset = 14, .identifier = "TOVREL", .label = "QTX Tovrel", .make = MakeTovrel},
    {.offset = 0, .identifier = "QUASTREL", .label = "QTX Vantor", .make = MakeQuastrel},
    {.offset = 0, .identifier = "VTP", .label = "QTX Vantor Plus", .make = MakeQuastrel},
    // Before the bare "VT" row: a third-generation log also has "VT" somewhere near the start,
    // and a log beginning "VT3" without the identifier at byte 3 is an older unit's.
    {.offset = 3, .identifier = "VT3", .label = "QTX Vantor III", .make = MakeVT3},
    {.offset = 0, .identifier = "VTA", .label = "QTX Vantor A", .make = MakeVTA},
    // The catch-all of the 802.11b family: any log beginning "VT" not claimed above.
    {.offset = 0, .identifier = "VT", .label = "QTX Vantor", .make = MakeQuastrel},
    {.offset = 14, .identifier = "PERNIX", .label = "QTX Pernix", .make = MakePernix},
}};

}  // namespace

std::span<const ReaderRow> ReaderTable() {
  return kReaders;
}

std::optional<Identified> IdentifyLog(const std::string& path, std::string* reason) {
  return Identify(path, ReaderTable(), reason);
}

}  // namespace orvane
