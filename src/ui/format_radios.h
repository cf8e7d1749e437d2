// The window's "Output Format" radios: the formats it offers there and the words it shows for
// them. The window's own words, kept with the window rather than with the formats.
#pragma once

#include <cstddef>
#include <string_view>

#include "export/formats.h"

namespace orvane {

struct FormatRadio {
  OutputFormat format;
  std::string_view text;
};

// By the radio's id, its place here: the settings of earlier versions stored the id, so the ids
// stay as they are (a user's saved choice keeps its format), and a new radio takes the next one.
inline constexpr FormatRadio kFormatRadios[] = {
    {OutputFormat::kText, "None"},        // 0
    {OutputFormat::kMapInfo, "MapInfo"},  // 1
    {OutputFormat::kXlsx, "Excel"},       // 2
};

constexpr bool ValidRadios() {
  for (size_t i = 0; i < std::size(kFormatRadios); ++i) {
    if (kFormatRadios[i].text.empty()) return false;
    for (size_t j = 0; j < i; ++j)
      if (kFormatRadios[j].format == kFormatRadios[i].format) return false;
  }
  return true;
}
static_assert(ValidRadios(), "a radio needs a text and a format of its own");

}  // namespace orvane
