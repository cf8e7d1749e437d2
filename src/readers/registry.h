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

// Identification against every format.
std::optional<Identified> IdentifyLog(const std::string& path, std::string* reason = nullptr);

}  // namespace orvane
