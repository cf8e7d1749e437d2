// `orvane report`: the survey report of the logs, one HTML file a client can read and, with
// --pdf, the same as a PDF. The logs are read once; both files are staged while they are made
// and put in place once both are whole.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/platform.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "core/convert.h"
#include "core/file.h"
#include "core/target.h"
#include "readers/registry.h"
#include "report/report.h"
#include "survey/coverage_module.h"
#include "survey/pipeline.h"
#include "survey/requirements.h"

namespace orvane::cli {

namespace {

constexpr std::string_view kPdfExtension = ".pdf";
const std::string_view kWithPdf[] = {kPdfExtension};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The parameters as the report's provenance lists them: files by their names alone, so the
// report of the same logs reads the same from any folder.
std::vector<std::string> Parameters(const ReportOptions& o) {
  std::vector<std::string> words = {"report"};
  for (const std::string& log : o.inputs) words.push_back(BaseName(log));
  words.insert(words.end(), {"-o", BaseName(o.output)});
  if (!o.pdf.empty()) words.insert(words.end(), {"--pdf", BaseName(o.pdf)});
  for (const std::string& log : o.baseline)
    words.insert(words.end(), {"--baseline", BaseName(log)});
  if (!o.markers.empty()) words.insert(words.end(), {"--markers", BaseName(o.markers)});
  if (!o.plan.empty()) words.insert(words.end(), {"--plan", BaseName(o.plan)});
  if (o.planScale > 0) {
    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", o.planScale);
    words.insert(words.end(), {"--plan-scale", scale});
  }
  if (!o.planOrigin.empty()) words.insert(words.end(), {"--plan-origin", o.planOrigin});
  for (const std::string& n : o.networks) words.insert(words.end(), {"--network", n});
  if (!o.metrics.empty()) words.insert(words.end(), {"--metric", o.metrics});
  if (!o.require.empty()) words.insert(words.end(), {"--require", o.require});
  return words;
}

// A log's walk as an exit status, told on the console; a stop is no failure of the log's.
int WalkStatus(const survey::WalkResult& r, const std::string& input, Console& console) {
  using Status = survey::WalkResult::Status;
  switch (r.status) {
    case Status::kDone:
    case Status::kStopped:
      return kOk;
    case Status::kNotALog:
      console.Error("orvane: " + Quoted(input) + ": " + kNotValid);
      return kNotALog;
    case Status::kCannotRead:
      break;
  }
  console.Error("orvane: cannot read input " + Quoted(input) + ": " + r.reason +
                "; the output was left as it was");
  return kFileError;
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
  if (!o.require.empty()) {
    std::vector<std::string_view> known;
    for (uint8_t m = 0;; ++m) {
      const std::string_view name = survey::MetricName(static_cast<survey::Metric>(m));
      if (name == "?") break;
      known.push_back(name);
    }
    survey::RequirementError error;
    if (!survey::ParseRequirements(o.require, known, requirements, error)) {
      std::fprintf(stderr, "orvane: --require: %s: %s\n", Quoted(error.term).c_str(),
                   error.reason.c_str());
      return kUsage;
    }
  }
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
  int status = kOk;
  for (const std::string& input : logs) {
    std::string reason;
    if (IdentifyLog(input, &reason)) continue;
    if (!reason.empty()) {
      std::fprintf(stderr, "orvane: cannot read input %s: %s\n", Quoted(input).c_str(),
                   reason.c_str());
      status = std::max(status, kFileError);
    } else {
      std::fprintf(stderr, "orvane: %s: %s\n", Quoted(input).c_str(), kNotValid);
      status = std::max(status, kNotALog);
    }
  }
  if (status != kOk) return status;
  survey::PlanChoice plan;
  if (!o.plan.empty()) {
    plan.path = o.plan;
    plan.scale = o.planScale;
    plan.hasOrigin =
        !o.planOrigin.empty() && ParsePlanOrigin(o.planOrigin, plan.originX, plan.originY);
    std::string error;
    const auto check =
        reinterpret_cast<survey::CheckPlanFn>(survey::LoadCoverageEntry(survey::kPlanEntry, error));
    if (!check) {
      std::fprintf(stderr, "orvane: cannot make the report: %s\n", error.c_str());
      return kFileError;
    }
    survey::PlanCheck looked{.choice = &plan, .facts = {}, .error = {}};
    if (!check(&looked)) {
      std::fprintf(stderr, "orvane: --plan: %s\n", looked.error.c_str());
      return kUsage;
    }
  }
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
  if (!o.markers.empty()) {
    std::string error;
    if (!survey::ReadMarkers(o.markers, markerFile, error)) {
      std::fprintf(stderr, "orvane: --markers: %s\n", error.c_str());
      return kUsage;
    }
  }
  std::string error;
  const report::MakeReportFn make = report::LoadReportModule(error);
  if (!make) {
    std::fprintf(stderr, "orvane: cannot make the report: %s\n", error.c_str());
    return kFileError;
  }
  // The staging is made before the pass: an output that cannot be written is told at once, not
  // after gigabytes have been read.
  OutputTarget html, pdf;
  const auto stage = [](OutputTarget& target, const std::string& path, const TargetRules& rules) {
    if (target.Resolve(path, rules) &&
        target.StageFolder(target.FinalPath().substr(target.FinalPath().rfind('/') + 1)))
      return true;
    std::fprintf(stderr, "orvane: cannot create output %s: %s\n", Quoted(path).c_str(),
                 target.Error().c_str());
    return false;
  };
  if (!stage(html, o.output, mainRules)) return kFileError;
  if (!o.pdf.empty() && !companion && !stage(pdf, o.pdf, htmlRules)) return kFileError;

  std::atomic<bool> stop{false};
  std::atomic<int> signal{0};
  platform::InterruptWatch watch;
  watch.Start([&](int sig) {
    signal.store(sig);
    stop.store(true);
  });
  struct Finisher {
    platform::InterruptWatch& watch;
    ~Finisher() { watch.Finish(); }
  } finisher{watch};
  auto stopped = [&] {
    std::fprintf(stderr, "orvane: stopped by %s; %s was left as it was\n",
                 platform::InterruptWatch::Name(signal.load()).c_str(), Quoted(o.output).c_str());
    return 128 + signal.load();
  };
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
  if (!o.pdf.empty()) {
    if (companion) {
      const std::string main = job.htmlPath.substr(job.htmlPath.rfind('/') + 1);
      const size_t dot = main.rfind('.');
      job.pdfPath = html.StagingFolder() + "/" +
                    (dot == std::string::npos ? main : main.substr(0, dot)) +
                    std::string(kPdfExtension);
    } else {
      job.pdfPath = pdf.StagedMain();
    }
  }
  job.hooks.stop = &stop;
  if (!o.markers.empty()) {
    job.hooks.markerFile = &markerFile;
    job.hooks.markers = &markerScan;
  }
  int shown = -1;
  job.hooks.progress = [&](size_t i, int64_t done, int64_t total) {
    const int percent =
        total > 0 ? static_cast<int>(std::min<int64_t>(100, done * 100 / total)) : 100;
    if (percent == shown) return;
    shown = percent;
    console.Progress(i, percent);
  };
  int failed = kOk;
  job.hooks.ended = [&](size_t i, const survey::WalkResult& r, bool) {
    shown = -1;
    console.Progress(i, 100);
    failed = std::max(failed, WalkStatus(r, logs[i], console));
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
  if (!o.pdf.empty() && !companion && !pdf.Commit(&stop)) {
    html.Abort();
    if (pdf.Stopped()) return stopped();
    std::fprintf(stderr, "orvane: cannot write output %s: %s\n", Quoted(o.pdf).c_str(),
                 pdf.Error().c_str());
    pdf.Abort();
    return kFileError;
  }
  if (!html.Commit(&stop)) {
    if (html.Stopped()) return stopped();
    std::fprintf(stderr, "orvane: cannot write output %s: %s\n", Quoted(o.output).c_str(),
                 html.Error().c_str());
    html.Abort();
    return kFileError;
  }
  if (!o.quiet)
    std::fprintf(stderr, "orvane: %s%s: %s, %s, %s\n", Shown(o.output).c_str(),
                 o.pdf.empty() ? "" : (" and " + Shown(o.pdf)).c_str(),
                 Counted(static_cast<int64_t>(o.inputs.size()), "log").c_str(),
                 Counted(job.accessPoints, "access point").c_str(),
                 Counted(job.maps, "map").c_str());
  return kOk;
}

}  // namespace orvane::cli
