// The survey report: one file a client can read, made of every survey product of the logs (the
// access-point table, the coverage maps, the sites, what the logs hold and lack), and the same
// report as a PDF.
//
// Its making is one job, which the command line and the window both hand the logs and options
// to: one pass over the logs (and one over a baseline's), every map made from the pass's cache
// afterwards, then the HTML and the PDF written where the caller staged them. The job lives in
// the report's module (orvane-report.so: Qt draws the charts and writes the PDF, GDAL grids the
// maps), which the command line loads only for this command.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "survey/coverage.h"
#include "survey/log_walk.h"
#include "survey/pipeline.h"
#include "survey/plan.h"
#include "survey/requirements.h"

namespace orvane::report {

// Networks mapped one by one when none is named: the most heard, by sightings.
inline constexpr size_t kDefaultNetworkMaps = 3;
// Mapped after the best server when none are named: what a client asks of a network beyond its
// strongest signal, a second access point to roam to, enough of them, and little overlap.
inline constexpr survey::Metric kDefaultMetricMaps[] = {
    survey::Metric::kSecond, survey::Metric::kCount, survey::Metric::kOverlap};

struct ReportRequest {
  std::vector<std::string> logs;      // as given, in order
  std::vector<std::string> baseline;  // an earlier survey's logs; none: no change column
  std::string markers;                // a markers file (read and scanned by the caller)
  survey::PlanChoice plan;            // the floor plan the maps are drawn over; none when empty
  std::vector<std::string> networks;  // maps one by one; empty: the kDefaultNetworkMaps most heard
  // The quantities mapped after the best server (`orvane coverage --metric`'s names); empty:
  // kDefaultMetricMaps. The best server's map is always there, first.
  std::vector<survey::Metric> metrics;
  // The requirements the best server's map is judged by; none: no verdicts, no findings of them.
  std::vector<survey::Requirement> requirements;
  // Every parameter as the user gave it, in order (option and value), for the provenance.
  std::vector<std::string> parameters;
  std::string version;  // the program's
};

struct ReportJob {
  ReportRequest request;
  // Where the files go (the caller stages and commits them); no PDF when `pdfPath` is empty.
  std::string htmlPath, pdfPath;
  // The progress, the stop flag, the end of each log, the marker presses: as for any pass. The
  // baseline's logs are numbered after the logs'.
  survey::PassHooks hooks;

  // What came of it.
  enum class Failure { kNone, kLogs, kStopped, kOutput } failure = Failure::kNone;
  std::string error;                       // kOutput: why the files could not be made
  std::vector<survey::WalkResult> walked;  // every log and then every baseline log walked
  int64_t accessPoints = 0;
  int maps = 0;  // maps drawn
};

// The module's entry point, by this name: false with `failure` when nothing was made.
inline constexpr const char* kReportEntry = "orvane_make_report";
using MakeReportFn = bool (*)(ReportJob* job);

// The module's entry, from beside the program (the build tree) or the installed library folder;
// null with `error` when it cannot be loaded.
MakeReportFn LoadReportModule(std::string& error);

}  // namespace orvane::report
