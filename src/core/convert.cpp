#include "core/convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "base/geodesy.h"
#include "core/output_file.h"
#include "core/run_loop.h"
#include "core/target.h"

namespace orvane {

int ProgressPercent(int64_t done, int64_t total) {
  if (total <= 0) return 100;
  double p = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  if (p >= 100.0) return 100;
  if (p <= 0.0) return 0;
  return static_cast<int>(p);
}

bool WritesToStandardOutput(const std::string& outFileName) {
  return outFileName.empty() || IsStandardOutput(outFileName);
}

std::string DefaultOutputName(const std::string& input) {
  return OutputStem(input) + ".out";
}

std::string Counted(int64_t n, std::string_view unit) {
  return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

std::string Grouped(int64_t n) {
  // Through the unsigned magnitude: the most negative value has no positive counterpart.
  const uint64_t magnitude =
      n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string text = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

namespace {

// "1,234 lines", in the run's unit.
std::string GroupedCount(const RunResult& r, int64_t n) {
  return Grouped(n) + " " + r.unit + (n == 1 ? "" : "s");
}

}  // namespace

std::vector<std::string> RunNotes(const RunResult& r) {
  std::vector<std::string> notes;
  if (r.status != RunStatus::kComplete || !r.alreadyStored.empty()) return notes;
  if (r.unconvertedBytes > 0)
    notes.push_back("The last " + Grouped(r.unconvertedBytes) +
                    " bytes of the log were not converted: its data ends before the end of the "
                    "file.");
  const std::string position = r.placed ? "position" : "GPS position";
  if (r.linesLeftOut > 0)
    notes.push_back(GroupedCount(r, r.linesLeftOut) +
                    (r.linesLeftOut == 1 ? " was left out: it had" : " were left out: they had") +
                    " no " + position + ", and the format holds points only.");
  if (r.noPosition) notes.push_back("No line had a " + position + ": the layer holds no point.");
  return notes;
}

std::string DescribeResult(const RunResult& r, const std::string& in, const std::string& out,
                           OutputBefore before) {
  // What a failed run left at the output. A stream keeps what it took before the failure: there
  // is nothing to say of it.
  const std::string kept = before == OutputBefore::kExisted ? " The file was left as it was."
                           : before == OutputBefore::kNone  ? " Nothing was written."
                                                            : "";
  switch (r.status) {
    case RunStatus::kComplete: {
      if (!r.alreadyStored.empty()) return "Not stored again: " + r.alreadyStored + ".";
      std::string text = "Done: " + GroupedCount(r, r.lines) + " written to " + out + ".";
      for (const std::string& note : RunNotes(r)) text += " " + note;
      return text;
    }
    case RunStatus::kCancelled:
      if (before == OutputBefore::kStream) return "Stopped.";
      return before == OutputBefore::kNone ? std::string("Stopped: nothing was written.")
                                           : "Stopped: " + out + " was left as it was.";
    case RunStatus::kNoProduct:
      return "No log is loaded.";
    case RunStatus::kInputNotOpened:
      return "Cannot open the input file " + in + ": " + r.reason + ".";
    case RunStatus::kOutputIsInput:
      return "Cannot create the output file " + out + ": it is the input file.";
    case RunStatus::kOutputNotCreated:
      return "Cannot create the output file " + out + ": " + r.reason + ".";
    case RunStatus::kWriteFailed:
      return "Cannot write the output file " + out + ": " + r.reason + "." + kept;
    case RunStatus::kReadFailed:
      return "Cannot read the input file " + in + ": " + r.reason + "." +
             (before == OutputBefore::kExisted ? " The output file " + out + " was left as it was."
                                               : kept);
    case RunStatus::kNoResources:
    case RunStatus::kFailed:
      return "Cannot convert into " + out + ": " + r.reason + "." + kept;
  }
  return {};
}

DataConvert::DataConvert(std::shared_ptr<Product> product, std::string outFileName,
                         RunSettings settings, const Selection& selection)
    : product_(std::move(product)),
      outFileName_(std::move(outFileName)),
      settings_(std::move(settings)),
      selection_(selection) {
  // The text output's writer (the text row's) is the run's own text path: the run writes the
  // reader's lines itself where the fields stand in its order, and makes the writer where they
  // do not. One home for that choice, below.
  if (settings_.sink && settings_.sink->TakesReaderLines()) settings_.sink = nullptr;
  if (!product_) return;
  if (ProductFactory make = product_->Factory()) fresh_ = make(product_->InputFileName());
}

namespace {

// Writes lines as the output format wants them: with CR LF endings every line feed in the text
// becomes CR LF, as a text-mode stream would write it. Adds the line feeds written to `lines`
// (a record may yield no line at all, or several).
bool WriteText(OutputFile& out, const std::string& text, bool crlf, int64_t& lines) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (!crlf) {
    for (const char* q = p;
         (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)))) !=
         nullptr;
         ++q)
      ++lines;
    return out.Write(p, text.size());
  }
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!lf) return out.Write(p, static_cast<size_t>(end - p));
    const char* q = static_cast<const char*>(lf);
    if (!out.Write(p, static_cast<size_t>(q - p)) || !out.Write("\r\n", 2)) return false;
    ++lines;
    p = q + 1;
  }
  return true;
}

void Call(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

RunResult DataConvert::Run(const RunProgress& progress) {
  RunResult result;
  if (!product_) return result;
  // Memory that runs out part way ends this run like any other failure: the output file's
  // destructor removes the temporary file and the target keeps what it held.
  try {
    return RunOnFreshReader(progress);
  } catch (const std::bad_alloc&) {
    result.status = RunStatus::kNoResources;
    result.reason = "out of memory";
  } catch (const std::exception& e) {
    // Nothing of ours throws anything else; should a library, the run still ends as a failure,
    // with the reason it gave: only memory that ran out is reported as such.
    result.status = RunStatus::kFailed;
    result.reason = std::string("unexpected error: ") + e.what();
  } catch (...) {
    result.status = RunStatus::kFailed;
    result.reason = "unexpected error";
  }
  Call(progress.hide);
  return result;
}

namespace {

// The two columns a table's lines end with when a placer places them: a GIS layer has its
// geometry for a line's place, a table has no other place to say where a line was. On a floor
// plan its metres, x then y; on the earth degrees, latitude then longitude as the access-point
// table gives them, at the same 7 decimals (about a centimetre, as 2 are of a metre; a copy of
// the table's own figure, which lives in a layer above this one). The GPS type's own fields
// ("Latitude (Dec. Deg.)"...) tell the receiver's message, fix or not; these tell where the line
// is placed.
struct PlaceForm {
  const char* titles[2];
  int decimals;
};
constexpr PlaceForm kPlanPlace = {.titles = {"X (m)", "Y (m)"}, .decimals = 2};
constexpr PlaceForm kEarthPlace = {.titles = {"Latitude", "Longitude"}, .decimals = 7};

std::vector<Column> PlaceColumns(const PlaceForm& form, size_t after) {
  std::vector<Column> columns(2);
  for (size_t k = 0; k < 2; ++k) {
    columns[k].title = form.titles[k];
    columns[k].kind = FieldKind::kDecimal;
    columns[k].decimals = static_cast<uint8_t>(form.decimals);
    columns[k].type = -1;  // of no type of the log's
    columns[k].source = static_cast<int>(after + k);
  }
  return columns;
}

// Hands each line's cells to the writer in column order.
class ColumnFeeder final : public LineTarget {
 public:
  // `place`: the columns each line ends with, the plan's or the earth's; null: none.
  ColumnFeeder(std::span<const Column> columns, RowSink& sink, const PlaceForm* place)
      : columns_(columns),
        sink_(sink),
        ordered_(columns.size()),
        inOrder_(InSourceOrder(columns)),
        place_(place) {}

  bool Line(std::string_view text, std::span<const Cell> cells) override {
    // Fields in the table's order, as they mostly are, need no reordering.
    if (inOrder_ && cells.size() == columns_.size()) return Put(text, cells);
    for (size_t c = 0; c < columns_.size(); ++c) {
      const auto source = static_cast<size_t>(columns_[c].source);
      ordered_[c] = source < cells.size() ? cells[source] : Cell{};
    }
    return Put(text, ordered_);
  }

  void At(const Position& where) { where_ = where; }
  int64_t Lines() const { return lines_; }

 private:
  bool Put(std::string_view text, std::span<const Cell> cells) {
    if (place_) {
      // The line's text and cells, then a comma and each value of its place: cells stay offsets
      // into one text, the reader's values and ours alike.
      placedText_.assign(text);
      placed_.assign(cells.begin(), cells.end());
      const bool plan = place_ == &kPlanPlace;
      const double values[2] = {
          plan ? PlanMetres::ToMetres(where_.longitude) : where_.latitude,
          plan ? PlanMetres::ToMetres(where_.latitude) : where_.longitude,
      };
      for (const double value : values) {
        placedText_ += ',';
        Cell& cell = placed_.emplace_back();
        cell.begin = static_cast<uint32_t>(placedText_.size());
        if (where_.valid) {
          char number[32];
          std::snprintf(number, sizeof number, "%.*f", place_->decimals, value);
          placedText_ += number;
          cell.end = static_cast<uint32_t>(placedText_.size());
          SetDecimalNumber(cell, number);
        } else {
          cell.end = cell.begin;
        }
      }
      if (!sink_.Write(Row(placedText_, placed_), where_)) return false;
    } else if (!sink_.Write(Row(text, cells), where_)) {
      return false;
    }
    ++lines_;
    return true;
  }

  std::span<const Column> columns_;
  RowSink& sink_;
  std::vector<Cell> ordered_;
  bool inOrder_;
  const PlaceForm* place_;
  std::string placedText_;
  std::vector<Cell> placed_;
  Position where_;
  int64_t lines_ = 0;
};

// The latest position a placer told.
class LatestPosition final : public Observer {
 public:
  void Fix(const FixObservation& f) override { where = f.where; }
  Position where;
};

// Progress for the front end: told only when the whole percentage changes.
class PercentShown {
 public:
  explicit PercentShown(const RunProgress& progress) : progress_(progress) {}
  void Update(int64_t done, int64_t total) {
    const int percent = ProgressPercent(done, total);
    if (percent != shown_) {
      shown_ = percent;
      if (progress_.update) progress_.update(percent);
    }
  }

 private:
  const RunProgress& progress_;
  int shown_ = -1;
};

// The run's side of the record loop: stop, progress, and each due line to its output.
class RunHooks final : public RecordLoop::Hooks {
 public:
  RunHooks(const std::atomic<bool>& stop, const RunProgress& progress)
      : stop_(stop), shown_(progress) {}

  bool StopRequested() override { return stop_.load(std::memory_order_relaxed); }
  void Progress(int64_t done, int64_t total) override { shown_.Update(done, total); }
  bool Line(Product& product, const Position& where) override {
    if (cells_) {
      // A fix wins; a placer fills the time without one.
      const Position& at = placed_ && !where.valid ? placed_->where : where;
      if (at.valid) ++positioned_;
      feeder_->At(at);
      product.WriteLines(*cells_);
      return cells_->Ok();
    }
    return WriteText(*out_, product.LinesFor(*selection_), crlf_, textLines_);
  }

  void WriteTextTo(OutputFile& out, const Selection& selection, bool crlf) {
    out_ = &out;
    selection_ = &selection;
    crlf_ = crlf;
  }
  void WriteCellsTo(CellValues& cells, ColumnFeeder& feeder) {
    cells_ = &cells;
    feeder_ = &feeder;
  }
  void PlaceBy(const LatestPosition& placed) { placed_ = &placed; }
  int64_t Lines() const { return cells_ ? feeder_->Lines() : textLines_; }
  // Lines written with a position, the GPS's or a placer's.
  int64_t Positioned() const { return positioned_; }

 private:
  const std::atomic<bool>& stop_;
  PercentShown shown_;
  OutputFile* out_ = nullptr;
  const Selection* selection_ = nullptr;
  bool crlf_ = true;
  int64_t textLines_ = 0;
  CellValues* cells_ = nullptr;
  ColumnFeeder* feeder_ = nullptr;
  const LatestPosition* placed_ = nullptr;
  int64_t positioned_ = 0;
};

// The same for a writer of observations, which listens to the loop: no line goes anywhere, and
// a write that failed ends the loop.
class ListenerHooks final : public RecordLoop::Hooks {
 public:
  ListenerHooks(const std::atomic<bool>& stop, const RunProgress& progress,
                const ObservationWriter& writer)
      : stop_(stop), shown_(progress), writer_(writer) {}

  bool StopRequested() override { return stop_.load(std::memory_order_relaxed) || !writer_.Ok(); }
  void Progress(int64_t done, int64_t total) override { shown_.Update(done, total); }
  bool Line(Product&, const Position&) override { return true; }

 private:
  const std::atomic<bool>& stop_;
  PercentShown shown_;
  const ObservationWriter& writer_;
};

}  // namespace

RunResult DataConvert::RunOnFreshReader(const RunProgress& progress) {
  RunResult result;
  // A reader of the run's own, in the state of a freshly loaded log: what an earlier run left
  // (the last spectrum, access point or fix) must never reach the first lines of this one.
  Product& product = fresh_ ? *fresh_ : *product_;

  // Standard output asked for by name (/dev/stdout, or the file the shell sent it to) is written
  // like "-": replacing that file by name would leave the shell writing to a deleted one.
  const bool toStdout = WritesToStandardOutput(outFileName_);

  // Refused before anything is opened for writing: creating the output would destroy the log.
  // A format that writes files beside the main one (a MapInfo table's .dat) would destroy a log
  // of that name just as well.
  const TargetRules rules{.companions = settings_.sink ? settings_.sink->Companions()
                                                       : std::span<const std::string_view>()};
  const std::string input = product.InputFileName();
  const bool outputIsInput =
      FindInputAmongOutputs(toStdout ? std::string("-") : outFileName_, rules, {&input, 1})
          .has_value();
  if (outputIsInput) {
    result.status = RunStatus::kOutputIsInput;
    result.reason = "the output file is the input file";
    return result;
  }

  if (!product.Open()) {
    result.status = RunStatus::kInputNotOpened;
    result.reason = product.OpenError();
    return result;
  }
  // Closed on every way out, exceptions included.
  struct Closer {
    Product& p;
    ~Closer() { p.Close(); }
  } closer{product};

  // No writer: the text output. Fields in an order of the user's own go out through the text
  // writer's rows; in the reader's order the run writes the reader's lines itself (the fast
  // path: no row is built).
  const std::vector<Column> columns = OutputColumns(product, selection_);
  std::shared_ptr<RowSink> sink = settings_.sink;
  if (!sink && !InSourceOrder(columns)) sink = MakeTextSink();

  const int64_t size = product.InputSize();
  RunHooks hooks(stop_, progress);
  Call(progress.show);
  hooks.Progress(0, size);

  // A table whose lines are placed ends them with their place, on the plan or on the earth; a
  // layer of points has its geometry for that. Without a placer a table is as it always was.
  const bool table =
      sink && !sink->WritesPoints() && !sink->Observations() && !sink->TakesReaderLines();
  const PlaceForm* place = !table                 ? nullptr
                           : settings_.planMetres ? &kPlanPlace
                           : settings_.placer     ? &kEarthPlace
                                                  : nullptr;
  std::vector<Column> sinkColumns;
  if (place) {
    sinkColumns = columns;
    for (Column& c : PlaceColumns(*place, columns.size())) sinkColumns.push_back(std::move(c));
  }

  OutputFile out;
  SinkOptions options;
  bool created;
  if (sink) {
    options.titles = settings_.titles;
    options.crlf = settings_.crlf;
    options.delimiter = settings_.delimiter;
    options.sourceName = product.InputFileName();
    options.layer = settings_.layer;
    options.stop = &stop_;
    options.planMetres = settings_.planMetres;
    // Places on a plan have no altitude: the layer is of 2D points.
    options.flat = settings_.planMetres;
    created = sink->Open(toStdout ? std::string("-") : outFileName_, place ? sinkColumns : columns,
                         options);
  } else {
    out.WatchStop(&stop_);
    created = toStdout ? out.UseStandardOutput() : out.Create(outFileName_);
  }
  if (!created) {
    Call(progress.hide);
    result.status = StopRequested() ? RunStatus::kCancelled : RunStatus::kOutputNotCreated;
    result.reason = sink ? sink->Error() : out.Error();
    if (sink) sink->Abort();
    return result;
  }
  if (sink) {
    if (std::string stored = sink->AlreadyStored(); !stored.empty()) {
      Call(progress.hide);
      sink->Abort();
      result.status = RunStatus::kComplete;
      result.alreadyStored = std::move(stored);
      return result;
    }
  }

  product.UseDelimiter(settings_.delimiter);
  const std::array<int, kMaxTypes> perType = CellsPerType(columns);
  std::optional<ColumnFeeder> feeder;
  std::optional<CellValues> cells;
  // A writer of what the records were listens to the loop and gets no line.
  ObservationWriter* listener = sink ? sink->Observations() : nullptr;
  LatestPosition placed;
  std::unique_ptr<Observer> placer;
  if (sink && !listener) {
    feeder.emplace(columns, *sink, place);
    cells.emplace(selection_, perType, *feeder, sink->WantsNumbers());
    hooks.WriteCellsTo(*cells, *feeder);
    if (settings_.placer) {
      placer = settings_.placer(placed);
      hooks.PlaceBy(placed);
    }
  } else if (!sink) {
    hooks.WriteTextTo(out, selection_, settings_.crlf);
  }

  bool ok = true;
  int64_t titleLines = 0;
  if (settings_.titles && !sink)
    ok = WriteText(out, product.TitlesFor(selection_), settings_.crlf, titleLines);

  RecordLoop::Result loop;
  if (ok) {
    RecordLoop records(product, selection_, listener ? listener : placer.get());
    if (listener) {
      ListenerHooks listening(stop_, progress, *listener);
      loop = records.Run(listening);
    } else {
      loop = records.Run(hooks);
    }
    ok = !loop.failed;
  }
  // A listener's failed write ends its loop as a stop would; it is a failure all the same.
  const bool listenerFailed = listener && !listener->Ok();
  ok = ok && !listenerFailed;
  const bool cancelled = (loop.stopped && !listenerFailed) || (!ok && StopRequested());
  auto abort = [&] { sink ? sink->Abort() : out.Abort(); };
  auto error = [&] { return sink ? sink->Error() : out.Error(); };

  result.doneBytes = loop.done;
  result.totalBytes = loop.total;
  result.lines = listener ? listener->Written() : hooks.Lines();
  if (listener) result.unit = listener->Unit();
  if (cancelled) {
    result.status = RunStatus::kCancelled;
    abort();
  } else if (!ok) {
    result.status = RunStatus::kWriteFailed;
    result.reason = error();
    abort();
  } else if (!product.ReadError().empty()) {
    // The data ended because the input failed, not because the log did.
    result.status = RunStatus::kReadFailed;
    result.reason = product.ReadError();
    abort();
  } else if (!(sink ? sink->Commit() : out.Commit())) {
    result.status = StopRequested() ? RunStatus::kCancelled : RunStatus::kWriteFailed;
    result.reason = error();
    if (sink) sink->Abort();
  } else {
    result.status = RunStatus::kComplete;
    if (loop.done < size) result.unconvertedBytes = size - loop.done;
    if (sink) {
      result.linesLeftOut = sink->LinesLeftOut();
      result.noPosition = sink->WritesPoints() && result.lines > 0 && hooks.Positioned() == 0;
      result.placed = placer != nullptr;
    }
  }
  Call(progress.hide);
  return result;
}

}  // namespace orvane
