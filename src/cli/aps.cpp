// `orvane aps`: the access points heard over every log given, one row each, in any output
// format. The logs are read one after the other into one table; the output is written once all
// of them were read, so a log that fails leaves the output as it was.
#include <atomic>
#include <cstdio>
#include <new>
#include <optional>

#include "base/platform.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "core/convert.h"
#include "core/file.h"
#include "core/target.h"
#include "export/formats.h"
#include "survey/ap_rows.h"
#include "survey/ap_table.h"
#include "survey/baseline.h"
#include "survey/devices.h"
#include "survey/log_walk.h"

namespace orvane::cli {

namespace {

using survey::WalkResult;

// A log's walk as an exit status, told on the console; a stop is no failure of the log's.
int WalkStatus(const WalkResult& r, const std::string& input, Console& console) {
  switch (r.status) {
    case WalkResult::Status::kDone:
    case WalkResult::Status::kStopped:
      return kOk;
    case WalkResult::Status::kNotALog:
      console.Error("orvane: " + Quoted(input) + ": " + kNotValid);
      return kNotALog;
    case WalkResult::Status::kCannotRead:
      console.Error("orvane: cannot read input " + Quoted(input) + ": " + r.reason);
      return kFileError;
  }
  return kFileError;
}

// Every log the command reads: the inputs, then the baseline's.
std::vector<std::string> AllLogs(const ConvertOptions& o) {
  std::vector<std::string> logs = o.inputs;
  logs.insert(logs.end(), o.baseline.begin(), o.baseline.end());
  return logs;
}

// The output target may not be one of the logs: the table would replace what it is made of.
std::optional<InputClash> OutputIsAnInput(const ConvertOptions& o) {
  if (o.Info().database) return std::nullopt;
  return FindInputAmongOutputs(o.output, TargetRules{.companions = o.Info().companions},
                               AllLogs(o));
}

// The table against the baseline's when there is one (`baseline` is then not null).
int WriteTable(const ConvertOptions& o, const survey::ApTable& table,
               const survey::ApTable* baseline, Console& console, const std::atomic<bool>& stop) {
  std::vector<survey::AccessPoint> aps = table.AccessPoints();
  if (baseline) survey::MarkChanges(aps, baseline->AccessPoints());
  survey::AddInventory(aps);
  std::unique_ptr<RowSink> sink = MakeRowSink(o.Format());
  SinkOptions options;
  options.titles = !o.noTitles;
  options.crlf = o.eol == "crlf";
  options.delimiter = DelimiterChar(o.delimiter);
  options.stop = &stop;
  const std::string shown = Quoted(WithoutPasswords(o.output));
  const auto& columns = baseline ? survey::ApColumnsWithChange() : survey::ApColumns();
  if (!sink->Open(o.output, columns, options)) {
    console.Error("orvane: cannot create output " + shown + ": " + WithoutPasswords(sink->Error()));
    return kFileError;
  }
  survey::ApRow row;
  for (const survey::AccessPoint& ap : aps) {
    if (!sink->Write(row.Build(ap, baseline != nullptr), survey::ApRow::Where(ap))) {
      const std::string reason = WithoutPasswords(sink->Error());
      sink->Abort();
      console.Error("orvane: cannot write output " + shown + ": " + reason);
      return kFileError;
    }
  }
  if (!sink->Commit()) {
    const std::string reason = WithoutPasswords(sink->Error());
    sink->Abort();
    if (stop.load()) return -1;
    console.Error("orvane: cannot write output " + shown + ": " + reason);
    return kFileError;
  }
  // A format of points only holds the access points with an estimated position.
  if (const int64_t left = sink->LinesLeftOut(); left > 0)
    console.Error("orvane: warning: " + Counted(left, "access point") + " without a position " +
                  (left == 1 ? "was" : "were") + " left out: the " + std::string(o.Info().key) +
                  " format holds points only");
  return kOk;
}

// Writes each sighting of a log as a row of the sightings table, as it is heard.
class SightingWriter final : public Observer {
 public:
  SightingWriter(RowSink& sink, std::atomic<bool>& failed) : sink_(sink), failed_(failed) {}
  void Fix(const FixObservation& fix) override { where_ = fix.where; }
  void Sighting(const ApSighting& s) override {
    if (!failed_ && !sink_.Write(row_.Build(s), where_)) failed_ = true;
  }

 private:
  RowSink& sink_;
  std::atomic<bool>& failed_;
  survey::SightingRow row_;
  Position where_;
};

// The database keeps the sightings, each log's in one transaction as convert keeps its lines,
// and makes the table itself, in a view over all of them: a team's logs, converted on many
// machines, give one list.
int StoreSightings(const ConvertOptions& o, Console& console, std::atomic<bool>& stop) {
  const std::string shown = Quoted(WithoutPasswords(o.output));
  for (size_t i = 0; i < o.inputs.size() && !stop; ++i) {
    const std::string& input = o.inputs[i];
    std::unique_ptr<RowSink> sink = MakeRowSink(o.Format());
    SinkOptions options;
    options.sourceName = input;
    options.layer = survey::kSightingsTable;
    options.stop = &stop;
    options.closingStatements = survey::ApTableStatements();
    if (!sink->Open(o.output, survey::SightingColumns(), options)) {
      console.Error("orvane: cannot create output " + shown + ": " +
                    WithoutPasswords(sink->Error()));
      return kFileError;
    }
    // A log stored before would count its sightings twice in the view.
    if (const std::string stored = sink->AlreadyStored(); !stored.empty()) {
      sink->Abort();
      console.Progress(i, 100);
      console.Error("orvane: " + Quoted(input) + ": not stored again: " + stored);
      continue;
    }
    std::atomic<bool> failed = false;
    SightingWriter writer(*sink, failed);
    // A refused row ends the walk as a stop would; `failed` tells them apart.
    std::atomic<bool> end = false;
    const WalkResult r = survey::WalkLog(
        input, writer,
        [&](int64_t done, int64_t total) {
          console.Progress(i, total > 0 ? static_cast<int>(done * 100 / total) : 0);
          if (failed || stop) end = true;
        },
        &end);
    console.Progress(i, 100);
    int status = WalkStatus(r, input, console);
    if (status == kOk && failed) {
      console.Error("orvane: cannot write output " + shown + ": " +
                    WithoutPasswords(sink->Error()));
      status = kFileError;
    }
    if (status != kOk || stop) {
      sink->Abort();
      return status;
    }
    if (!sink->Commit()) {
      const std::string reason = WithoutPasswords(sink->Error());
      sink->Abort();
      if (stop) return kOk;
      console.Error("orvane: cannot write output " + shown + ": " + reason);
      return kFileError;
    }
  }
  return kOk;
}

}  // namespace

int Aps(ConvertOptions o) {
  if (o.Info().from != WrittenFrom::kLines) {
    std::fprintf(stderr,
                 "orvane: the %s format is written from a log's records, not from a table: "
                 "it cannot hold the access-point table\n",
                 std::string(o.Info().key).c_str());
    return kUsage;
  }
  if (int checked = CheckFormatOptions(o); checked != kOk) return checked;
  if (o.output.empty()) {
    if (!o.Info().standardOutput) {
      std::fprintf(stderr, "orvane: the %s format needs -o with the output file\n",
                   std::string(o.Info().key).c_str());
      return kUsage;
    }
    o.output = "-";
  }
  // Standard output by any of its names is written as "-": replacing /dev/stdout's file by name
  // would fail on a pipe and leave the shell writing to a deleted file otherwise.
  if (IsStandardOutput(o.output)) o.output = "-";
  if (const auto clash = OutputIsAnInput(o)) {
    std::fprintf(
        stderr, "orvane: refusing to write %s: it is the log %s\n",
        o.output == "-" ? "standard output" : ("output " + Quoted(clash->fileName)).c_str(),
        Quoted(AllLogs(o)[clash->input]).c_str());
    return kFileError;
  }

  std::atomic<bool> stop = false;
  std::atomic<int> signal = 0;
  platform::InterruptWatch watch;
  watch.Start([&](int s) {
    signal = s;
    stop = true;
  });
  Console console;
  console.StartBar(o.inputs.size() + o.baseline.size(), !o.quiet && platform::IsTerminal(stderr));
  if (o.Info().database) {
    const int status = StoreSightings(o, console, stop);
    console.EndBar();
    watch.Finish();
    if (stop && status == kOk) {
      console.Error("orvane: stopped by " + platform::InterruptWatch::Name(signal) +
                    "; the logs stored before the stop stay stored");
      return 128 + signal;
    }
    return status;
  }
  survey::ApTable table, baseline;
  int status = kOk;
  const std::vector<std::string> logs = AllLogs(o);
  for (size_t i = 0; i < logs.size() && status == kOk && !stop; ++i) {
    const std::string& input = logs[i];
    survey::ApTable& into = i < o.inputs.size() ? table : baseline;
    into.BeginLog();
    WalkResult r;
    try {
      r = survey::WalkLog(
          input, into,
          [&](int64_t done, int64_t total) {
            console.Progress(i, total > 0 ? static_cast<int>(done * 100 / total) : 0);
          },
          &stop);
    } catch (const std::bad_alloc&) {
      r.status = WalkResult::Status::kCannotRead;
      r.reason = "out of memory";
    }
    console.Progress(i, 100);
    status = WalkStatus(r, input, console);
  }
  // A table in place when a signal came is done: only a stop before the commit stops the command.
  bool committed = false;
  if (status == kOk && !stop) {
    const int written =
        WriteTable(o, table, o.baseline.empty() ? nullptr : &baseline, console, stop);
    if (written >= 0) status = written;
    committed = written == kOk;
  }
  console.EndBar();
  watch.Finish();
  if (stop && !committed) {
    console.Error("orvane: stopped by " + platform::InterruptWatch::Name(signal) +
                  "; the output was left as it was");
    return 128 + signal;
  }
  if (status != kOk && status != kUsage)
    console.Error("orvane: no table was written; the output was left as it was");
  return status;
}

}  // namespace orvane::cli
