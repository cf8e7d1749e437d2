// The report's words as HTML: texts from the logs escaped, and the numbers people read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::report {

// `text` as HTML text or an attribute's value: the markup characters escaped, and whatever a
// browser would take for no text (bytes that are no UTF-8, control characters, noncharacters)
// written as U+FFFD, so that a network's name can neither close a tag nor break the page.
std::string Escaped(std::string_view text);

// "1 h 02 min", "12 min 05 s", "40 s".
std::string Duration(int64_t seconds);
// "850 m", "1.23 km".
std::string Distance(double metres);
// "12,345 bytes", "1.5 MiB (1,572,864 bytes)".
std::string Bytes(int64_t bytes);
// "52.51630 N, 13.37770 E".
std::string Degrees(double latitude, double longitude);
// "62 %" of `part` in `whole`; "no time" for a whole of 0.
std::string Share(int64_t part, int64_t whole);

}  // namespace orvane::report
