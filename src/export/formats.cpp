#include "export/formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "core/convert.h"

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

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

// The length of the URI scheme libpq takes at `at` ("postgresql://"), or 0.
size_t UriScheme(std::string_view text, size_t at) {
  for (std::string_view scheme : {"postgresql://", "postgres://"})
    if (StartsWithNoCase(text, at, scheme)) return scheme.size();
  return 0;
}

// Where a keyword-form value starting at `at` ends, as libpq reads it: up to an unescaped
// closing quote, or to white space, a backslash taking the next character as it is.
size_t KeywordValueEnd(std::string_view text, size_t at) {
  size_t i = at;
  if (i < text.size() && text[i] == '\'') {
    for (++i; i < text.size() && text[i] != '\''; ++i)
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
    return i < text.size() ? i + 1 : i;
  }
  for (; i < text.size() && !IsSpace(text[i]); ++i)
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
  return i;
}

struct Pair {
  std::string key;
  size_t valueAt = 0, valueEnd = 0;
};

// The keyword=value pairs of a keyword-form connection string; false when it is not one.
bool KeywordPairs(std::string_view text, std::vector<Pair>& pairs) {
  size_t i = 0;
  for (;;) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == text.size()) return true;
    Pair p;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '=') p.key += text[i++];
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == text.size() || text[i] != '=') return false;
    for (++i; i < text.size() && IsSpace(text[i]);) ++i;
    p.valueAt = i;
    i = p.valueEnd = KeywordValueEnd(text, i);
    pairs.push_back(std::move(p));
  }
}

}  // namespace

std::string WithoutPasswords(std::string_view text) {
  // Ranges to mask, in order of their start.
  std::vector<std::pair<size_t, size_t>> masks;
  size_t uriEnd = 0;  // the end of the URI the scan is in; 0: none
  for (size_t i = 0; i < text.size(); ++i) {
    if (i >= uriEnd) uriEnd = 0;
    if (const size_t scheme = UriScheme(text, i); scheme > 0 && uriEnd == 0) {
      size_t end = i + scheme;
      while (end < text.size() && !IsSpace(text[end])) ++end;
      uriEnd = end;
      // libpq's user information runs to the first '@' before any '/'; the password is what
      // follows its first ':'.
      size_t q = i + scheme;
      while (q < text.size() && text[q] != '@' && text[q] != '/') ++q;
      if (q < text.size() && text[q] == '@') {
        const std::string_view info = text.substr(i + scheme, q - (i + scheme));
        const size_t colon = info.find(':');
        if (colon != std::string_view::npos) masks.emplace_back(i + scheme + colon + 1, q);
        uriEnd = std::max(uriEnd, q);
      }
      i += scheme - 1;
      continue;
    }
    if (!StartsWithNoCase(text, i, "password") || (i > 0 && IsWordChar(text[i - 1]))) continue;
    size_t j = i + 8;
    if (uriEnd == 0)
      while (j < text.size() && IsSpace(text[j])) ++j;
    if (j >= text.size() || text[j] != '=') continue;
    ++j;
    size_t end;
    if (uriEnd != 0) {
      // A URI parameter: up to the next parameter.
      end = j;
      while (end < uriEnd && text[end] != '&' && text[end] != '#') ++end;
    } else {
      while (j < text.size() && IsSpace(text[j])) ++j;
      end = KeywordValueEnd(text, j);
    }
    masks.emplace_back(j, end);
    i = end > i ? end - 1 : i;
  }
  std::string out;
  size_t at = 0;
  for (const auto& [from, to] : masks) {
    if (from < at) continue;
    out.append(text.substr(at, from - at));
    out += "***";
    at = to;
  }
  out.append(text.substr(at));
  return out;
}

std::string WithConnectTimeout(std::string_view connection, int seconds) {
  std::string out(connection);
  std::string_view rest = connection;
  if (StartsWithNoCase(rest, 0, "pg:")) rest.remove_prefix(3);
  const std::string setting = "connect_timeout=" + std::to_string(seconds);
  if (UriScheme(rest, 0) > 0) {
    const size_t query = rest.find('?');
    if (query != std::string_view::npos) {
      for (size_t at = query + 1; at <= rest.size();) {
        size_t amp = rest.find('&', at);
        if (amp == std::string_view::npos) amp = rest.size();
        const std::string_view param = rest.substr(at, amp - at);
        if (param.substr(0, param.find('=')) == "connect_timeout") return out;
        at = amp + 1;
      }
    }
    return out + (query == std::string_view::npos ? "?" : "&") + setting;
  }
  std::vector<Pair> pairs;
  if (KeywordPairs(rest, pairs))
    for (const Pair& p : pairs)
      if (p.key == "connect_timeout") return out;
  return out + " " + setting;
}

std::string TableNameProblem(std::string_view name) {
  if (name.empty()) return "a table needs a name";
  // GDAL takes "schema.table" at the first dot.
  const size_t dot = name.find('.');
  std::vector<std::string_view> parts{name.substr(0, dot)};
  if (dot != std::string_view::npos) parts.push_back(name.substr(dot + 1));
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty())
      return "the table name \"" + std::string(name) +
             "\" has an empty part: give \"schema.table\" or a name without a dot";
    const bool table = i + 1 == parts.size();
    const size_t most = table ? kMaxTableName : kMaxDatabaseName;
    if (part.size() > most)
      return "the " + std::string(table ? "table" : "schema") + " name \"" + std::string(part) +
             "\" is " + std::to_string(part.size()) + " bytes long; it takes at most " +
             std::to_string(most) +
             (table ? " (PostgreSQL's 63 less the 14 its spatial index's name adds)" : "");
  }
  return {};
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
  return OutputStem(input) + std::string(info.extension);
}

}  // namespace orvane
