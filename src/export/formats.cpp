#include "export/formats.h"

#include <array>
#include <cctype>

namespace orvane {

namespace {

// A MapInfo table: the .tab names the table, the others hold its rows, their positions and the
// index. GDAL writes the first four; an .ind only comes with an indexed column, and one left
// from an earlier table would be read with the new rows.
constexpr std::string_view kMapInfoCompanions[] = {".dat", ".map", ".id", ".ind"};

// key, label, extension, titles, eol, delimiter, standard output, database
constexpr std::array kFormats{
    OutputFormatInfo{OutputFormat::kText, "text", "Text", ".out", true, true, true, true, false},
    OutputFormatInfo{OutputFormat::kCsv, "csv", "CSV (comma-separated values)", ".csv", true, true,
                     false, true, false},
    OutputFormatInfo{OutputFormat::kXlsx, "xlsx", "Excel workbook", ".xlsx", true, false, false,
                     false, false},
    OutputFormatInfo{OutputFormat::kMapInfo, "mapinfo", "MapInfo table", ".tab", false, false,
                     false, false, false, kMapInfoCompanions},
    OutputFormatInfo{OutputFormat::kGeoJson, "geojson", "GeoJSON", ".geojson", false, false, false,
                     true, false},
    OutputFormatInfo{OutputFormat::kKml, "kml", "KML", ".kml", false, false, false, false, false},
    OutputFormatInfo{OutputFormat::kGpkg, "gpkg", "GeoPackage", ".gpkg", false, false, false, false,
                     false},
    OutputFormatInfo{OutputFormat::kFgb, "fgb", "FlatGeobuf", ".fgb", false, false, false, false,
                     false},
    OutputFormatInfo{OutputFormat::kPostgis, "postgis", "PostGIS database", "", false, false, false,
                     false, true},
};

}  // namespace

std::string TargetMismatch(OutputFormat format, std::string_view target) {
  const OutputFormatInfo& info = FormatInfo(format);
  if (info.database) return {};
  // libpq's keyword form and its URI forms; a file literally named so is far less likely than
  // a connection string given with the wrong format.
  std::string lower(target.substr(0, 14));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool connection = lower.rfind("pg:", 0) == 0 || lower.rfind("postgresql://", 0) == 0 ||
                          lower.rfind("postgres://", 0) == 0;
  if (!connection) return {};
  return "this is a database connection string, and the " + std::string(info.key) +
         " format writes a file (the postgis format writes to a database)";
}

std::string PasswordOf(std::string_view target) {
  std::string lower(target);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find("password");
  while (at != std::string::npos) {
    size_t i = at + 8;
    while (i < target.size() && target[i] == ' ') ++i;
    if (i < target.size() && target[i] == '=') {
      ++i;
      while (i < target.size() && target[i] == ' ') ++i;
      std::string value;
      if (i < target.size() && target[i] == '\'') {
        for (++i; i < target.size() && target[i] != '\''; ++i) {
          if (target[i] == '\\' && i + 1 < target.size()) ++i;
          value += target[i];
        }
      } else {
        while (i < target.size() && target[i] != ' ' && target[i] != '&') value += target[i++];
      }
      return value;
    }
    at = lower.find("password", at + 8);
  }
  const size_t scheme = target.find("://");
  if (scheme != std::string::npos) {
    const size_t end = target.find_first_of("/?", scheme + 3);
    const std::string_view authority = target.substr(scheme + 3, end - (scheme + 3));
    const size_t atSign = authority.rfind('@');
    const size_t colon = authority.find(':');
    if (atSign != std::string_view::npos && colon != std::string_view::npos && colon < atSign)
      return std::string(authority.substr(colon + 1, atSign - colon - 1));
  }
  return {};
}

std::string WithoutPassword(std::string text, const std::string& password) {
  if (password.empty()) return text;
  for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3))
    text.replace(at, password.size(), "***");
  return text;
}

std::span<const OutputFormatInfo> OutputFormats() {
  return kFormats;
}

const OutputFormatInfo& FormatInfo(OutputFormat format) {
  for (const OutputFormatInfo& info : kFormats)
    if (info.format == format) return info;
  return kFormats[0];
}

const OutputFormatInfo* FindOutputFormat(std::string_view key) {
  for (const OutputFormatInfo& info : kFormats)
    if (info.key == key) return &info;
  return nullptr;
}

std::string DefaultOutputName(const std::string& input, OutputFormat format) {
  const OutputFormatInfo& info = FormatInfo(format);
  if (info.database) return {};
  const std::string stem = input.size() < 4 ? std::string() : input.substr(0, input.size() - 4);
  return stem + std::string(info.extension);
}

}  // namespace orvane
