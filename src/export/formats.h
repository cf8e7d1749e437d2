// The output formats a run can write: today's delimited text, and the structured formats that
// type their cells (CSV, the Excel workbook, GIS tables and a PostGIS database).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/rows.h"

namespace orvane {

// The formats, in the table's order: the value is the row's index.
enum class OutputFormat {
  kText,
  kCsv,
  kXlsx,
  kMapInfo,
  kGeoJson,
  kKml,
  kGpkg,
  kFgb,
  kPostgis,
  kPcap,
  kWigle,
  kWigle14,
};

// Makes a format's writer.
using SinkFactory = std::unique_ptr<RowSink> (*)(OutputFormat format);

// The modules writers live in, by file name: the workbook and GIS writers (what GDAL and the
// workbook library weigh), and the capture writer (libpcap and what it loads).
inline constexpr std::string_view kWritersModule = "orvane-writers.so";
inline constexpr std::string_view kCaptureModule = "orvane-capture.so";

// Where a format's writer comes from: linked into every program, or a module that is loaded only
// when one of its formats is chosen, so a run pays for a library only when it writes with it.
struct WriterSource {
  std::string_view module = {};  // empty: linked into the programs
  SinkFactory make = nullptr;
  // In a module: the module's entry point that makes this writer, `RowSink* entry(int format)`.
  const char* entry = nullptr;
};

// What a format is written from.
enum class WrittenFrom {
  kLines,      // the lines of the chosen types and fields, as the text output has them
  kSightings,  // the access points heard, whatever types are chosen (every log format has them)
  kFrames,  // the captured 802.11 frames, whatever types are chosen (only some formats have them)
};

// How a format's output relates to the log's GPS positions.
enum class Points {
  kNone,       // no geometry: positions are columns like any other
  kEveryLine,  // each line a feature, with the point of the latest fix where there is one
  kOnly,       // points only: lines without a position are left out (and counted)
};

// How a GIS format holds a fix's altitude.
enum class Altitude {
  // Points are 2D (MapInfo): an altitude column stays in the attributes when selected.
  kNone,
  // Each feature has its own dimension: a 3D fix gives a 3D point, a 2D fix a 2D one. Used
  // where the format can say so per feature and cannot spell an unknown ordinate (GeoJSON and
  // KML have no NaN).
  kPerPoint,
  // The layer has one dimension (FlatGeobuf refuses other points, PostGIS constrains the
  // column; GeoPackage declares it): PointZ, with Z = NaN for a 2D fix. A zero would claim an
  // altitude the receiver never measured, and a 2D layer would drop the measured ones.
  kAlways,
};

// Which characters of a text value a GIS target holds as they are.
enum class Characters {
  // Every one but the zero byte, which GDAL's C strings cannot carry: GeoJSON's writer escapes
  // control characters itself, the others store them as bytes (PostgreSQL's text takes any
  // character but zero).
  kAll,
  // XML 1.0: no C0 control character but tab, line feed and carriage return, even as a
  // character reference, and no U+FFFE or U+FFFF. GDAL's KML writer also drops the ones it
  // cannot hold without a word, writes a carriage return raw (which XML readers turn into a line
  // feed) and drops the spaces a value begins with: those two are marked and put right in the
  // file once GDAL is done with it.
  kXml,
};

// What an output name without the format's extension gets.
enum class NameRule {
  kAny,       // GDAL writes any name
  kRefused,   // the name must end in the extension (compared in any case)
  kExtended,  // GDAL would make a folder of it: the file is built with the extension added and
              // given the user's name at the commit
};

// A GDAL option, as a key and its value.
struct GdalOption {
  const char* key = nullptr;
  const char* value = nullptr;
};

// How GDAL/OGR writes a format (the GIS writer, the database writer); GDAL's names stay out of
// the rest of the program.
struct GdalDriver {
  const char* name = nullptr;  // GDAL's short name; nullptr: not written through GDAL
  size_t maxName = 0;          // the longest column name the target takes; 0: no limit
  bool integer64 = true;       // has 64-bit integer columns (MapInfo and KML have 32-bit ones)
  Altitude altitude = Altitude::kAlways;
  Characters characters = Characters::kAll;
  std::span<const GdalOption> datasetOptions = {};
  std::span<const GdalOption> layerOptions = {};
  // Added to the layer's options for positions in a floor plan's metres.
  std::span<const GdalOption> planLayerOptions = {};
  // The layer names its coordinate system, WGS 84.
  bool spatialReference = true;
  // Holds positions on the earth only (WGS 84 by the format's own definition): a floor plan's
  // metres cannot be written there.
  bool earthOnly = false;
  // Set for the writer's thread around each call into GDAL that writes.
  GdalOption threadOption = {};
  // Written in transactions, which some drivers need to write fast.
  bool transactions = false;
  // Written straight to the disk rather than through the handler that checks every write (a
  // driver that checks each write's outcome itself, and locks its files itself).
  bool checksItsWrites = false;
  NameRule names = NameRule::kAny;
  // The features do not keep the log's order (a spatial index orders them): a line_no column
  // gives it back.
  bool lineNumbers = false;
  // A layer takes its geometry type and coordinate system from its first object: when no line
  // had a point, one is written and deleted again.
  bool probePoint = false;
  // The spatial index is written after GDAL closes the file, with bounded memory; a layer
  // without a point is made by GDAL with its index instead.
  bool indexAfterClose = false;
  // Each feature is a placemark with a name (the line's address, else its number) and a time
  // (the line's GPS date and time).
  bool placemarks = false;
  // The driver writes numbers as text, through a formatting that costs more than the rest of a
  // line: a number column is given to it as text, formatted as it would format it, and the
  // file's declaration of the column's type is put back once GDAL has closed it.
  bool numbersAsText = false;
};

// One output format: everything the command line, the window, the manual, the completion and
// the run know of it. The table (formats.cpp) holds one row per format.
struct OutputFormatInfo {
  OutputFormat format;
  std::string_view key;        // the command line's name: "csv", "mapinfo", "wigle14"...
  std::string_view label;      // its name in messages and the Save dialog: "MapInfo table"
  std::string_view extension;  // with its dot (".tab"); empty for a database
  // The files written beside the main one, by extension (a MapInfo table's .dat, .map...):
  // checked, committed and removed with it.
  std::span<const std::string_view> companions = {};

  // What it takes and does.
  bool standardOutput = false;  // may be written to standard output ("-o -")
  bool titles = false;          // --no-titles applies
  bool delimiter = false;       // --delimiter applies
  bool eol = false;             // --eol applies
  Points points = Points::kNone;
  // Adds to a table that may exist already, so several logs may go to one output (one after
  // the other); --layer names the table.
  bool appends = false;
  bool database = false;  // the target is a connection string, not a file
  // A format written from what the records were rather than from lines takes no types or
  // fields (-t), and its writer listens to the run (RowSink::Observations).
  WrittenFrom from = WrittenFrom::kLines;

  // How it is described: the note after its key in `orvane convert --help` ("Excel" gives
  // "xlsx (Excel)"; empty: the key alone), and in the manual, as troff (the generator closes
  // the parenthesis after it, as an argument of a last line that is a request).
  std::string_view help = {};
  std::string_view manual = {};

  WriterSource writer = {};
  GdalDriver gdal = {};
};

// Every format, text first.
std::span<const OutputFormatInfo> OutputFormats();
const OutputFormatInfo& FormatInfo(OutputFormat format);
// The format with this command-line key, or nullptr.
const OutputFormatInfo* FindOutputFormat(std::string_view key);

// The default output of an input: for text, the input path with its last four characters
// replaced by ".out"; otherwise by the format's extension. Empty for a database.
std::string DefaultOutputName(const std::string& input, OutputFormat format);

// Why `target` cannot take the format's output, or empty when it can. A database connection
// string ("PG:...") given with a file format would otherwise become a file named after it,
// password and all. The command line and the window both ask this before a run.
std::string TargetMismatch(OutputFormat format, std::string_view target);

// The text with every password a PostgreSQL connection string in it gives replaced by "***",
// found by the string's structure, never by searching for the password's own characters (a
// password "a" must not mask every "a"): the value of each `password` keyword, quoted or not,
// and in a postgres:// or postgresql:// URI the password of its user information and of its
// `password` parameter. Works on a connection string as well as on a message that quotes one.
std::string WithoutPasswords(std::string_view text);

// Why a PostGIS target is no connection string PostgreSQL could read, or empty when it is one:
// "PG:" with the keyword form or a URI, or a postgres:// or postgresql:// URI alone. Found by
// the string's structure only (a server, a user, a database are for the connection to tell); a
// password with an '@' or '/' not written %40 or %2F is refused, as libpq would take the rest
// for the host. The text never quotes the string.
std::string ConnectionProblem(std::string_view target);

// Why `--layer` may not name this table, or empty when it may: `reserved` are the tables and
// views other products own (compared in lower case, a schema left aside).
std::string ReservedTableProblem(std::string_view name, std::span<const std::string_view> reserved);

// The table where each database run notes the logs it stored, a SHA-256 of each log's bytes per
// table, so that a log stored once is not stored again.
inline constexpr const char* kStoredLogsTable = "orvane_stored_logs";

// The connection string ("PG:..." or without the prefix) with a connect_timeout of `seconds`
// when it sets none of its own, in the keyword form or the URI form.
std::string WithConnectTimeout(std::string_view connection, int seconds);

// PostgreSQL's longest identifier, in bytes; a longer one is cut, which could make two columns
// one.
inline constexpr size_t kMaxDatabaseName = 63;
// The longest table name: the table's spatial index is named after it with "_geom_geom_idx"
// appended, and a cut index name would meet the table's own name or another table's index.
inline constexpr size_t kMaxTableName = kMaxDatabaseName - 14;

// Why a database table cannot be named `name` (as the user gave it): empty when it can. A
// "schema.table" name is checked part by part (a schema name takes 63 bytes, a table name 49).
std::string TableNameProblem(std::string_view name);

// The format's writer (text's too: see RowSink::TextFile).
std::unique_ptr<RowSink> MakeRowSink(OutputFormat format);

// A writer made in the writers' module, loaded on first use; a writer that fails every call
// with the reason when the module cannot be loaded.
std::unique_ptr<RowSink> LoadModuleWriter(OutputFormat format);

}  // namespace orvane
