/*
 * Runs the steps around a survey's pass: checks of inputs, requirements, plan and markers, then
 * staging and committing of outputs. The int steps return an exit status with their message
 * already printed, so a caller passes the status on and prints nothing more. A -1 from LoadMarkers
 * or CommitOutput is no exit status but a stop, and comes without a message. StageOutput has to
 * succeed before StagedBeside names a companion or CommitOutput puts the result in place.
 * WalkStatus and BarPercent speak through the Console instead of writing to stderr themselves.
 */
#include "cli/survey_steps.h"

#include <algorithm>
#include <cstdio>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "readers/registry.h"
#include "survey/pipeline.h"

namespace orvane::cli {

int CheckInputs(const std::vector<std::string>& logs) {
  int status = kOk;
  // The loop goes on after a bad log, so one run names them all; std::max keeps a later, lower
  // status from hiding a higher one. An empty list gives kOk.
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
  return status;
}

int CheckRequirements(const std::string& text, std::vector<survey::Requirement>& requirements) {
  survey::RequirementError error;
  if (survey::ParseRequirements(text, survey::RequirableMetrics(), requirements, error)) return kOk;
  std::fprintf(stderr, "orvane: --require: %s: %s\n", Quoted(error.term).c_str(),
               error.reason.c_str());
  return kUsage;
}

int CheckPlan(const std::string& path, double scale, const std::string& origin,
              std::string_view making, survey::PlanChoice& plan) {
  plan.path = path;
  plan.scale = scale;
  plan.hasOrigin = !origin.empty() && ParsePlanOrigin(origin, plan.originX, plan.originY);
  std::string error;
  // The entry is looked up by name at run time and cast, so the function behind kPlanEntry must
  // match CheckPlanFn exactly: the compiler cannot check it.
  const auto check =
      reinterpret_cast<survey::CheckPlanFn>(survey::LoadCoverageEntry(survey::kPlanEntry, error));
  if (!check) {
    std::fprintf(stderr, "orvane: cannot make %s: %s\n", std::string(making).c_str(),
                 error.c_str());
    return kFileError;
  }
  // The check gets the caller's own plan by pointer, so path, scale and origin must be set before
  // this. The facts it may fill in are dropped here; only its verdict and error count.
  survey::PlanCheck looked{.choice = &plan, .facts = {}, .error = {}};
  if (!check(&looked)) {
    std::fprintf(stderr, "orvane: --plan: %s\n", looked.error.c_str());
    return kUsage;
  }
  return kOk;
}

int ReadMarkersFile(const std::string& path, survey::MarkerFile& file) {
  std::string error;
  if (survey::ReadMarkers(path, file, error)) return kOk;
  std::fprintf(stderr, "orvane: --markers: %s\n", error.c_str());
  return kUsage;
}

int LoadMarkers(const std::string& path, const std::vector<std::string>& logs,
                const std::atomic<bool>* stop, survey::MarkerFile& file, survey::MarkerScan& scan) {
  if (const int read = ReadMarkersFile(path, file); read != kOk) return read;
  scan = survey::ScanMarkers(file, logs, stop);
  // Asked before the problem: a scan cut short has not seen every log, so a press it misses proves
  // nothing.
  if (scan.stopped) return -1;
  if (!scan.problem.empty()) {
    std::fprintf(stderr, "orvane: --markers: %s: %s\n", path.c_str(), scan.problem.c_str());
    return kUsage;
  }
  return kOk;
}

bool StageOutput(OutputTarget& target, const std::string& path, const TargetRules& rules) {
  // The folder is staged under the final path's last part. Without a slash rfind gives npos, and
  // adding 1 wraps to 0, which takes the whole path as the name.
  if (target.Resolve(path, rules) &&
      target.StageFolder(target.FinalPath().substr(target.FinalPath().rfind('/') + 1)))
    return true;
  std::fprintf(stderr, "orvane: cannot create output %s: %s\n", Quoted(path).c_str(),
               target.Error().c_str());
  return false;
}

std::string StagedBeside(const OutputTarget& target, std::string_view extension) {
  const std::string staged = target.StagedMain();
  const std::string name = staged.substr(staged.rfind('/') + 1);
  // Searched in the bare name, so a dot in a folder is not taken for an extension. Only the last
  // one counts: "walk.v2.csv" with ".txt" becomes "walk.v2.txt".
  const size_t dot = name.rfind('.');
  return target.StagingFolder() + "/" + (dot == std::string::npos ? name : name.substr(0, dot)) +
         std::string(extension);
}

int CommitOutput(OutputTarget& target, const std::string& path, const std::atomic<bool>& stop) {
  if (target.Commit(&stop)) return kOk;
  // Commit returns false for a stop as well as for a failure, so the two are told apart before
  // anything is printed.
  if (target.Stopped()) return -1;
  std::fprintf(stderr, "orvane: cannot write output %s: %s\n", Quoted(path).c_str(),
               target.Error().c_str());
  target.Abort();
  return kFileError;
}

int WalkStatus(const survey::WalkResult& r, const std::string& input, Console& console,
               std::string_view tail) {
  using Status = survey::WalkResult::Status;
  switch (r.status) {
    case Status::kDone:
    // A stopped walk also gives kOk, so a caller that must tell it from a finished one has to look
    // at r.status.
    case Status::kStopped:
      return kOk;
    case Status::kNotALog:
      console.Error("orvane: " + Quoted(input) + ": " + kNotValid);
      return kNotALog;
    case Status::kCannotRead:
      break;
  }
  console.Error("orvane: cannot read input " + Quoted(input) + ": " + r.reason + std::string(tail));
  return kFileError;
}

void BarPercent::Show(size_t index, int64_t done, int64_t total) {
  const int percent =
      total > 0 ? static_cast<int>(std::min<int64_t>(100, done * 100 / total)) : 100;
  // shown_ starts at -1, which no percentage equals, so the first call draws even 0. With 1 of 3
  // done the division gives 33, and an empty total counts as 100.
  if (percent == shown_) return;
  shown_ = percent;
  console_.Progress(index, percent);
}

}  // namespace orvane::cli
