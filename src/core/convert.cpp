#include "core/convert.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "core/file.h"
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
  return outFileName.empty() || outFileName == "-" || NamesStandardOutput(outFileName);
}

std::string DefaultOutputName(const std::string& input) {
  return OutputStem(input) + ".out";
}

std::string DescribeResult(const RunResult& r, const std::string& in, const std::string& out) {
  const std::string kept = " The file was left as it was.";
  switch (r.status) {
    case RunStatus::kComplete: {
      std::string text = "Done: " + std::to_string(r.lines) + (r.lines == 1 ? " line" : " lines") +
                         " written to " + out + ".";
      if (r.unconvertedBytes > 0)
        text += " The last " + std::to_string(r.unconvertedBytes) +
                " bytes of the log were not converted: its data ends before the end of the file.";
      if (r.linesLeftOut > 0)
        text += " " + std::to_string(r.linesLeftOut) +
                (r.linesLeftOut == 1 ? " line was" : " lines were") +
                " left out: they came before the first GPS fix, and the format holds points only.";
      if (r.noPosition) text += " No line had a GPS position: the layer holds no point.";
      return text;
    }
    case RunStatus::kCancelled:
      return "Stopped: " + out + " was left as it was.";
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
      return "Cannot read the input file " + in + ": " + r.reason + ". The output file " + out +
             " was left as it was.";
    case RunStatus::kNoResources:
    case RunStatus::kFailed:
      return "Cannot convert into " + out + ": " + r.reason + "." + kept;
  }
  return {};
}

DataConvert::DataConvert(std::shared_ptr<Product> product, std::string outFileName,
                         RunSettings settings)
    : product_(std::move(product)), outFileName_(std::move(outFileName)), settings_(settings) {
  if (!product_) return;
  selection_ = product_->CurrentSelection();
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

// The latest position with a fix. It looks at every GPS message as it is read, not only at the
// one current when a line goes out: a fix followed by a message without one (the receiver lost
// the sky for a moment) is still the position of the next line.
class PositionTracker {
 public:
  void See(const TGPS& gps) {
    if (gps.Generation() == generation_) return;
    generation_ = gps.Generation();
    if (!gps.HasPositionFix()) return;
    where_.valid = true;
    where_.longitude = gps.position2.longitude.decimalDegrees;
    where_.latitude = gps.position2.latitude.decimalDegrees;
    where_.hasAltitude = (gps.message[129] >> 5) == 7;  // a 3D fix
    where_.altitude = gps.position2.height1 / 100.0;    // centimetres
  }
  const Position& Current() const { return where_; }

 private:
  uint64_t generation_ = ~uint64_t{0};
  Position where_;
};

// Splits the lines of one FormatRecord text by the value ends the reader recorded and hands
// each line's values, in column order, to the writer.
class RowFeeder {
 public:
  RowFeeder(std::span<const Column> columns, const Selection& selection)
      : columns_(columns), source_(columns.size()), values_(columns.size()) {
    // How many values each type in output order writes on a full line.
    for (int32_t w = 0; w < selection.walkCount; ++w) {
      const int type = selection.walk[static_cast<size_t>(w)];
      size_t count = 0;
      for (const Column& c : columns)
        if (c.type == type) ++count;
      perType_.push_back(count);
    }
  }

  // Returns false when the writer fails; adds the lines written to `lines`.
  bool Feed(const std::string& text, const Product::LineMarks& marks, RowSink& sink,
            const Position& where, int64_t& lines) {
    const std::string_view all(text);
    const size_t types = perType_.size();
    uint32_t lineStart = 0;
    for (size_t l = 0; l < marks.lineEnds.size(); ++l) {
      const uint32_t lineEnd = marks.lineEnds[l];
      size_t base = 0;
      for (size_t w = 0; w < types; ++w) {
        const size_t mark = l * types + w;
        const size_t first = mark < marks.typeStarts.size() ? marks.typeStarts[mark] : 0;
        size_t last = mark + 1 < marks.typeStarts.size() && w + 1 < types
                          ? marks.typeStarts[mark + 1]
                          : first;
        if (w + 1 == types || mark + 1 >= marks.typeStarts.size()) {
          // The last type's values run to the line's end.
          last = first;
          while (last < marks.valueEnds.size() && marks.valueEnds[last] <= lineEnd) ++last;
        }
        // A type the reader left out of this line gives empty values, never the next type's.
        for (size_t i = 0; i < perType_[w]; ++i) {
          const size_t v = first + i;
          if (v < last) {
            const uint32_t start = v == 0 ? 0 : marks.valueEnds[v - 1] + 1;
            source_[base + i] = all.substr(std::max(start, lineStart),
                                           marks.valueEnds[v] - std::max(start, lineStart));
          } else {
            source_[base + i] = {};
          }
        }
        base += perType_[w];
      }
      for (size_t c = 0; c < columns_.size(); ++c)
        values_[c] = source_[static_cast<size_t>(columns_[c].source)];
      if (!sink.Write(values_, where)) return false;
      ++lines;
      if (where.valid) ++positioned_;
      lineStart = lineEnd + 1;
    }
    return true;
  }

  // Lines fed with a position.
  int64_t Positioned() const { return positioned_; }

 private:
  int64_t positioned_ = 0;
  std::span<const Column> columns_;
  std::vector<size_t> perType_;
  std::vector<std::string_view> source_;
  std::vector<std::string_view> values_;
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
  bool outputIsInput = toStdout && NamesStandardOutput(product.InputFileName());
  if (!toStdout) {
    const TargetRules rules{.companions = settings_.sink ? settings_.sink->Companions()
                                                         : std::span<const std::string_view>()};
    for (const std::string& file : TargetFiles(outFileName_, rules))
      outputIsInput = outputIsInput || SameFile(product.InputFileName(), file);
  }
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
  // Closed, unpinned and unmarked on every way out, exceptions included.
  struct Closer {
    Product& p;
    ~Closer() {
      p.Close();
      p.UnpinSelection();
      p.KeepLineMarks(false);
    }
  } closer{product};

  // Fields in an order of the user's own go out through the column writer even as text: the
  // reader writes them in table order.
  const std::vector<Column> columns = OutputColumns(product, selection_);
  std::shared_ptr<RowSink> sink = settings_.sink;
  if (!sink && !InSourceOrder(columns)) sink = MakeTextSink();

  const int64_t size = product.InputSize();
  int64_t total = size;
  int64_t done = 0;
  int shown = -1;
  auto update = [&] {
    int percent = ProgressPercent(done, total);
    if (percent != shown) {
      shown = percent;
      if (progress.update) progress.update(percent);
    }
  };
  Call(progress.show);
  update();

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
    created = sink->Open(toStdout ? std::string("-") : outFileName_, columns, options);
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

  product.PinSelection(selection_);
  // A marked run splits values at the delimiter's places, which no number, GPS text or series
  // value ever holds; the writer puts its own between them.
  product.UseDelimiter(sink ? ',' : settings_.delimiter);
  product.KeepLineMarks(sink != nullptr);
  RowFeeder feeder(columns, selection_);
  PositionTracker tracker;

  bool ok = true;
  int64_t titleLines = 0;
  if (settings_.titles && !sink)
    ok = WriteText(out, product.FieldTitles(), settings_.crlf, titleLines);

  int64_t lines = 0;
  bool cancelled = false;
  while (ok && done <= total) {
    if (StopRequested()) {
      cancelled = true;
      break;
    }
    int32_t n = product.ReadRecord();
    done += n;
    if (n <= 0) break;
    int32_t kind = product.ParseRecord();
    // Every record may have brought a GPS message, whether or not it writes a line.
    if (sink) tracker.See(product.Gps());
    if (kind == kDataLine) {
      const std::string& text = product.FormatRecord();
      ok = sink ? feeder.Feed(text, product.Marks(), *sink, tracker.Current(), lines)
                : WriteText(out, text, settings_.crlf, lines);
    } else if (kind == kExtent) {
      int32_t e = product.DataExtent();
      if (e > 0) total = e;
    }
    update();
  }
  // A write that gave up because a stop came while the output took no data is a stop.
  if (!ok && StopRequested()) cancelled = true;
  auto abort = [&] { sink ? sink->Abort() : out.Abort(); };
  auto error = [&] { return sink ? sink->Error() : out.Error(); };

  result.doneBytes = done;
  result.totalBytes = total;
  result.lines = lines;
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
    if (done < size) result.unconvertedBytes = size - done;
    if (sink) {
      result.linesLeftOut = sink->LinesLeftOut();
      result.noPosition = sink->WritesPoints() && lines > 0 && feeder.Positioned() == 0;
    }
  }
  Call(progress.hide);
  return result;
}

}  // namespace orvane
