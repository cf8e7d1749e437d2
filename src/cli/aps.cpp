// `orvane aps`: the access points heard over every log given, one row each, in any output
// format. The logs are read one after the other into one table; the output is written once all
// of them were read, so a log that fails leaves the output as it was.
#include <atomic>
#include <cstdio>
#include <optional>

#include "base/platform.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/survey_steps.h"
#include "core/convert.h"
#include "core/file.h"
#include "core/target.h"
#include "export/formats.h"
#include "survey/ap_export.h"
#include "survey/ap_rows.h"
#include "survey/baseline.h"
#include "survey/devices.h"
#include "survey/pipeline.h"

namespace orvane::cli {

namespace {

using survey::WalkResult;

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
int WriteTable(const ConvertOptions& o, std::vector<survey::AccessPoint> aps,
               const std::vector<survey::AccessPoint>* baseline, bool planMetres, Console& console,
               const std::atomic<bool>& stop) {
  if (baseline) survey::MarkChanges(aps, *baseline);
  survey::AddInventory(aps);
  SinkOptions options;
  options.titles = !o.noTitles;
  options.crlf = o.eol == "crlf";
  options.delimiter = DelimiterChar(o.delimiter);
  options.stop = &stop;
  options.planMetres = planMetres;
  const std::string shown = Quoted(WithoutPasswords(o.output));
  const survey::ApTableWritten written =
      survey::WriteApTable(aps, o.Format(), o.output, options, baseline != nullptr, planMetres);
  using Status = survey::ApTableWritten::Status;
  switch (written.status) {
    case Status::kWritten:
      break;
    case Status::kCannotCreate:
      console.Error("orvane: cannot create output " + shown + ": " +
                    WithoutPasswords(written.error));
      return kFileError;
    case Status::kStopped:
      return -1;
    case Status::kCannotWrite:
      console.Error("orvane: cannot write output " + shown + ": " +
                    WithoutPasswords(written.error));
      return kFileError;
  }
  // A format of points only holds the access points with an estimated position.
  if (const int64_t left = written.leftOut; left > 0)
    console.Error("orvane: warning: " + Counted(left, "access point") + " without a position " +
                  (left == 1 ? "was" : "were") + " left out: the " + std::string(o.Info().key) +
                  " format holds points only");
  return kOk;
}

// A log's percentage on the bar.
int Percent(int64_t done, int64_t total) {
  return total > 0 ? static_cast<int>(done * 100 / total) : 0;
}

// The database keeps the sightings, each log's in one transaction as convert keeps its lines,
// and makes the table itself, in a view over all of them: a team's logs, converted on many
// machines, give one list. A product of the pass that works log by log: each log's rows are
// written as they are heard and committed when the log ends.
class SightingStore final : public survey::SurveyProduct {
 public:
  SightingStore(const ConvertOptions& o, Console& console, const std::atomic<bool>& stop)
      : o_(o), console_(console), stop_(stop), shown_(Quoted(WithoutPasswords(o.output))) {}

  Start BeginLog(size_t index, const std::string& input) override {
    sink_ = MakeRowSink(o_.Format());
    failed_ = false;
    SinkOptions options;
    options.sourceName = input;
    options.layer = survey::kSightingsTable;
    options.stop = &stop_;
    options.closingStatements = survey::ApTableStatements();
    if (!sink_->Open(o_.output, survey::SightingColumns(), options)) {
      console_.Error("orvane: cannot create output " + shown_ + ": " +
                     WithoutPasswords(sink_->Error()));
      status = kFileError;
      return Start::kEnd;
    }
    // A log stored before would count its sightings twice in the view.
    if (const std::string stored = sink_->AlreadyStored(); !stored.empty()) {
      sink_->Abort();
      console_.Progress(index, 100);
      console_.Error("orvane: " + Quoted(input) + ": not stored again: " + stored);
      return Start::kSkip;
    }
    return Start::kRead;
  }
  void Fix(const FixObservation& fix) override { where_ = fix.where; }
  void Sighting(const ApSighting& s) override {
    if (!failed_ && !sink_->Write(row_.Build(s), where_)) failed_ = true;
  }
  // A refused row ends the walk as a stop would; EndLog tells them apart.
  bool Broken() const override { return failed_; }
  bool EndLog(size_t index, const survey::WalkResult& r) override;

  int status = kOk;

 private:
  const ConvertOptions& o_;
  Console& console_;
  const std::atomic<bool>& stop_;
  const std::string shown_;
  std::unique_ptr<RowSink> sink_;
  bool failed_ = false;
  survey::SightingRow row_;
  Position where_;
};

bool SightingStore::EndLog(size_t index, const survey::WalkResult& r) {
  console_.Progress(index, 100);
  status = WalkStatus(r, o_.inputs[index], console_);
  if (status == kOk && failed_) {
    console_.Error("orvane: cannot write output " + shown_ + ": " +
                   WithoutPasswords(sink_->Error()));
    status = kFileError;
  }
  if (status != kOk || stop_) {
    sink_->Abort();
    return false;
  }
  if (!sink_->Commit()) {
    const std::string reason = WithoutPasswords(sink_->Error());
    sink_->Abort();
    if (stop_) return false;
    console_.Error("orvane: cannot write output " + shown_ + ": " + reason);
    status = kFileError;
    return false;
  }
  return true;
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

  if (!o.markers.empty() && !o.baseline.empty()) {
    // The baseline's logs have presses of their own, which one markers file cannot place.
    std::fprintf(stderr, "orvane: --markers does not apply with --baseline\n");
    return kUsage;
  }
  // Told before any log is read: a markers file without latitudes places the table in the
  // plan's metres, which formats of places on the earth cannot hold, nor the database, whose
  // table of every team's logs is on the earth.
  if (!o.markers.empty() && (o.Info().gdal.earthOnly || o.Info().database)) {
    survey::MarkerFile file;
    if (const int read = ReadMarkersFile(o.markers, file); read != kOk) return read;
    if (!file.geographic) {
      std::fprintf(stderr,
                   "orvane: --markers: %s gives no latitude and longitude: the %s format "
                   "holds places on the earth only, and the table is in the plan's metres\n",
                   o.markers.c_str(), std::string(o.Info().key).c_str());
      return kUsage;
    }
  }

  std::atomic<bool> stop = false;
  std::atomic<int> signal = 0;
  platform::InterruptWatch watch;
  watch.Start([&](int s) {
    signal = s;
    stop = true;
  });
  survey::MarkerFile markerFile;
  survey::MarkerScan markerScan;
  if (!o.markers.empty()) {
    const int loaded = LoadMarkers(o.markers, o.inputs, &stop, markerFile, markerScan);
    if (loaded != kOk) {
      watch.Finish();
      if (loaded < 0) {
        std::fprintf(stderr, "orvane: stopped by %s; the output was left as it was\n",
                     platform::InterruptWatch::Name(signal).c_str());
        return 128 + signal;
      }
      return loaded;
    }
  }
  Console console;
  console.StartBar(o.inputs.size() + o.baseline.size(), !o.quiet && platform::IsTerminal(stderr));
  survey::PassHooks hooks;
  hooks.stop = &stop;
  hooks.progress = [&](size_t i, int64_t done, int64_t total) {
    console.Progress(i, Percent(done, total));
  };
  if (!o.markers.empty()) {
    hooks.markerFile = &markerFile;
    hooks.markers = &markerScan;
  }
  if (o.Info().database) {
    SightingStore store(o, console, stop);
    survey::RunSurveyPass(o.inputs, {&store}, hooks);
    const int status = store.status;
    console.EndBar();
    watch.Finish();
    if (stop && status == kOk) {
      console.Error("orvane: stopped by " + platform::InterruptWatch::Name(signal) +
                    "; the logs stored before the stop stay stored");
      return 128 + signal;
    }
    return status;
  }
  // The table, then the baseline's: one more pass, of the old logs, its logs numbered on.
  survey::TableProduct table, baseline;
  // The table stays one inventory over sites apart, but an access point heard at two of them
  // (moved, or one address used twice) is placed between them: the user is told.
  survey::SiteFinder sites;
  int status = kOk;
  size_t first = 0;
  const std::vector<std::string>* logs = &o.inputs;
  hooks.progress = [&](size_t i, int64_t done, int64_t total) {
    console.Progress(first + i, Percent(done, total));
  };
  hooks.ended = [&](size_t i, const WalkResult& r, bool) {
    console.Progress(first + i, 100);
    status = WalkStatus(r, (*logs)[i], console);
    return status == kOk;
  };
  survey::RunSurveyPass(o.inputs, {&table, &sites}, hooks);
  if (status == kOk && !stop && sites.Sites().size() > 1) {
    char told[200];
    std::snprintf(told, sizeof told,
                  "orvane: warning: the logs walked %zu sites more than %g km apart; an access "
                  "point heard at more than one is placed between them",
                  sites.Sites().size(), survey::kSiteMetres / 1000);
    console.Error(told);
  }
  if (status == kOk && !stop && !o.baseline.empty()) {
    first = o.inputs.size();
    logs = &o.baseline;
    survey::RunSurveyPass(o.baseline, {&baseline}, hooks);
  }
  // A table in place when a signal came is done: only a stop before the commit stops the command.
  bool committed = false;
  if (status == kOk && !stop) {
    const std::vector<survey::AccessPoint> before = baseline.table.AccessPoints();
    const bool planMetres = !o.markers.empty() && !markerFile.geographic;
    const int written =
        WriteTable(o, table.table.AccessPoints(), o.baseline.empty() ? nullptr : &before,
                   planMetres, console, stop);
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
