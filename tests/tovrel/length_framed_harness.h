// Drives a length-framed reader over a log built in the test: record by record, or through a
// whole conversion run. Shared by the Tovrel and Pernix suites.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/product.h"
#include "logbuild/lengthframed.h"
#include "support/temp_dir.h"

namespace orvane::testing {

using Factory = std::unique_ptr<Product> (*)(const std::string&);

// One selected type: every field, or only the listed ones.
struct Pick {
  int type;
  std::vector<int> fields;
  bool all = true;
};
inline Pick All(int type) {
  return {type, {}, true};
}
inline Pick Only(int type, std::vector<int> fields) {
  return {type, std::move(fields), false};
}

inline Selection Select(const Product& p, const std::vector<Pick>& picks) {
  Selection s = Selection::Nothing(p.TypeCount());
  int position = 0;
  for (const Pick& pick : picks) {
    s.Select(pick.type, position++);
    s.CheckFields(pick.type, p.FieldCount(pick.type), pick.all);
    for (int f : pick.fields) s.Check(pick.type, f);
  }
  return s;
}

struct Converted {
  RunResult result;
  std::string text;
};

struct ConvertOptions {
  RunSettings settings{.delimiter = ',', .titles = true, .crlf = false};
  size_t blockSize = 0;  // 0: the file layer's default
};

// A whole conversion run of `log`, written to a file in `dir` first.
inline Converted ConvertIn(const TempDir& dir, Factory make, const logbuild::Bytes& log,
                           const std::vector<Pick>& picks, const ConvertOptions& options = {}) {
  std::string in = dir.Write("survey.log", log);
  std::shared_ptr<Product> product = make(in);
  if (options.blockSize) product->SetReadBufferSize(options.blockSize);
  std::string out = dir.Path("survey.out");
  Converted c;
  c.result = DataConvert(product, out, options.settings, Select(*product, picks)).Run();
  c.text = ReadFile(out);
  return c;
}

inline Converted Convert(Factory make, const logbuild::Bytes& log, const std::vector<Pick>& picks,
                         const ConvertOptions& options = {}) {
  TempDir dir;
  return ConvertIn(dir, make, log, picks, options);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

inline std::vector<std::string> Split(const std::string& line, char delimiter = ',') {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t d; (d = line.find(delimiter, start)) != std::string::npos; start = d + 1) {
    parts.push_back(line.substr(start, d - start));
  }
  parts.push_back(line.substr(start));
  return parts;
}

inline std::string Repeat(const std::string& text, int n, char delimiter = ',') {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? std::string(1, delimiter) : "") + text;
  return s;
}

// A reader opened on `log`, to be driven record by record.
class RecordDriver {
 public:
  RecordDriver(Factory make, const logbuild::Bytes& log, size_t blockSize = 0)
      : product_(make(dir_.Write("survey.log", log))) {
    if (blockSize) product_->SetReadBufferSize(blockSize);
    EXPECT_TRUE(product_->Open());
  }
  ~RecordDriver() { product_->Close(); }

  Product& product() { return *product_; }
  // What Line writes: nothing until a test selects.
  void Select(const std::vector<Pick>& picks) { selection_ = testing::Select(*product_, picks); }

  // Every record to the end of the stream: the byte count and kind of each.
  std::vector<std::pair<int32_t, int32_t>> ReadAll() {
    std::vector<std::pair<int32_t, int32_t>> records;
    while (int32_t n = product_->ReadRecord()) records.emplace_back(n, product_->ParseRecord());
    return records;
  }
  // Reads and parses one record; returns its kind, or -1 at the end of the stream.
  int32_t Next() { return product_->ReadRecord() ? product_->ParseRecord() : -1; }
  // The data line for the current state, without its line feed.
  std::string Line() {
    std::string l = product_->LinesFor(selection_);
    l.pop_back();
    return l;
  }

 private:
  TempDir dir_;
  std::unique_ptr<Product> product_;
  Selection selection_;
};

// What a run must give for every prefix of a log: the titles and one line per whole data record,
// whether the reads come a byte at a time or in large blocks.
inline void ExpectEveryCutConverts(Factory make, const logbuild::LengthFramedLog& full,
                                   const std::vector<Pick>& picks,
                                   const std::vector<bool>& recordIsData) {
  const std::vector<std::string> fullLines = Lines(Convert(make, full.bytes(), picks).text);
  const std::vector<size_t>& ends = full.recordEnds();
  TempDir dir;
  ASSERT_EQ(ends.size(), recordIsData.size());
  for (size_t k = 0; k <= full.size(); ++k) {
    size_t dataLines = 0;
    for (size_t r = 0; r < ends.size() && ends[r] <= k; ++r) dataLines += recordIsData[r];
    const logbuild::Bytes cut(full.bytes().begin(),
                              full.bytes().begin() + static_cast<std::ptrdiff_t>(k));
    for (size_t block : {size_t{1}, size_t{0}}) {
      SCOPED_TRACE("cut at " + std::to_string(k) + ", block " + std::to_string(block));
      Converted c = ConvertIn(dir, make, cut, picks, {.blockSize = block});
      ASSERT_EQ(c.result.status, RunStatus::kComplete);
      const std::vector<std::string> expected(
          fullLines.begin(), fullLines.begin() + static_cast<std::ptrdiff_t>(1 + dataLines));
      ASSERT_EQ(Lines(c.text), expected);
    }
  }
}

// Runs a program and returns its standard output and exit status.
inline std::pair<std::string, int> RunProgram(const std::string& command) {
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {"", -1};
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace orvane::testing
