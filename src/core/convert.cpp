#include "core/convert.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "core/file.h"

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
  if (input.size() < 4) return ".out";
  return input.substr(0, input.size() - 4) + ".out";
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
    // Nothing of ours throws anything else; should a library, the run still ends as a failure.
    result.status = RunStatus::kNoResources;
    result.reason = std::string("unexpected error: ") + e.what();
  }
  Call(progress.hide);
  return result;
}

RunResult DataConvert::RunOnFreshReader(const RunProgress& progress) {
  RunResult result;
  // A reader of the run's own, in the state of a freshly loaded log: what an earlier run left
  // (the last spectrum, access point or fix) must never reach the first lines of this one.
  Product& product = fresh_ ? *fresh_ : *product_;

  // Standard output asked for by name (/dev/stdout, or the file the shell sent it to) is written
  // like "-": replacing that file by name would leave the shell writing to a deleted one.
  const bool toStdout = WritesToStandardOutput(outFileName_);

  // Refused before anything is opened for writing: creating the output would destroy the log.
  if (toStdout ? NamesStandardOutput(product.InputFileName())
               : SameFile(product.InputFileName(), outFileName_)) {
    result.status = RunStatus::kOutputIsInput;
    result.reason = "the output file is the input file";
    return result;
  }

  if (!product.Open()) {
    result.status = RunStatus::kInputNotOpened;
    result.reason = product.OpenError();
    return result;
  }
  // Closed and unpinned on every way out, exceptions included.
  struct Closer {
    Product& p;
    ~Closer() {
      p.Close();
      p.UnpinSelection();
    }
  } closer{product};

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
  out.WatchStop(&stop_);
  bool created = toStdout ? out.UseStandardOutput() : out.Create(outFileName_);
  if (!created) {
    Call(progress.hide);
    result.status = StopRequested() ? RunStatus::kCancelled : RunStatus::kOutputNotCreated;
    result.reason = out.Error();
    return result;
  }

  product.PinSelection(selection_);
  product.UseDelimiter(settings_.delimiter);
  bool ok = true;
  int64_t titleLines = 0;
  if (settings_.titles) ok = WriteText(out, product.FieldTitles(), settings_.crlf, titleLines);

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
    if (kind == kDataLine) {
      ok = WriteText(out, product.FormatRecord(), settings_.crlf, lines);
    } else if (kind == kExtent) {
      int32_t e = product.DataExtent();
      if (e > 0) total = e;
    }
    update();
  }
  // A write that gave up because a stop came while the output took no data is a stop.
  if (!ok && StopRequested()) cancelled = true;

  result.doneBytes = done;
  result.totalBytes = total;
  result.lines = lines;
  if (cancelled) {
    result.status = RunStatus::kCancelled;
    out.Abort();
  } else if (!ok) {
    result.status = RunStatus::kWriteFailed;
    result.reason = out.Error();
    out.Abort();
  } else if (!product.ReadError().empty()) {
    // The data ended because the input failed, not because the log did.
    result.status = RunStatus::kReadFailed;
    result.reason = product.ReadError();
    out.Abort();
  } else if (!out.Commit()) {
    result.status = StopRequested() ? RunStatus::kCancelled : RunStatus::kWriteFailed;
    result.reason = out.Error();
  } else {
    result.status = RunStatus::kComplete;
    if (done < size) result.unconvertedBytes = size - done;
  }
  Call(progress.hide);
  return result;
}

}  // namespace orvane
