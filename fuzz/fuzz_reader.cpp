#include "fuzz_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/registry.h"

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

// What a structured output relies on, for a text written with its value ends recorded: every
// line end on a line feed, in order, the last at the text's end; every value end on a delimiter
// or a line feed, in order; each line entered once per selected type. A value may itself hold
// a line feed (a network name is copied as the log has it), so line feeds are not counted.
void CheckMarks(const std::string& text, const Product::LineMarks& marks, char delimiter,
                int32_t types) {
  const auto ordered = [&](const std::vector<uint32_t>& ends) {
    for (size_t i = 0; i < ends.size(); ++i)
      if (ends[i] >= text.size() || (i > 0 && ends[i] <= ends[i - 1])) return false;
    return true;
  };
  if (!ordered(marks.lineEnds) || !ordered(marks.valueEnds)) std::abort();
  if (!marks.lineEnds.empty() && marks.lineEnds.back() + 1 != text.size()) std::abort();
  for (uint32_t end : marks.lineEnds)
    if (text[end] != '\n') std::abort();
  for (uint32_t end : marks.valueEnds)
    if (text[end] != delimiter && text[end] != '\n') std::abort();
  if (marks.typeStarts.size() != marks.lineEnds.size() * static_cast<size_t>(types)) std::abort();
  for (uint32_t start : marks.typeStarts)
    if (start > marks.valueEnds.size()) std::abort();
}

// One whole run by hand, so the invariants can be checked record by record. Returns a digest of
// every line. With `marked`, the value ends are recorded as a structured output records them,
// and checked: the text must not change for it.
uint64_t Convert(Product& p, size_t blockSize, int64_t size, bool marked) {
  p.SetReadBufferSize(blockSize);
  if (!p.Open()) std::abort();
  // Pinned as a real run pins it: record kinds that depend on the selection then see exactly
  // what a conversion sees, and the walk does not rebuild the selection for every line.
  const Selection selection = p.CurrentSelection();
  p.PinSelection(selection);
  p.KeepLineMarks(marked);
  uint64_t digest = 1469598103934665603ull;
  // Lines are hashed whole by the (uninstrumented) library hash: a byte loop here cost more than
  // the readers themselves under coverage instrumentation.
  auto mix = [&](const std::string& text) {
    digest = (digest ^ std::hash<std::string_view>{}(text)) * 1099511628211ull;
  };
  mix(p.FieldTitles());
  int64_t done = 0;
  int64_t total = p.InputSize();
  while (done <= total) {
    int32_t n = p.ReadRecord();
    if (n < 0) std::abort();
    done += n;
    if (done > size) std::abort();  // counted bytes the log does not have
    if (n == 0) break;
    int32_t kind = p.ParseRecord();
    if (kind == kDataLine) {
      const std::string& text = p.FormatRecord();
      if (marked) CheckMarks(text, p.Marks(), p.Delimiter(), selection.walkCount);
      mix(text);
    }
    if (kind == kExtent && p.DataExtent() > 0) total = p.DataExtent();
  }
  p.Close();
  p.UnpinSelection();
  p.KeepLineMarks(false);
  return digest;
}

}  // namespace

int FuzzReader(const uint8_t* data, size_t size, ProductFactory make) {
  if (size < 2) return 0;
  const uint8_t pick = data[0], order = data[1];
  MemoryFile file(data + 2, size - 2);
  auto reader = [&] {
    std::unique_ptr<Product> p = make(file.Path());
    if (!p) std::abort();
    // Types whose bit is set in `pick` are selected with every field checked, rotated by
    // `order` so that any type may come first.
    int position = 0;
    const int types = p->TypeCount();
    for (int i = 0; i < types; ++i) {
      int t = (i + order) % types;
      if (!(pick & (1u << (t % 8)))) continue;
      p->MarkTypeSelected(t, position++);
      for (int f = 0; f < p->FieldCount(t); ++f) p->SetFieldChecked(t, f, true);
    }
    p->UseDelimiter("\t,; "[order >> 6]);
    return p;
  };
  auto a = reader();
  auto b = reader();
  const int64_t logSize = static_cast<int64_t>(size - 2);
  if (Convert(*a, 7, logSize, false) != Convert(*b, 64 * 1024, logSize, true)) std::abort();
  return 0;
}

int FuzzIdentify(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  auto found = IdentifyLog(file.Path());
  if (found && !found->product) std::abort();
  return 0;
}

}  // namespace orvane::fuzz
