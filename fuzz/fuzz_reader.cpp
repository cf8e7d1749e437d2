#include "fuzz_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rows.h"
#include "core/run_loop.h"
#include "readers/registry.h"
#include "survey/ap_rows.h"

namespace orvane::fuzz {

namespace {

// The log lives in an anonymous in-memory file: the readers open it by path like any log.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) {
    fd_ = ::memfd_create("orvane-fuzz", 0);
    if (fd_ < 0) std::abort();
    size_t off = 0;
    while (off < size) {
      ssize_t n = ::write(fd_, data + off, size - off);
      if (n <= 0) std::abort();
      off += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { ::close(fd_); }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// What the structured outputs rely on, checked on every line: the cells' texts, joined by the
// delimiter, are the text line (a type the reader left out has only absent cells and no text);
// every number is the number its text states.
class CellCheck final : public LineTarget {
 public:
  explicit CellCheck(char delimiter) : delimiter_(delimiter) {}
  bool Line(std::string_view text, std::span<const Cell> cells) override {
    const size_t start = joined_.size();
    for (size_t i = 0; i < cells.size(); ++i) {
      const Cell& c = cells[i];
      if (c.absent) continue;
      if (c.begin > c.end || c.end > text.size()) std::abort();
      const std::string_view value = text.substr(c.begin, c.end - c.begin);
      joined_.append(value);
      joined_.push_back(delimiter_);
      if (c.number == Cell::Number::kReal || c.number == Cell::Number::kInteger) {
        double stated = 0.0;
        const size_t first = value.find_first_not_of(' ');
        if (first == std::string_view::npos) std::abort();
        const char* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data() + first, end, stated);
        if (ec != std::errc() || ptr != end) std::abort();
        if (!(stated == c.real || (std::isnan(stated) && std::isnan(c.real)))) std::abort();
      }
    }
    if (joined_.size() > start) joined_.pop_back();
    joined_.push_back('\n');
    return true;
  }
  std::string Take() { return std::exchange(joined_, {}); }

 private:
  char delimiter_;
  std::string joined_;
};

// Observations must stay within what a record can hold.
// The access-point table is made of them: whatever they say, its rows hold finite numbers.
class ObservationCheck final : public Observer {
 public:
  void Fix(const FixObservation& f) override { table_.Fix(f); }
  void Sighting(const ApSighting& s) override {
    if (s.ssid.size() > 64) std::abort();
    table_.Sighting(s);
  }
  void CheckTable() const {
    survey::ApRow row;
    for (const survey::AccessPoint& ap : table_.AccessPoints()) {
      row.Build(ap);
      if (ap.estimated && !(std::isfinite(ap.latitude) && std::isfinite(ap.longitude) &&
                            std::isfinite(ap.uncertainty)))
        std::abort();
    }
  }
  void Frame(const CapturedFrame& f) override {
    if (f.bytes.size() > 8192) std::abort();
    for (uint8_t b : f.bytes) sum_ += b;  // reads every byte: the sanitizers check the span
  }
  void Marker(const MarkerObservation& m) override {
    // A marker is a byte's decimal text or a VTA unit's text, which the reader keeps to 511.
    if (m.value.empty() || m.value.size() > 511) std::abort();
    for (char c : m.value) sum_ += static_cast<unsigned char>(c);
  }
  void Per(const PerObservation& p) override {
    // A rate is a 16-bit count of 1/256 percent: whatever the bytes, within +-128 %.
    if (!(std::abs(p.percent) <= 128.0) || p.channel < 0 || p.channel > 255) std::abort();
    sum_ += static_cast<unsigned>(p.channel);
  }
  void Sweep(const SpectrumSweep& s) override {
    if (s.levels.size() > 512) std::abort();
    for (double v : s.levels)
      if (!std::isfinite(v)) std::abort();
  }

 private:
  unsigned sum_ = 0;
  survey::ApTable table_;
};

// The run loop's hooks: the text of every due line into the digest and, with cells, the
// cells of the same line checked against it.
class Hooks final : public RecordLoop::Hooks {
 public:
  Hooks(const Selection& selection, int64_t size, CellValues* cells, CellCheck* check)
      : selection_(selection), size_(size), cells_(cells), check_(check) {}

  bool Line(Product& p, const Position&) override {
    const std::string& text = p.LinesFor(selection_);
    Mix(text);
    if (cells_) {
      p.WriteLines(*cells_);
      if (check_->Take() != text) std::abort();
    }
    return true;
  }
  void Progress(int64_t done, int64_t) override {
    if (done > size_) std::abort();  // counted bytes the log does not have
  }
  // Lines are hashed whole by the (uninstrumented) library hash: a byte loop here cost more
  // than the readers themselves under coverage instrumentation.
  void Mix(std::string_view text) {
    digest_ = (digest_ ^ std::hash<std::string_view>{}(text)) * 1099511628211ull;
  }
  uint64_t Digest() const { return digest_; }

 private:
  const Selection& selection_;
  int64_t size_;
  CellValues* cells_;
  CellCheck* check_;
  uint64_t digest_ = 1469598103934665603ull;
};

// One whole run through the run loop users run. Returns a digest of every line. With `cells`,
// every line is also written as cells, with observers listening, and checked.
uint64_t Convert(Product& p, const Selection& selection, size_t blockSize, int64_t size,
                 bool cells) {
  p.SetReadBufferSize(blockSize);
  if (!p.Open()) std::abort();
  const std::vector<Column> columns = OutputColumns(p, selection);
  const std::array<int, kMaxTypes> perType = CellsPerType(columns);
  CellCheck check(p.Delimiter());
  CellValues values(selection, perType, check);
  ObservationCheck observations;
  Hooks hooks(selection, size, cells ? &values : nullptr, &check);
  hooks.Mix(p.TitlesFor(selection));
  RecordLoop loop(p, selection, cells ? &observations : nullptr);
  const RecordLoop::Result r = loop.Run(hooks);
  if (r.done > size || r.failed || r.stopped) std::abort();
  if (cells) observations.CheckTable();
  p.Close();
  return hooks.Digest();
}

}  // namespace

int FuzzReader(const uint8_t* data, size_t size, ProductFactory make) {
  if (size < 2) return 0;
  const uint8_t pick = data[0], order = data[1];
  MemoryFile file(data + 2, size - 2);
  auto reader = [&] {
    std::unique_ptr<Product> p = make(file.Path());
    if (!p) std::abort();
    p->UseDelimiter("\t,; "[order >> 6]);
    return p;
  };
  auto a = reader();
  auto b = reader();
  // Types whose bit is set in `pick` are selected with every field checked, rotated by `order`
  // so that any type may come first.
  Selection selection = Selection::Nothing(a->TypeCount());
  int position = 0;
  const int types = a->TypeCount();
  for (int i = 0; i < types; ++i) {
    int t = (i + order) % types;
    if (!(pick & (1u << (t % 8)))) continue;
    selection.Select(t, position++);
    selection.CheckFields(t, a->FieldCount(t));
  }
  const int64_t logSize = static_cast<int64_t>(size - 2);
  if (Convert(*a, selection, 7, logSize, false) != Convert(*b, selection, 64 * 1024, logSize, true))
    std::abort();
  return 0;
}

int FuzzIdentify(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  auto found = IdentifyLog(file.Path());
  if (found && !found->product) std::abort();
  return 0;
}

}  // namespace orvane::fuzz
