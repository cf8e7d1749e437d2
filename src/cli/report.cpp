// `orvane report`: the survey report of the logs, one HTML file a client can read and, with
// --pdf, the same as a PDF. The logs are read once; both files are staged while they are made
// and put in place once both are whole.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/platform.h"
#include "cli/cancellation.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/survey_steps.h"
#include "core/convert.h"
#include "core/file.h"
#include "core/target.h"
#include "report/report.h"
#include "survey/pipeline.h"
#include "survey/requirements.h"

namespace orvane::cli {

namespace {

constexpr std::string_view kOutputLeft = "; the output was left as it was";

constexpr std::string_view kPdfExtension = ".pdf";
const std::string_view kWithPdf[] = {kPdfExtension};

// The parameters as the report's provenance lists them.
std::vector<std::string> Parameters(const ReportOptions& o) {
  report::ReportWords w;
  w.logs = o.inputs;
  w.baseline = o.baseline;
  w.networks = o.networks;
  w.output = o.output;
  w.pdf = o.pdf;
  w.markers = o.markers;
  w.plan = o.plan;
  w.planScale = o.planScale;
  w.planOrigin = o.planOrigin;
  w.metrics = o.metrics;
  w.require = o.require;
  return report::ReportParameters(w);
}

}  // namespace

int Report(const ReportOptions& o) {
  for (const std::string* out : {&o.output, &o.pdf}) {
    if (out->empty()) continue;
    // Not repeated: it may hold a password.
    if (IsConnectionString(*out)) {
      std::fprintf(stderr,
                   "orvane: refusing output: the report is a file (such as -o site.html "
                   "--pdf site.pdf), not a database connection string\n");
      return kUsage;
    }
    if (IsStandardOutput(*out)) {
      std::fprintf(stderr, "orvane: the report cannot be written to standard output\n");
      return kUsage;
    }
  }
  if (!o.markers.empty() && !o.baseline.empty()) {
    // The baseline's logs have presses of their own, which one markers file cannot place.
    std::fprintf(stderr, "orvane: --markers does not apply with --baseline\n");
    return kUsage;
  }
  std::vector<survey::Metric> metrics;
  if (!o.metrics.empty()) {
    std::string error;
    if (!survey::ParseMetrics(o.metrics, metrics, error)) {
      std::fprintf(stderr, "orvane: --metric: %s\n", error.c_str());
      return kUsage;
    }
  }
  // The requirements are read before anything is: a term that is none is told at once.
  std::vector<survey::Requirement> requirements;
  if (!o.require.empty())
    if (const int checked = CheckRequirements(o.require, requirements); checked != kOk)
      return checked;
  // A PDF named as the HTML is (site.html, site.pdf) goes out with it as one output; one named
  // otherwise is an output of its own, put in place just before the HTML.
  const TargetRules htmlRules{};
  const TargetRules bothRules{.companions = kWithPdf};
  bool companion = false;
  if (!o.pdf.empty()) {
    if (FileIdentity(o.pdf) == FileIdentity(o.output)) {
      std::fprintf(stderr, "orvane: --pdf and -o name one file, %s\n", Quoted(o.pdf).c_str());
      return kUsage;
    }
    companion = FileIdentity(TargetFiles(o.output, bothRules)[1]) == FileIdentity(o.pdf);
  }
  const TargetRules& mainRules = companion ? bothRules : htmlRules;

  // Every input is looked at before anything is read through or written.
  std::vector<std::string> logs = o.inputs;
  logs.insert(logs.end(), o.baseline.begin(), o.baseline.end());
  if (const int checked = CheckInputs(logs); checked != kOk) return checked;
  survey::PlanChoice plan;
  if (!o.plan.empty())
    if (const int checked = CheckPlan(o.plan, o.planScale, o.planOrigin, "the report", plan);
        checked != kOk)
      return checked;
  // No output may replace what the report is made of.
  std::vector<std::string> sources = logs;
  if (!o.markers.empty()) sources.push_back(o.markers);
  if (!o.plan.empty()) sources.push_back(o.plan);
  for (const auto& [out, rules] :
       {std::pair{&o.output, &mainRules}, std::pair{&o.pdf, &htmlRules}}) {
    if (out->empty()) continue;
    if (const auto clash = FindInputAmongOutputs(*out, *rules, sources)) {
      std::fprintf(stderr, "orvane: refusing to write output %s: it is the input file %s\n",
                   Quoted(clash->fileName).c_str(), Quoted(sources[clash->input]).c_str());
      return kFileError;
    }
  }
  survey::MarkerFile markerFile;
  survey::MarkerScan markerScan;
  if (!o.markers.empty())
    if (const int read = ReadMarkersFile(o.markers, markerFile); read != kOk) return read;
  std::string error;
  const report::MakeReportFn make = report::LoadReportModule(error);
  if (!make) {
    std::fprintf(stderr, "orvane: cannot make the report: %s\n", error.c_str());
    return kFileError;
  }
  OutputTarget html, pdf;
  if (!StageOutput(html, o.output, mainRules)) return kFileError;
  if (!o.pdf.empty() && !companion && !StageOutput(pdf, o.pdf, htmlRules)) return kFileError;

  InterruptStop interrupt;
  std::atomic<bool>& stop = interrupt.Flag();
  auto stopped = [&] { return interrupt.Stopped(Quoted(o.output)); };
  if (!o.markers.empty()) {
    const int loaded = LoadMarkers(o.markers, o.inputs, &stop, markerFile, markerScan);
    if (loaded < 0) return stopped();
    if (loaded != kOk) return loaded;
  }

  Console console;
  console.StartBar(logs.size(), !o.quiet && platform::IsTerminal(stderr));
  report::ReportJob job;
  job.request.logs = o.inputs;
  job.request.baseline = o.baseline;
  job.request.markers = o.markers;
  job.request.plan = plan;
  job.request.networks = o.networks;
  job.request.requirements = requirements;
  job.request.metrics = metrics;
  job.request.parameters = Parameters(o);
  job.request.version = ORVANE_VERSION;
  job.htmlPath = html.StagedMain();
  if (!o.pdf.empty())
    job.pdfPath = companion ? StagedBeside(html, kPdfExtension) : pdf.StagedMain();
  job.hooks.stop = &stop;
  if (!o.markers.empty()) {
    job.hooks.markerFile = &markerFile;
    job.hooks.markers = &markerScan;
  }
  BarPercent bar(console);
  job.hooks.progress = [&](size_t i, int64_t done, int64_t total) { bar.Show(i, done, total); };
  int failed = kOk;
  job.hooks.ended = [&](size_t i, const survey::WalkResult& r, bool) {
    bar.Reset();
    console.Progress(i, 100);
    failed = std::max(failed, WalkStatus(r, logs[i], console, kOutputLeft));
    return failed == kOk && r.status == survey::WalkResult::Status::kDone;
  };
  const bool made = make(&job);
  console.EndBar();
  if (!made) {
    html.Abort();
    pdf.Abort();
    using Failure = report::ReportJob::Failure;
    if (job.failure == Failure::kStopped || stop.load()) return stopped();
    if (job.failure == Failure::kLogs) return failed != kOk ? failed : kFileError;
    std::fprintf(stderr, "orvane: cannot write output %s: %s\n", Quoted(o.output).c_str(),
                 job.error.c_str());
    return kFileError;
  }
  if (!o.pdf.empty() && !companion) {
    if (const int committed = CommitOutput(pdf, o.pdf, stop); committed != kOk) {
      html.Abort();
      return committed < 0 ? stopped() : committed;
    }
  }
  if (const int committed = CommitOutput(html, o.output, stop); committed != kOk)
    return committed < 0 ? stopped() : committed;
  if (!o.quiet)
    std::fprintf(stderr, "orvane: %s%s: %s, %s, %s\n", Shown(o.output).c_str(),
                 o.pdf.empty() ? "" : (" and " + Shown(o.pdf)).c_str(),
                 Counted(static_cast<int64_t>(o.inputs.size()), "log").c_str(),
                 Counted(job.accessPoints, "access point").c_str(),
                 Counted(job.maps, "map").c_str());
  return kOk;
}

}  // namespace orvane::cli
