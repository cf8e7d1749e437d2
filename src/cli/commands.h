// The two commands, each returning its exit status.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
// LoadMarkers and the other steps the commands share.
#include "cli/survey_steps.h"

namespace orvane::cli {

class Console;

// `orvane types FILE`: the product's label, then each type and under it each field, by index.
int Types(const std::string& path);

// `orvane convert`: plans every output, then converts the inputs, -j at a time, each to its
// output; the highest status of the inputs, or 128 + the signal when interrupted.
int Convert(const ConvertOptions& o);

// `orvane aps`: reads every log into one access-point table, then writes it; the status of the
// first log that failed (nothing written then), or 128 + the signal when interrupted.
int Aps(ConvertOptions o);

// `orvane coverage`: one pass over each log, then the map of them all as a GeoTIFF with a PNG
// quick-look beside it.
int Coverage(const CoverageOptions& o);

// `orvane report`: one pass over the logs (and one over a baseline's), then the survey report
// as HTML and, when asked, as a PDF, both put in place together or neither.
int Report(const ReportOptions& o);

}  // namespace orvane::cli
