// The output formats a run can write: today's delimited text, and the structured formats that
// type their cells (CSV, the Excel workbook, GIS tables and a PostGIS database).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/rows.h"

namespace orvane {

enum class OutputFormat { kText, kCsv, kXlsx, kMapInfo, kGeoJson, kKml, kGpkg, kFgb, kPostgis };

struct OutputFormatInfo {
  OutputFormat format;
  std::string_view key;        // the command line's name: "csv", "mapinfo"...
  std::string_view label;      // what the window's Save dialog shows: "MapInfo table"
  std::string_view extension;  // with its dot (".tab"); empty for a database
  bool titles;                 // --no-titles applies
  bool eol;                    // --eol applies
  bool delimiter;              // --delimiter applies
  bool standardOutput;         // may be written to standard output ("-o -")
  bool database;               // the target is a connection string, not a file
  // The files written beside the main one, by extension (a MapInfo table's .dat, .map...):
  // checked, committed and removed with it.
  std::span<const std::string_view> companions = {};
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

// The writer of a structured format; nullptr for text, which the run writes itself.
std::unique_ptr<RowSink> MakeRowSink(OutputFormat format);

}  // namespace orvane
