#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "cli/cancellation.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/plan.h"
#include "cli/pool.h"
#include "cli/type_choice.h"
#include "core/convert.h"
#include "core/target.h"
#include "export/formats.h"
#include "readers/registry.h"
#include "survey/markers.h"
#include "survey/pipeline.h"

namespace orvane::cli {

namespace {

// Where the markers place one input's lines: the file, and the input's presses.
struct Placement {
  const survey::MarkerFile* file = nullptr;
  const survey::LogMarkers* log = nullptr;
};

int ConvertOne(const ConvertOptions& o, const Job& job, size_t index, Console& console,
               Cancellation& cancellation, const Placement& placement) {
  const std::string& input = job.input;
  const std::string& output = job.output;
  const std::string prefix = o.inputs.size() > 1 ? Shown(input) + ": " : "";
  std::string reason;
  auto found = IdentifyLog(input, &reason);
  if (!found) {
    // Only a file that could be read and that no reader claims is "not a log"; a missing or
    // failing one is the file's problem, with the system's reason.
    if (!reason.empty()) {
      console.Error("orvane: cannot read input " + Quoted(input) + ": " + reason);
      return kFileError;
    }
    console.Error(prefix + kNotValid);
    return kNotALog;
  }
  std::shared_ptr<Product> product = std::move(found->product);
  std::string error;
  Selection selection;
  if (!ChooseSelection(*product, o.types, selection, error)) {
    console.Error("orvane: " + prefix + error);
    return kUsage;
  }
  // Said before an empty output replaces anything.
  const WrittenFrom from = o.Info().from;
  if (std::string none = product->NoLineReason(selection);
      !none.empty() && from == WrittenFrom::kLines) {
    console.Error("orvane: " + Quoted(input) + ": nothing to convert: " + none);
    return kUsage;
  }
  if (std::string none = NoFramesReason(*product); !none.empty() && from == WrittenFrom::kFrames) {
    console.Error("orvane: " + Quoted(input) + ": nothing to write as " +
                  std::string(o.Info().key) + ": " + none);
    return kUsage;
  }
  // A connection string may hold a password: messages show it without.
  const std::string shown = WithoutPasswords(output);
  RunSettings settings;
  settings.delimiter = DelimiterChar(o.delimiter);
  settings.titles = !o.noTitles;
  settings.crlf = o.eol == "crlf";
  settings.sink = MakeRowSink(o.Format());
  settings.layer = o.layer;
  if (placement.file && placement.log) {
    settings.placer = [placement](Observer& to) {
      return std::make_unique<survey::MarkerPlacer>(*placement.file, *placement.log, to);
    };
    settings.planMetres = !placement.file->geographic;
  }
  // Looked at before the run: what a run that fails leaves at the output.
  const OutputBefore before = WritesToStandardOutput(output) ? OutputBefore::kStream
                              : AnyTargetFileExists(output, {.companions = o.Info().companions})
                                  ? OutputBefore::kExisted
                                  : OutputBefore::kNone;
  DataConvert run(product, output, settings, selection);
  if (!cancellation.Register(&run)) return 128 + cancellation.Signal();
  RunProgress progress;
  progress.update = [&](int percent) { console.Progress(index, percent); };
  RunResult r = run.Run(progress);
  cancellation.Unregister(&run);
  console.Progress(index, 100);
  // The window's words, with the command's prefix; the exit status is the command line's own.
  const std::string described = DescribeResult(r, Quoted(input), Quoted(shown), before);
  switch (r.status) {
    case RunStatus::kComplete:
      // A run that did its work says nothing, but for what the user must hear of it.
      if (!r.alreadyStored.empty()) {
        console.Error("orvane: " + Quoted(input) + ": " + described);
        return kOk;
      }
      for (const std::string& note : RunNotes(r))
        console.Error("orvane: warning: " + Quoted(input) + ": " + note);
      return kOk;
    case RunStatus::kCancelled:
      // The command says once that it was stopped, for every input.
      return 128 + cancellation.Signal();
    case RunStatus::kNoProduct:
      console.Error("orvane: " + described);
      return kNotALog;
    case RunStatus::kInputNotOpened:
    case RunStatus::kOutputIsInput:
    case RunStatus::kOutputNotCreated:
    case RunStatus::kWriteFailed:
    case RunStatus::kReadFailed:
    case RunStatus::kNoResources:
    case RunStatus::kFailed:
      console.Error("orvane: " + described);
      return kFileError;
  }
  return kFileError;
}

// --markers: refused before anything is read where the output cannot hold what the markers
// give; then the file is read and the inputs scanned for their presses, one survey placed by one
// file, as `aps` does, before anything is written. Sets `placements` (one per input; none for an
// input that is no log, which its conversion tells as without markers). kOk, -1 when stopped,
// or the status with the fault told.
int PlaceByMarkers(const ConvertOptions& o, survey::MarkerFile& file, survey::MarkerScan& scan,
                   std::vector<Placement>& placements, int& signal) {
  const OutputFormatInfo& info = o.Info();
  // The text writer takes the reader's own lines, byte for byte.
  const std::unique_ptr<RowSink> writer = MakeRowSink(info.format);
  if (writer && writer->TakesReaderLines()) {
    std::fprintf(stderr,
                 "orvane: --markers: the text output is the log's own lines, which have no "
                 "place for a position: write csv, xlsx or a GIS format\n");
    return kUsage;
  }
  if (info.from != WrittenFrom::kLines) {
    std::fprintf(stderr,
                 "orvane: --markers: the %s format is written from what the log's records were, "
                 "where the receiver's GPS alone places them: write csv, xlsx or a GIS format\n",
                 std::string(info.key).c_str());
    return kUsage;
  }
  std::string error;
  if (!survey::ReadMarkers(o.markers, file, error)) {
    std::fprintf(stderr, "orvane: --markers: %s\n", error.c_str());
    return kUsage;
  }
  if (!file.geographic && (info.gdal.earthOnly || info.database)) {
    std::fprintf(stderr,
                 "orvane: --markers: %s gives no latitude and longitude: the %s format holds "
                 "places on the earth only, and the lines are in the plan's metres\n",
                 o.markers.c_str(), std::string(info.key).c_str());
    return kUsage;
  }
  // A file that is no log, or cannot be opened, is told by its conversion, as without markers;
  // it has no presses to scan.
  std::vector<std::string> logs;
  std::vector<size_t> logOf(o.inputs.size(), SIZE_MAX);
  for (size_t i = 0; i < o.inputs.size(); ++i) {
    if (!IdentifyLog(o.inputs[i])) continue;
    logOf[i] = logs.size();
    logs.push_back(o.inputs[i]);
  }
  placements.assign(o.inputs.size(), {});
  if (logs.empty()) return kOk;
  std::atomic<bool> stop = false;
  platform::InterruptWatch watch;
  watch.Start([&](int s) {
    signal = s;
    stop = true;
  });
  const int loaded = LoadMarkers(o.markers, logs, &stop, file, scan);
  watch.Finish();
  if (loaded != kOk) return loaded;
  // The scan ends at a log it cannot read to its end: the logs after it have no presses known.
  if (scan.logs.size() < logs.size()) {
    std::fprintf(stderr, "orvane: --markers: cannot read %s for its marker presses\n",
                 Quoted(logs[scan.logs.size() - 1]).c_str());
    return kFileError;
  }
  for (size_t i = 0; i < o.inputs.size(); ++i)
    if (logOf[i] != SIZE_MAX) placements[i] = {.file = &file, .log = &scan.logs[logOf[i]]};
  return kOk;
}

}  // namespace

int Convert(const ConvertOptions& o) {
  if (!o.output.empty() && o.inputs.size() > 1 && !o.Info().appends) {
    std::fprintf(stderr, "orvane: -o takes one input only (%zu given)\n", o.inputs.size());
    return kUsage;
  }
  if (!o.output.empty() && !o.outputDir.empty()) {
    std::fprintf(stderr, "orvane: -o and --output-dir exclude each other\n");
    return kUsage;
  }
  if (int checked = CheckFormatOptions(o); checked != kOk) return checked;
  survey::MarkerFile markerFile;
  survey::MarkerScan markerScan;
  std::vector<Placement> placements(o.inputs.size());
  if (!o.markers.empty()) {
    int signal = 0;
    const int placed = PlaceByMarkers(o, markerFile, markerScan, placements, signal);
    if (placed < 0) {
      std::fprintf(stderr, "orvane: stopped by %s; nothing was written\n",
                   platform::InterruptWatch::Name(signal).c_str());
      return 128 + signal;
    }
    if (placed != kOk) return placed;
  }
  std::vector<Job> jobs;
  if (int planned = PlanOutputs(o, jobs); planned != kOk) return planned;
  Console console;
  console.StartBar(o.inputs.size(), !o.quiet && platform::IsTerminal(stderr));
  size_t workers =
      o.jobs > 0 ? static_cast<size_t>(o.jobs) : std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, o.inputs.size());
  // Logs bound for one database table go in one after the other: two runs creating the table at
  // once would collide.
  if (o.Info().appends) workers = 1;
  std::vector<int> status(o.inputs.size(), kOk);
  Cancellation cancellation;
  cancellation.Start();
  RunPool(o.inputs.size(), workers, [&](size_t i) {
    // Memory that runs out outside a run (identification, the selection) ends this input only;
    // a run cleans up after itself.
    try {
      status[i] = ConvertOne(o, jobs[i], i, console, cancellation, placements[i]);
    } catch (const std::bad_alloc&) {
      console.Error("orvane: cannot convert " + Quoted(jobs[i].input) + ": out of memory");
      status[i] = kFileError;
    } catch (const std::exception& e) {
      console.Error("orvane: cannot convert " + Quoted(jobs[i].input) + ": " + e.what());
      status[i] = kFileError;
    }
  });
  cancellation.Finish();
  console.EndBar();
  // Interrupted: the shell's convention, 128 + the signal, whatever the other inputs did. A run
  // whose output was already in place when the signal came has succeeded, and says nothing of a
  // stop: only runs stopped before their commit, or never started, make it a stopped command.
  if (int sig = cancellation.Signal();
      sig != 0 && std::any_of(status.begin(), status.end(), [](int s) { return s >= 128; })) {
    console.Error("orvane: stopped by " + platform::InterruptWatch::Name(sig) +
                  "; unfinished outputs were left as they were");
    return 128 + sig;
  }
  return *std::max_element(status.begin(), status.end());
}

}  // namespace orvane::cli
