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

// The password of a database connection string, in the keyword form (password=secret,
// password='a b') or the URI form (postgresql://user:secret@host); empty when it has none.
std::string PasswordOf(std::string_view connection);
// The text with every copy of `password` replaced by "***", so no message shows it.
std::string WithoutPassword(std::string text, const std::string& password);

// The writer of a structured format; nullptr for text, which the run writes itself.
std::unique_ptr<RowSink> MakeRowSink(OutputFormat format);

}  // namespace orvane
