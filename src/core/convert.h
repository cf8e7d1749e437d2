// The conversion run: drives one Product record by record and writes its lines to one text
// file. Both front ends use it; the desktop app runs it on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/product.h"
#include "core/rows.h"

namespace orvane {

struct RunSettings {
  char delimiter = ',';
  bool titles = true;
  // Lines end in carriage return + line feed, as the output format has always had them.
  bool crlf = true;
  // A structured writer (CSV, workbook, GIS table, database) in place of the text output; the
  // run opens, feeds and commits it. Null: the text output.
  std::shared_ptr<RowSink> sink = nullptr;
  // The layer or table a database writer fills; empty: the writer's default.
  std::string layer = {};
  // Places the lines the GPS leaves without a position (indoors, between marker presses): made
  // for the run around `to`, it hears the run's observations and tells `to` each position it
  // gives. A line takes the GPS's position while there is a fix, else the latest one told.
  // Structured writers of lines only. The lines of a table (CSV, workbook) then end with that
  // position, "Latitude" and "Longitude" in degrees (empty where a line has none), or the plan's
  // columns below. Null: the GPS's positions only, and a table as without one.
  std::function<std::unique_ptr<Observer>(Observer& to)> placer = nullptr;
  // The positions are a floor plan's metres carried as degrees (PlanMetres): GIS files are in the
  // plan's own coordinate system, and the lines of a table (CSV, workbook) end with their place
  // on the plan, "X (m)" and "Y (m)", empty where a line has none.
  bool planMetres = false;
};

enum class RunStatus {
  kComplete,          // the data ended (or broke off) and every line is in the output
  kCancelled,         // a stop was requested; the target is as it was
  kNoProduct,         // nothing to convert
  kInputNotOpened,    // the input could not be opened; nothing was created
  kOutputIsInput,     // the output path names the input file; refused before anything was written
  kOutputNotCreated,  // the output could not be created; nothing was written
  kWriteFailed,       // writing failed part way (disk full...); the target is as it was
  kReadFailed,        // reading the input failed part way; the target is as it was
  kNoResources,       // memory ran out during the run; the target is as it was
  kFailed,            // the run failed for another reason (in `reason`); the target is as it was
};

struct RunResult {
  RunStatus status = RunStatus::kNoProduct;
  std::string reason;  // the system's text for a failure
  int64_t doneBytes = 0;
  int64_t totalBytes = 0;
  int64_t lines = 0;  // lines written after the titles line
  // What `lines` and `linesLeftOut` count: lines, or what a writer of observations writes
  // ("frame", "sighting"), in the singular.
  std::string unit = "line";
  // A complete run that ended before the end of the file (at the extent a header announced, or
  // at a record the format cannot frame): the bytes of the input left unconverted.
  int64_t unconvertedBytes = 0;
  // Lines of a complete run that the output format could not hold (points only, and no
  // position yet): counted in `lines`, absent from the output.
  int64_t linesLeftOut = 0;
  // A complete run into a format of points in which no line had a GPS position: the layer
  // holds no point.
  bool noPosition = false;
  // The positions came from a placer (RunSettings::placer) where the GPS had none: the notes
  // speak of positions, not of GPS positions.
  bool placed = false;
  // A complete run that stored nothing because the database already held the log: why.
  std::string alreadyStored = {};
};

// "1 line", "2 frames": a count and what it counts.
std::string Counted(int64_t n, std::string_view unit);

// A count for people to read, its thousands grouped with commas ("10,201,471"): decimals are
// always written with a point, so a comma can never be read as one.
std::string Grouped(int64_t n);

// What was at the output before a run: a file (or files) it leaves as they were when it fails,
// nothing, or a stream (standard output, a pipe) that has what was written before the failure.
enum class OutputBefore { kExisted, kNone, kStream };

// The one text of how a run ended, for every front end: a sentence or two with lines written and
// the output path, stopped, or the error with the system's reason, then the notes of a complete
// run (RunNotes). Counts are grouped. A run that wrote nothing where no output existed before
// says that nothing was written, rather than that a file which never was is as it was. The paths
// are given as the front end shows them (the command line quotes them and leaves passwords out).
std::string DescribeResult(const RunResult& result, const std::string& inFileName,
                           const std::string& outFileName, OutputBefore before);
inline std::string DescribeResult(const RunResult& result, const std::string& inFileName,
                                  const std::string& outFileName, bool outputExisted = true) {
  return DescribeResult(result, inFileName, outFileName,
                        outputExisted ? OutputBefore::kExisted : OutputBefore::kNone);
}

// What a complete run has to add to its "Done": bytes of the log left unconverted, lines the
// format could not hold, a layer without a point. Each is a sentence; none for a plain run. The
// command line gives them as warnings of a run that otherwise says nothing.
std::vector<std::string> RunNotes(const RunResult& result);

// The window's three progress operations. Each is called on the run's thread; a front end that
// paints elsewhere forwards them. `update` is called only when the whole percentage changes.
struct RunProgress {
  std::function<void()> show;
  std::function<void(int percent)> update;
  std::function<void()> hide;
};

class DataConvert {
 public:
  // Converts with a copy of the front end's selection, taken now: edits made to the front end's
  // own during the run never reach it. An empty outFileName, or "-", writes to standard output.
  // The run converts on a fresh reader made by the product's factory (the product itself only
  // when it has none), so the product handed in is never touched by the run and every run gives
  // the same bytes.
  DataConvert(std::shared_ptr<Product> product, std::string outFileName, RunSettings settings,
              const Selection& selection);

  // The whole run, on the calling thread.
  RunResult Run(const RunProgress& progress = {});

  // May be called from any thread; honoured between records, and while waiting on an output
  // that does not take data (a FIFO nobody reads, a stalled pipe).
  void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }

  const std::string& OutFileName() const { return outFileName_; }

 private:
  RunResult RunOnFreshReader(const RunProgress& progress);

  std::shared_ptr<Product> product_;
  // Made with the product's factory when the run is set up, on the window's thread: the run
  // never touches the window's product.
  std::shared_ptr<Product> fresh_;
  std::string outFileName_;
  RunSettings settings_;
  Selection selection_;
  std::atomic<bool> stop_{false};
};

// Whole percentage of done over total, kept within 0 to 100; a total of 0 counts as done.
int ProgressPercent(int64_t done, int64_t total);

// True when a run with this output name writes to standard output: none, "-", or a path that
// names the file standard output already is (/dev/stdout, the shell's redirection).
bool WritesToStandardOutput(const std::string& outFileName);

// The input path without its extension where the file name ends in a dot and three characters
// (and has a name before them); otherwise the whole path.
inline std::string OutputStem(const std::string& input) {
  // Only a real three-character extension is replaced: cutting four characters off a name
  // without one would write beside the log under another name ("site/w1" to "sit.out"), or
  // into the parent folder.
  const size_t n = input.size();
  const size_t slash = input.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (n >= nameStart + 5 && input[n - 4] == '.') {
    const std::string_view ext(input.data() + n - 3, 3);
    if (ext.find('.') == std::string_view::npos) return input.substr(0, n - 4);
  }
  return input;
}

// The default output path: the input's stem (above) followed by ".out".
std::string DefaultOutputName(const std::string& input);

}  // namespace orvane
