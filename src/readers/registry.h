// The list of log formats. A new format is one folder under src/readers, with its descriptor in
// the folder's format.h, and one line in the list in registry.cpp.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/identify.h"

namespace orvane {

// Every format, in the order the file chooser offers them.
std::span<const LogFormat* const> Formats();

// The format of that key (its folder's name), or null.
const LogFormat* FindFormat(std::string_view key);

// The format whose reader this is (the one identification made it with), or null.
const LogFormat* FormatOf(const Product& product);

// Why a log's captured frames cannot be written: empty when its format records them, else a
// sentence naming the formats that do.
std::string NoFramesReason(const Product& product);

// Identification against every format.
std::optional<Identified> IdentifyLog(const std::string& path, std::string* reason = nullptr);

}  // namespace orvane
