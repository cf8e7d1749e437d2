// Words both front ends put in front of the user: the command line and the window say these the
// same way because they are defined here once. The words each front end has for itself (its
// messages, its option names) stay with it.
#pragma once

#include <array>
#include <string_view>

namespace orvane {

// Said of a readable file that no reader claims, or an empty one.
inline constexpr char kNotAValidLog[] = "Not a Valid WLAN File.";

// A field delimiter by its names: the command line's word and the window's choice.
struct DelimiterName {
  char character;
  std::string_view key;    // -d, --delimiter
  std::string_view label;  // the "Field Delimiter" choice
};

// Every delimiter, the default first. The window keeps its choice by position in this list, so
// a new delimiter goes at the end.
inline constexpr std::array<DelimiterName, 4> kDelimiterNames = {{
    {.character = ',', .key = "comma", .label = "Comma"},
    {.character = ';', .key = "semicolon", .label = "Semi-Colon"},
    {.character = ' ', .key = "space", .label = "Space"},
    {.character = '\t', .key = "tab", .label = "Tab"},
}};

// The delimiter at `index` in the list; the default for an index that does not exist (a
// hand-edited settings file).
constexpr char DelimiterAt(int index) {
  return index >= 0 && index < static_cast<int>(kDelimiterNames.size())
             ? kDelimiterNames[static_cast<size_t>(index)].character
             : kDelimiterNames[0].character;
}

// The delimiter the command line's word names, or nullptr.
constexpr const DelimiterName* FindDelimiter(std::string_view key) {
  for (const DelimiterName& d : kDelimiterNames)
    if (d.key == key) return &d;
  return nullptr;
}

}  // namespace orvane
