// Drives an 802.11b reader record by record over a log written by a builder, the way a run
// does, and records what each step produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/product.h"
#include "readers/quastrel/quastrel.h"
#include "readers/vt3/vt3.h"
#include "support/temp_dir.h"

namespace orvane::testing {

inline constexpr size_t kBlockSizes[] = {1, 7, InputFile::kDefaultBufferSize};

// Type index and the fields to check (all of them when empty), in Selected-list order.
struct Pick {
  int type;
  std::vector<int> fields = {};
};

inline Selection Choose(const Product& p, const std::vector<Pick>& picks) {
  Selection s = Selection::Nothing(p.TypeCount());
  int position = 0;
  for (const Pick& pick : picks) {
    s.Select(pick.type, position++);
    if (pick.fields.empty()) s.CheckFields(pick.type, p.FieldCount(pick.type));
    for (int f : pick.fields) s.Check(pick.type, f);
  }
  return s;
}

// One ReadRecord/ParseRecord step: the count, the record framed, the kind and the line.
struct Step {
  int32_t count = 0;
  bool framed = false;  // false when the read returned at the search limit
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  int32_t kind = 0;
  std::string line;  // without its line feed; empty unless kind is 1
};

struct RunLog {
  std::vector<Step> steps;
  int64_t consumed = 0;
  std::string titles;

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Step& s : steps) {
      if (s.kind == 1) out.push_back(s.line);
    }
    return out;
  }
};

// One run over the file with `selection`, as the conversion run drives it.
inline RunLog Drive(vantor::Reader11b& reader, const Selection& selection,
                    size_t block = InputFile::kDefaultBufferSize) {
  RunLog run;
  reader.SetReadBufferSize(block);
  EXPECT_TRUE(reader.Open());
  run.titles = reader.TitlesFor(selection);
  run.titles.pop_back();
  for (;;) {
    Step s;
    s.count = reader.ReadRecord();
    if (s.count <= 0) break;
    run.consumed += s.count;
    s.framed = reader.HasRecord();
    s.type = reader.RecordType();
    s.payload.assign(reader.Payload(), reader.Payload() + reader.PayloadLength());
    s.kind = reader.ParseRecord();
    // A line the selection does not make due is no line, as the run loop decides.
    if (s.kind == kDataLine && !reader.LineDue(selection)) s.kind = kStateOnly;
    if (s.kind == 1) {
      s.line = reader.LinesFor(selection);
      s.line.pop_back();
    }
    run.steps.push_back(std::move(s));
  }
  reader.Close();
  EXPECT_LE(run.consumed, reader.InputSize());
  return run;
}

using ReaderFactory = std::function<std::unique_ptr<vantor::Reader11b>(const std::string&)>;

inline std::unique_ptr<vantor::Reader11b> NewQuastrel(const std::string& path) {
  return std::make_unique<quastrel::Quastrel>(path);
}
inline std::unique_ptr<vantor::Reader11b> NewVT3(const std::string& path) {
  return std::make_unique<vt3::VT3>(path);
}

// Runs a fresh reader over `bytes` at every block size and checks that all agree; returns the
// run at the default block size.
inline RunLog DriveAllBlocks(const ReaderFactory& make, const std::vector<uint8_t>& bytes,
                             const std::vector<Pick>& picks) {
  TempDir dir;
  std::string path = dir.Write("log.bin", bytes);
  RunLog last;
  for (size_t i = 0; i < std::size(kBlockSizes); ++i) {
    auto reader = make(path);
    RunLog run = Drive(*reader, Choose(*reader, picks), kBlockSizes[i]);
    if (i > 0) {
      EXPECT_EQ(run.consumed, last.consumed) << "block size " << kBlockSizes[i];
      EXPECT_EQ(run.steps.size(), last.steps.size()) << "block size " << kBlockSizes[i];
      for (size_t k = 0; k < std::min(run.steps.size(), last.steps.size()); ++k) {
        EXPECT_EQ(run.steps[k].count, last.steps[k].count) << "step " << k;
        EXPECT_EQ(run.steps[k].line, last.steps[k].line) << "step " << k;
      }
    }
    last = std::move(run);
  }
  return last;
}

// Fields of a line split at the delimiter.
inline std::vector<std::string> SplitFields(const std::string& line, char delimiter = ',') {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(delimiter, start);
    out.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

}  // namespace orvane::testing
