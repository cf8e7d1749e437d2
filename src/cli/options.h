// The command line's words: what `types` and `convert` take, read with their checks, and the
// checks of the options against the chosen output format.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/formats.h"

namespace orvane::cli {

struct ConvertOptions {
  std::vector<std::string> inputs;
  // `aps` only: the logs of an earlier survey, whose table the inputs' is compared with.
  std::vector<std::string> baseline;
  // `aps`, and `convert` to a table or GIS format: a markers file placing the inputs' records
  // between marker presses.
  std::string markers;
  std::string output;
  std::string outputDir;
  std::vector<std::string> types;
  std::string delimiter = "comma";
  bool noTitles = false;
  std::string eol = "crlf";
  std::string format = "text";
  std::string layer;
  int jobs = 0;
  bool quiet = false;
  bool delimiterGiven = false;
  bool eolGiven = false;

  OutputFormat Format() const {
    const OutputFormatInfo* f = FindOutputFormat(format);
    return f ? f->format : OutputFormat::kText;
  }
  const OutputFormatInfo& Info() const { return FormatInfo(Format()); }
};

// `orvane coverage`: a coverage map of the logs.
struct CoverageOptions {
  std::vector<std::string> inputs;
  std::string output;
  std::string ap, ssid;
  double cell = 0, radius = 0;  // 0: the default
  size_t site = 0;              // of sites apart, the one to map (from 1); 0: the busiest
  // The floor plan under the quick-look, its pixels per metre and the pixel of its origin
  // ("PX,PY"); none when empty.
  std::string plan;
  double planScale = 0;
  std::string planOrigin;
  std::string markers;  // a markers file placing records between marker presses
  // The metrics (`--metric best,count`), none for today's single map of levels; the threshold
  // of `count` in dBm and the statistic of several sightings in a square, as given.
  std::string metrics;
  int threshold = -75;
  std::string statistic;
  // The requirements each cell is judged by ("best>=-67,second>=-75"), none when empty, and the
  // side of their tiles in metres (0: the default).
  std::string require;
  double grid = 0;
  bool quiet = false;
};

// `orvane report`: the survey report of the logs, as HTML and, with --pdf, as a PDF.
struct ReportOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> baseline;
  std::string output, pdf;
  std::string plan;
  double planScale = 0;
  std::string planOrigin;
  std::string markers;
  std::vector<std::string> networks;
  std::string metrics;  // the maps after the best server's, by name; empty: the default
  std::string require;  // requirements the best server's map is judged by; none when empty
  bool quiet = false;
};

// The two numbers of a --plan-origin ("PX,PY"); false when it is not two finite numbers.
bool ParsePlanOrigin(const std::string& text, double& x, double& y);

// What the command line asks for: `types FILE`, `convert`, `aps`, `coverage` or `report`.
struct Command {
  bool types = false;
  bool aps = false;
  // The access-point table takes the words of convert that apply to a single output.
  ConvertOptions apTable;
  std::string typesFile;
  ConvertOptions convert;
  bool coverage = false;
  CoverageOptions coverageOptions;
  bool report = false;
  ReportOptions reportOptions;
};

// Reads the command line into `command`. Returns the exit status when the command ends here
// (--help, --version, a usage error, whose message it has written), nothing when `command` is
// to be run.
std::optional<int> ParseCommandLine(int argc, char** argv, Command& command);

// Options that mean nothing for the chosen format are refused rather than ignored: a user who
// asks for tabs in a workbook would otherwise never learn why there are none. Returns the exit
// status, having written the message.
int CheckFormatOptions(const ConvertOptions& o);

// The character a --delimiter name stands for.
char DelimiterChar(const std::string& name);

}  // namespace orvane::cli
