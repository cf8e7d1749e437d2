/*
 * Turns log texts and measured numbers into strings for the report's page. Escaped walks its input
 * one UTF-8 sequence at a time: Sequence decodes and checks it, Unwanted rejects code points that
 * are no text, and the rest is copied or replaced by an entity. The other functions each format a
 * number into a local buffer and share no state.
 */
#include "report/html.h"

#include <cmath>
#include <cstdio>

#include "core/convert.h"

namespace orvane::report {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at `text[i]` and the code point it is, or 0 when the bytes
// there are no well-formed sequence (overlong forms and surrogates included).
size_t Sequence(std::string_view text, size_t i, uint32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // The lead byte gives the length, its own low bits and the least code point that needs this
    // length. C3 A9 starts as 3, and the loop makes it 3 * 64 + 0x29 = 0xE9.
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the following bytes without a check of its own.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // `least` catches overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 gives
  // 0x110000, past the last code point.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Code points HTML's parser reports as errors in text.
bool Unwanted(uint32_t c) {
  if (c == '\t' || c == '\n') return false;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c >= 0xFDD0 && c <= 0xFDEF) return true;
  // The mask ignores the lowest bit and the plane, so this matches the last two code points of
  // each plane, such as U+1FFFE and U+1FFFF.
  return (c & 0xFFFE) == 0xFFFE;
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const size_t length = Sequence(text, i, code);
    if (length == 0) {
      out += kReplacement;
      // Skips one byte only, so a good character after a broken lead survives: C3 followed by "A"
      // gives U+FFFD and then "A".
      ++i;
      continue;
    }
    if (Unwanted(code)) {
      out += kReplacement;
    } else if (code == '<') {
      out += "&lt;";
    } else if (code == '>') {
      out += "&gt;";
    } else if (code == '&') {
      out += "&amp;";
    } else if (code == '"') {
      out += "&quot;";
    } else if (code == '\'') {
      out += "&#39;";
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// The divisions cut and do not round: 3725 seconds give "1 h 02 min", the last 5 dropped.
std::string Duration(int64_t seconds) {
  char text[64];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60));
  else if (seconds >= 60)
    std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
  return text;
}

std::string Distance(double metres) {
  char text[64];
  if (metres >= 1000)
    std::snprintf(text, sizeof text, "%.2f km", metres / 1000);
  else
    std::snprintf(text, sizeof text, "%.0f m", metres);
  return text;
}

std::string Bytes(int64_t bytes) {
  if (bytes < 1024 * 1024) return Grouped(bytes) + (bytes == 1 ? " byte" : " bytes");
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return std::string(text) + " (" + Grouped(bytes) + " bytes)";
}

std::string Degrees(double latitude, double longitude) {
  char text[96];
  // The letter carries the sign, hence the absolute values: -33.5 is written 33.50000 S. Zero
  // counts as N or E.
  std::snprintf(text, sizeof text, "%.5f %s, %.5f %s", std::fabs(latitude),
                latitude < 0 ? "S" : "N", std::fabs(longitude), longitude < 0 ? "W" : "E");
  return text;
}

std::string Share(int64_t part, int64_t whole) {
  // Keeps the division below from a zero whole.
  if (whole <= 0) return "no time";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f %%",
                100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

}  // namespace orvane::report
