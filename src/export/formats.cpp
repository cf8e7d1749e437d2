#include "export/formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "core/convert.h"
#include "core/target.h"
#include "export/sinks.h"

namespace orvane {

namespace {

// A MapInfo table: the .tab names the table, the others hold its rows, their positions and the
// index. GDAL writes the first four; an .ind only comes with an indexed column, and one left
// from an earlier table would be read with the new rows.
constexpr std::string_view kMapInfoCompanions[] = {".dat", ".map", ".id", ".ind"};

// MapInfo tables keep GDAL's "Neutral" character set: the UTF-8 bytes are stored as they are.
// GDAL 3.6 knows no MapInfo name for UTF-8, and Windows-1252 would lose every character outside
// it.
constexpr GdalOption kMapInfoDataset[] = {{"FORMAT", "TAB"}};
// A table's coordinates are integers over its bounds: those of a plane without a place on the
// earth would round a floor plan's metres to centimetres. A thousand kilometres each way keeps a
// millimetre.
constexpr GdalOption kMapInfoPlanLayer[] = {{"BOUNDS", "-1000000,-1000000,1000000,1000000"}};
// Longitude and latitude in WGS 84 with no "crs" member, as RFC 7946 has it: the layer gets no
// spatial reference, which GeoJSON readers take as WGS 84. The driver's RFC7946 option would
// write the same file, but copies every feature first, which made the direct export slower than
// converting our CSV with ogr2ogr.
constexpr GdalOption kGeoJsonLayer[] = {{"COORDINATE_PRECISION", "7"},
                                        {"SIGNIFICANT_FIGURES", "10"}};
// Without the index and the feature count in the header a reader scans the whole file for any
// query (and some readers' box query never ends). GDAL's own index holds every feature's box in
// memory, so GDAL writes the features as they come and the writer adds the index with bounded
// memory. The features then follow the index's order: the line_no column gives the log's order
// back.
constexpr GdalOption kFgbLayer[] = {{"SPATIAL_INDEX", "NO"}};
// The table's name is made once, by the writer: the driver's own rewriting ("site-a" as site_a)
// would create a table the next run does not find under the name given.
constexpr GdalOption kPostgisLayer[] = {{"GEOMETRY_NAME", "geom"}, {"LAUNDER", "NO"}};

// The rows name each writer's factory: a writer linked into the programs by its own, one of a
// module by the module's loader and the module's entry point that makes it (writers_module.cpp,
// capture_module.cpp).
constexpr WriterSource FromWritersModule(const char* entry) {
  return {.module = kWritersModule, .make = LoadModuleWriter, .entry = entry};
}

// The command line and the Save dialog list the formats in this order.
constexpr OutputFormatInfo kFormats[] = {
    {
        .format = OutputFormat::kText,
        .key = "text",
        .label = "Text",
        .extension = ".out",
        .standardOutput = true,
        .titles = true,
        .delimiter = true,
        .eol = true,
        .help = "delimited text",
        .manual = "the default: delimited text",
        .writer = {.make = [](OutputFormat) { return MakeTextSink(); }},
    },
    {
        .format = OutputFormat::kCsv,
        .key = "csv",
        .label = "CSV (comma-separated values)",
        .extension = ".csv",
        .standardOutput = true,
        .titles = true,
        .eol = true,
        .manual = "RFC 4180, UTF-8",
        .writer = {.make = [](OutputFormat) { return MakeCsvSink(); }},
    },
    {
        .format = OutputFormat::kXlsx,
        .key = "xlsx",
        .label = "Excel workbook",
        .extension = ".xlsx",
        .titles = true,
        .help = "Excel",
        .manual = "an Excel workbook with typed cells",
        .writer = FromWritersModule("orvane_make_workbook_writer"),
    },
    {
        .format = OutputFormat::kMapInfo,
        .key = "mapinfo",
        .label = "MapInfo table",
        .extension = ".tab",
        .companions = kMapInfoCompanions,
        .points = Points::kEveryLine,
        .help = ".tab",
        .manual = "a MapInfo table,\n.IR .tab",
        .writer = FromWritersModule("orvane_make_gis_writer"),
        .gdal =
            {
                .name = "MapInfo File",
                .maxName = 31,
                .integer64 = false,
                .altitude = Altitude::kNone,
                // A table's .dat stores the bytes of a text as they are, control characters
                // included.
                .characters = Characters::kAll,
                .datasetOptions = kMapInfoDataset,
                .planLayerOptions = kMapInfoPlanLayer,
                // GDAL would make a folder of tables of any other name, and MapInfo opens only
                // .tab.
                .names = NameRule::kRefused,
                .probePoint = true,
            },
    },
    {
        .format = OutputFormat::kGeoJson,
        .key = "geojson",
        .label = "GeoJSON",
        .extension = ".geojson",
        .standardOutput = true,
        .points = Points::kEveryLine,
        .writer = FromWritersModule("orvane_make_gis_writer"),
        .gdal =
            {
                .name = "GeoJSON",
                .altitude = Altitude::kPerPoint,
                .layerOptions = kGeoJsonLayer,
                .spatialReference = false,
                .earthOnly = true,
            },
    },
    {
        .format = OutputFormat::kKml,
        .key = "kml",
        .label = "KML",
        .extension = ".kml",
        .points = Points::kOnly,
        .manual = "KML, points only: lines without a GPS position are left out, with a warning",
        .writer = FromWritersModule("orvane_make_gis_writer"),
        .gdal =
            {
                // The plain KML driver streams each placemark to the file as it comes; LIBKML
                // builds the whole document in memory before writing it, too much for a long
                // spectrum log.
                .name = "KML",
                .integer64 = false,
                .altitude = Altitude::kPerPoint,
                .characters = Characters::kXml,
                .earthOnly = true,
                .placemarks = true,
                .numbersAsText = true,
            },
    },
    {
        .format = OutputFormat::kGpkg,
        .key = "gpkg",
        .label = "GeoPackage",
        .extension = ".gpkg",
        .points = Points::kEveryLine,
        .help = "GeoPackage",
        .manual = "GeoPackage",
        .writer = FromWritersModule("orvane_make_gis_writer"),
        .gdal =
            {
                .name = "GPKG",
                // GeoPackage stamps its tables with the time they changed. A fixed time
                // (2000-01-01, as the workbook's creation time) keeps the same choices giving
                // the same bytes.
                .threadOption = {"OGR_CURRENT_DATE", "2000-01-01T00:00:00.000Z"},
                // SQLite writes an order of magnitude faster in transactions. It looks at the
                // outcome of every write itself and fails the transaction, and its own file
                // locking works only on the disk's own files.
                .transactions = true,
                .checksItsWrites = true,
            },
    },
    {
        .format = OutputFormat::kFgb,
        .key = "fgb",
        .label = "FlatGeobuf",
        .extension = ".fgb",
        .points = Points::kOnly,
        .help = "FlatGeobuf",
        .manual =
            "FlatGeobuf with its spatial index, points only: lines without a GPS position are "
            "left out, with a warning",
        .writer = FromWritersModule("orvane_make_gis_writer"),
        .gdal =
            {
                .name = "FlatGeobuf",
                .layerOptions = kFgbLayer,
                .names = NameRule::kExtended,
                .lineNumbers = true,
                .indexAfterClose = true,
            },
    },
    {
        .format = OutputFormat::kPostgis,
        .key = "postgis",
        .label = "PostGIS database",
        .extension = "",
        .points = Points::kEveryLine,
        .appends = true,
        .database = true,
        .help = "-o \"PG:...\"",
        .manual = "appends to a table of a PostGIS database named by\n.B \\-o\n.IR PG:...",
        .writer = FromWritersModule("orvane_make_database_writer"),
        .gdal =
            {
                .name = "PostgreSQL",
                .maxName = kMaxDatabaseName,
                .layerOptions = kPostgisLayer,
            },
    },
    {
        .format = OutputFormat::kPcap,
        .key = "pcap",
        .label = "Capture file for Wireshark",
        .extension = ".pcap",
        .standardOutput = true,
        .from = WrittenFrom::kFrames,
        .help = "captured frames",
        .manual = "the captured 802.11 frames with their positions, for Wireshark and tshark "
                  "(logs of the 802.11b receivers)",
        .writer = {.module = kCaptureModule,
                   .make = LoadModuleWriter,
                   .entry = "orvane_make_capture_writer"},
    },
    {
        .format = OutputFormat::kWigle,
        .key = "wigle",
        .label = "WiGLE CSV",
        // Its own name beside a CSV of the same log.
        .extension = ".wigle.csv",
        .standardOutput = true,
        .points = Points::kOnly,
        .from = WrittenFrom::kSightings,
        .help = "WiGLE's CSV in its current layout, 1.6",
        .manual = "WiGLE's CSV of access points heard, in WiGLE's current layout 1.6, the one it "
                  "documents and today's tools write: sightings without a GPS position are left "
                  "out, with a warning",
        .writer = {.make = [](OutputFormat) { return MakeWigleSink(WigleLayout::kCurrent); }},
    },
    {
        .format = OutputFormat::kWigle14,
        .key = "wigle14",
        .label = "WiGLE CSV 1.4",
        .extension = ".wigle.csv",
        .standardOutput = true,
        .points = Points::kOnly,
        .from = WrittenFrom::kSightings,
        .help = "WiGLE's CSV in its earlier layout, 1.4, for tools that read only that",
        .manual = "the same in WiGLE's earlier layout 1.4, without the frequency, for tools that "
                  "read only that one",
        .writer = {.make = [](OutputFormat) { return MakeWigleSink(WigleLayout::kEarlier); }},
    },
};

// The checks every row passes. The enumeration is the row's index, so FormatInfo is a lookup;
// text is the first row, the default; keys are unique command-line words; a file format has an
// extension and a database none. A key is a word of lower-case letters,
// digits after the first ("wigle14"), so the shell completion and the settings take it as is.
constexpr bool ValidTable() {
  // (That every format has a writer is checked by the tests: not every compiler can
  // compare a function's address at compile time under the sanitizers.)
  if (kFormats[0].format != OutputFormat::kText) return false;
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    const OutputFormatInfo& f = kFormats[i];
    if (static_cast<size_t>(f.format) != i || f.key.empty() || f.label.empty()) return false;
    for (size_t j = 0; j < i; ++j)
      if (kFormats[j].key == f.key) return false;
    if (f.key[0] < 'a' || f.key[0] > 'z') return false;
    for (char c : f.key)
      if ((c < 'a' || c > 'z') && (c < '0' || c > '9')) return false;
    if (f.database != f.extension.empty()) return false;
    if (f.database && f.standardOutput) return false;
    // A GIS format's features are points; a name rule needs a name to end with.
    if (f.gdal.name && f.points == Points::kNone) return false;
    if (f.gdal.names != NameRule::kAny && f.extension.empty()) return false;
  }
  return true;
}
static_assert(ValidTable(), "an output format row is incomplete or breaks the table's rules");

}  // namespace

std::string TargetMismatch(OutputFormat format, std::string_view target) {
  const OutputFormatInfo& info = FormatInfo(format);
  if (info.database) return {};
  const bool connection = IsConnectionString(target);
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

// Where the user information of a URI whose authority starts at `at` ends: its last '@' before
// the query, or npos. libpq ends it at the first '@' before any '/', but a password holding an
// '@' or a '/' that was not written %40 or %2F would then show from there on: for what a message
// shows, everything up to the last '@' counts as user information.
size_t UserInfoEnd(std::string_view uri, size_t at) {
  size_t end = at;
  while (end < uri.size() && uri[end] != '?' && uri[end] != '#') ++end;
  const size_t last = uri.substr(0, end).rfind('@');
  return last != std::string_view::npos && last >= at ? last : std::string_view::npos;
}

bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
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
      const size_t at = UserInfoEnd(text.substr(0, end), i + scheme);
      if (at != std::string_view::npos) {
        const std::string_view info = text.substr(i + scheme, at - (i + scheme));
        const size_t colon = info.find(':');
        if (colon != std::string_view::npos) masks.emplace_back(i + scheme + colon + 1, at);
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

std::string ConnectionProblem(std::string_view target) {
  std::string_view rest = target;
  if (StartsWithNoCase(rest, 0, "pg:")) {
    rest.remove_prefix(3);
  } else if (UriScheme(rest, 0) == 0) {
    return "a PostGIS target is a connection string such as \"PG:dbname=survey host=localhost "
           "user=me\"";
  }
  if (const size_t scheme = UriScheme(rest, 0); scheme > 0) {
    // The texts quote no part of the string: any part may be a password.
    for (size_t i = scheme; i < rest.size(); ++i) {
      if (IsSpace(rest[i])) return "the connection URI holds a space: write it as %20";
      if (rest[i] == '%' &&
          (i + 2 >= rest.size() || !IsHexDigit(rest[i + 1]) || !IsHexDigit(rest[i + 2])))
        return "the connection URI has a % that is not followed by two hexadecimal digits";
    }
    const size_t info = UserInfoEnd(rest, scheme);
    if (info != std::string_view::npos) {
      const std::string_view user = rest.substr(scheme, info - scheme);
      if (user.find('@') != std::string_view::npos || user.find('/') != std::string_view::npos)
        return "the user name or password of the connection URI holds an @ or a /: write them "
               "as %40 and %2F";
    }
    const size_t host = info == std::string_view::npos ? scheme : info + 1;
    if (host < rest.size() && rest[host] == '[' && rest.find(']', host) == std::string_view::npos)
      return "the connection URI opens an IPv6 address with [ and does not close it";
    const size_t query = rest.find('?');
    if (query != std::string_view::npos) {
      for (size_t at = query + 1; at < rest.size();) {
        size_t amp = rest.find('&', at);
        if (amp == std::string_view::npos) amp = rest.size();
        const std::string_view param = rest.substr(at, amp - at);
        const size_t eq = param.find('=');
        if (eq == std::string_view::npos || eq == 0)
          return "the connection URI has a parameter without a name=value form";
        at = amp + 1;
      }
    }
    return {};
  }
  std::vector<Pair> pairs;
  if (!KeywordPairs(rest, pairs)) return "the connection string is not of the form keyword=value";
  for (const Pair& p : pairs)
    if (p.key.empty()) return "the connection string has a value without a keyword";
  return {};
}

std::string ReservedTableProblem(std::string_view name,
                                 std::span<const std::string_view> reserved) {
  const size_t dot = name.find('.');
  std::string table(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (char& c : table) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view r : reserved)
    if (table == r)
      return "the table " + std::string(r) +
             " is one the program keeps itself (the sightings and access points of orvane aps, "
             "the logs stored): give another name";
  return {};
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
  const auto row = static_cast<size_t>(format);
  return row < std::size(kFormats) ? kFormats[row] : kFormats[0];
}

std::unique_ptr<RowSink> MakeRowSink(OutputFormat format) {
  const SinkFactory make = FormatInfo(format).writer.make;
  return make ? make(format) : nullptr;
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
