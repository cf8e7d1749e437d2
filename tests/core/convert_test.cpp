#include "core/convert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core/output_file.h"
#include "fake_product.h"
#include "logbuild/tovrel.h"
#include "readers/registry.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::FakeProduct;
using testing::ReadFile;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts)
    for (uint8_t b : p) all.push_back(b);
  return all;
}

std::shared_ptr<FakeProduct> TextProduct(const std::string& path) {
  return std::make_shared<FakeProduct>(path);
}

// Type "Text" selected with its payload field checked.
Selection TextOnly() {
  Selection s = Selection::Nothing(3);
  s.Select(0, 0);
  s.Check(0, 0);
  return s;
}

struct Recorded {
  std::vector<int> percents;
  int shows = 0, hides = 0;
  RunProgress Progress() {
    return {[this] { ++shows; }, [this](int p) { percents.push_back(p); }, [this] { ++hides; }};
  }
};

class Run : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(Run, WritesTitlesAndLinesWithCrLfVerbatim) {
  auto in = dir.Write("a.log", Join({FakeProduct::Record(1, "50% off,x"), FakeProduct::Record(9),
                                     FakeProduct::Record(1, "b\nc")}));
  auto p = TextProduct(in);
  RunResult r = DataConvert(p, dir.Path("a.out"), {}, TextOnly()).Run();
  EXPECT_EQ(r.status, RunStatus::kComplete);
  // Kind 1 records only change state; kind 9 stands in for a data record.
  EXPECT_EQ(ReadFile(dir.Path("a.out")), "Payload\r\n50% off,x\r\n");
  EXPECT_EQ(r.lines, 1);

  RunSettings lf{.delimiter = '\t', .titles = false, .crlf = false};
  Selection both = TextOnly();
  both.Check(0, 1);
  DataConvert(p, dir.Path("b.out"), lf, both).Run();
  EXPECT_EQ(ReadFile(dir.Path("b.out")), "50% off,x\t9\n");
}

TEST_F(Run, TitlesWithNothingSelectedGiveEmptyLines) {
  auto in = dir.Write("a.log", Join({FakeProduct::Record(9), FakeProduct::Record(9)}));
  auto p = std::make_shared<FakeProduct>(in);
  DataConvert(p, dir.Path("a.out"), {}, Selection::Nothing(p->TypeCount())).Run();
  EXPECT_EQ(ReadFile(dir.Path("a.out")), "\r\n\r\n\r\n");
}

TEST_F(Run, FirstReadEndingTheDataLeavesOnlyTheTitles) {
  auto in = dir.Write("a.log", Bytes{0, 1, 2, 3});
  auto p = TextProduct(in);
  RunResult r = DataConvert(p, dir.Path("a.out"), {}, TextOnly()).Run();
  EXPECT_EQ(r.status, RunStatus::kComplete);
  EXPECT_EQ(ReadFile(dir.Path("a.out")), "Payload\r\n");
  DataConvert(p, dir.Path("b.out"), {.titles = false}, TextOnly()).Run();
  EXPECT_TRUE(std::filesystem::exists(dir.Path("b.out")));
  EXPECT_EQ(ReadFile(dir.Path("b.out")), "");
}

// An extent record may shorten the run (below the records already read: the loop ends after
// it), leave it as it was (equal, or not positive) or lengthen the total (above the size).
TEST_F(Run, ExtentReplacesTheTotalOnlyWhenPositive) {
  struct Case {
    int32_t extent;
    int records;  // records parsed
    int64_t total;
  } cases[] = {{3, 1, 3}, {0, 5, 19}, {-7, 5, 19}, {11, 4, 11}, {19, 5, 19}, {1000, 5, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extent);
    // 6 + 3 + 2 + 2 + 6 bytes = 19.
    auto in = dir.Write("e.log", Join({FakeProduct::Extent(c.extent), FakeProduct::Record(9, "x"),
                                       FakeProduct::Record(9), FakeProduct::Record(9),
                                       FakeProduct::Record(1, "abcd")}));
    auto p = std::make_shared<FakeProduct>(in);
    RunResult r = DataConvert(p, dir.Path("e.out"), {}, Selection::Nothing(p->TypeCount())).Run();
    EXPECT_EQ(p->records(), c.records);
    EXPECT_EQ(r.totalBytes, c.total);
  }
}

TEST_F(Run, ProgressReportsOnlyChangesOfTheWholePercentage) {
  // 200 bytes: a 50-byte record, a record ending one byte short of the end, then a byte that
  // ends the data.
  auto in = dir.Write("p.log", Join({FakeProduct::Record(1, std::string(48, 'a')),
                                     FakeProduct::Record(1, std::string(147, 'b')), Bytes{0}}));
  ASSERT_EQ(std::filesystem::file_size(in), 200u);
  auto p = TextProduct(in);
  Recorded rec;
  DataConvert(p, dir.Path("p.out"), {}, TextOnly()).Run(rec.Progress());
  EXPECT_EQ(rec.percents, (std::vector<int>{0, 25, 99}));
  EXPECT_EQ(rec.shows, 1);
  EXPECT_EQ(rec.hides, 1);
}

TEST_F(Run, EmptyInputShowsFullProgress) {
  auto in = dir.Write("z.log", Bytes{});
  Recorded rec;
  RunResult r = DataConvert(TextProduct(in), dir.Path("z.out"), {}, TextOnly()).Run(rec.Progress());
  EXPECT_EQ(r.status, RunStatus::kComplete);
  EXPECT_EQ(rec.percents, (std::vector<int>{100}));
}

std::unique_ptr<Product> MakeFake(const std::string& path) {
  return std::make_unique<FakeProduct>(path);
}

// What a run leaves in its reader (the last text, AP or fix) must never reach the first lines of
// the next run: each converts on a fresh reader, with the selection of the one handed in.
TEST_F(Run, EveryRunStartsFromAFreshReader) {
  auto in = dir.Write("s.log", Join({FakeProduct::Record(9), FakeProduct::Record(1, "last")}));
  auto p = TextProduct(in);
  p->SetFactory(MakeFake);
  for (const char* out : {"1.out", "2.out"}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(DataConvert(p, dir.Path(out), {}, TextOnly()).Run().status, RunStatus::kComplete);
    EXPECT_EQ(ReadFile(dir.Path(out)), "Payload\r\n\r\n");
  }
  EXPECT_EQ(p->records(), 0);  // the product handed in was never read
}

TEST_F(Run, RunsOfARecognisedLogGiveTheSameBytes) {
  // An access point line, then a multipath record whose values would lead the next run's lines.
  namespace tv = logbuild::tovrel;
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  log.record(tv::kApShort, tv::ApPayload({.channel = 1, .rssi = -60}, false));
  tv::Multipath m{.channel = 6, .channelRssi = -70};
  m.correlation.fill(1024);
  log.record(tv::kMultipathShort, tv::MultipathPayload(m, false));
  auto found = IdentifyLog(dir.Write("walk.tlf", log.bytes()));
  ASSERT_TRUE(found);
  std::shared_ptr<Product> p = std::move(found->product);
  DataConvert(p, dir.Path("1.out"), {}, WholeTable(*p)).Run();
  DataConvert(p, dir.Path("2.out"), {}, WholeTable(*p)).Run();
  EXPECT_EQ(ReadFile(dir.Path("1.out")), ReadFile(dir.Path("2.out")));
}

// Conversions of one recognised log on several threads at once, one of them stopped from yet
// another thread: every finished run gives the same bytes. The thread sanitizer build checks
// that nothing is shared behind the runs' backs.
TEST_F(Run, ConcurrentRunsOfOneProductAgree) {
  namespace tv = logbuild::tovrel;
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  for (int i = 0; i < 2000; ++i)
    log.record(tv::kApShort, tv::ApPayload({.channel = static_cast<uint8_t>(i % 14)}, false));
  auto found = IdentifyLog(dir.Write("busy.tlf", log.bytes()));
  ASSERT_TRUE(found);
  std::shared_ptr<Product> p = std::move(found->product);
  Selection aps = Selection::Nothing(p->TypeCount());
  aps.Select(1, 0);
  aps.CheckFields(1, p->FieldCount(1));

  constexpr int kRuns = 4;
  std::vector<std::unique_ptr<DataConvert>> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(
        std::make_unique<DataConvert>(p, dir.Path(std::to_string(i) + ".out"), RunSettings{}, aps));
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i)
    threads.emplace_back(
        [&, i] { results[static_cast<size_t>(i)] = runs[static_cast<size_t>(i)]->Run(); });
  std::thread stopper([&] { runs.back()->RequestStop(); });
  stopper.join();
  for (auto& t : threads) t.join();

  for (int i = 0; i + 1 < kRuns; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[static_cast<size_t>(i)].status, RunStatus::kComplete);
    EXPECT_EQ(results[static_cast<size_t>(i)].lines, 2000);
    EXPECT_TRUE(ReadFile(dir.Path(std::to_string(i) + ".out")) == ReadFile(dir.Path("0.out")));
  }
  RunStatus last = results.back().status;
  EXPECT_TRUE(last == RunStatus::kComplete || last == RunStatus::kCancelled);
}

// A reader whose memory runs out part way through the log.
class GreedyProduct : public FakeProduct {
 public:
  using FakeProduct::FakeProduct;
  int32_t ReadRecord() override {
    if (records() > 0) throw std::bad_alloc();
    return FakeProduct::ReadRecord();
  }
};

TEST_F(Run, MemoryRunningOutFailsTheRunAndKeepsTheTarget) {
  auto in = dir.Write("m.log", Join({FakeProduct::Record(9), FakeProduct::Record(9)}));
  auto out = dir.Write("m.out", std::string("previous"));
  auto p = std::make_shared<GreedyProduct>(in);
  Selection text = Selection::Nothing(p->TypeCount());
  text.Select(0, 0);
  Recorded rec;
  RunResult r = DataConvert(p, out, {}, text).Run(rec.Progress());
  EXPECT_EQ(r.status, RunStatus::kNoResources);
  EXPECT_EQ(r.reason, "out of memory");
  EXPECT_EQ(rec.hides, 1);
  EXPECT_EQ(ReadFile(out), "previous");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 2);
  // The reader is usable again: closed by the failed run.
  EXPECT_EQ(DataConvert(p, out, {}, Selection::Nothing(p->TypeCount())).Run().status,
            RunStatus::kNoResources);
}

// The run converts with the selection as it was handed in: the window edits its own while the
// run goes on.
TEST_F(Run, EditsOfTheSelectionAfterTheStartNeverReachTheRun) {
  auto in = dir.Write("s.log", Join({FakeProduct::Record(1, "kept"), FakeProduct::Record(9)}));
  Selection edited = TextOnly();
  DataConvert run(TextProduct(in), dir.Path("s.out"), {}, edited);
  edited.Deselect(0);
  edited.Select(2, 0);
  edited.CheckFields(2, 2);
  ASSERT_EQ(run.Run().status, RunStatus::kComplete);
  EXPECT_EQ(ReadFile(dir.Path("s.out")), "Payload\r\nkept\r\n");
}

TEST_F(Run, StopRequestLeavesThePreviousOutputUntouched) {
  auto in = dir.Write("c.log", Join({FakeProduct::Record(9), FakeProduct::Record(9)}));
  auto out = dir.Write("c.out", std::string("previous"));
  auto p = TextProduct(in);
  DataConvert run(p, out, {}, TextOnly());
  RunProgress progress;
  progress.update = [&](int) { run.RequestStop(); };
  RunResult r = run.Run(progress);
  EXPECT_EQ(r.status, RunStatus::kCancelled);
  EXPECT_EQ(ReadFile(out), "previous");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 2);
}

TEST_F(Run, RefusesAnOutputThatIsTheInput) {
  auto in = dir.Write("i.log", FakeProduct::Record(9));
  std::filesystem::create_symlink(in, dir.Path("link.out"));
  std::filesystem::create_hard_link(in, dir.Path("hard.out"));
  for (std::string out :
       {in, dir.Path("link.out"), dir.Path("hard.out"), dir.Root().string() + "/./i.log"}) {
    SCOPED_TRACE(out);
    Recorded rec;
    RunResult r = DataConvert(TextProduct(in), out, {}, TextOnly()).Run(rec.Progress());
    EXPECT_EQ(r.status, RunStatus::kOutputIsInput);
    EXPECT_EQ(rec.shows, 0);
    EXPECT_EQ(ReadFile(in), std::string("\x01\x09", 2));
  }
}

TEST_F(Run, OutputThatCannotBeCreatedLeavesNothingBehind) {
  auto in = dir.Write("i.log", FakeProduct::Record(9));
  Recorded rec;
  RunResult r = DataConvert(TextProduct(in), dir.Path("missing/dir/i.out"), {}, TextOnly())
                    .Run(rec.Progress());
  EXPECT_EQ(r.status, RunStatus::kOutputNotCreated);
  EXPECT_EQ(r.reason, "No such file or directory");
  EXPECT_EQ(rec.hides, 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 1);
}

TEST_F(Run, InputThatCannotBeOpenedCreatesNothing) {
  ::mkfifo(dir.Path("fifo").c_str(), 0600);
  for (std::string in : {dir.Path("none.log"), dir.Root().string(), dir.Path("fifo")}) {
    SCOPED_TRACE(in);
    Recorded rec;
    RunResult r =
        DataConvert(TextProduct(in), dir.Path("x.out"), {}, TextOnly()).Run(rec.Progress());
    EXPECT_EQ(r.status, RunStatus::kInputNotOpened);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(rec.shows, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("x.out")));
  }
  EXPECT_EQ(DataConvert(nullptr, dir.Path("x.out"), {}, Selection{}).Run().status,
            RunStatus::kNoProduct);
}

// One text for both front ends: what a failed run left at the output is said as it was, and a
// stream (standard output) is said to be neither kept nor empty.
TEST(DescribeResult, SaysWhatTheOutputHoldsAfterAFailure) {
  const RunResult full{.status = RunStatus::kWriteFailed, .reason = "No space left on device"};
  const std::string cannot = "Cannot write the output file o: No space left on device.";
  struct Case {
    OutputBefore before;
    std::string text;
  } cases[] = {{OutputBefore::kExisted, cannot + " The file was left as it was."},
               {OutputBefore::kNone, cannot + " Nothing was written."},
               {OutputBefore::kStream, cannot}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DescribeResult(full, "i", "o", c.before), c.text);
  }
  RunResult done;
  done.status = RunStatus::kComplete;
  done.lines = 2001;
  done.linesLeftOut = 1;
  EXPECT_EQ(DescribeResult(done, "i", "o"),
            "Done: 2,001 lines written to o. 1 line was left out: it had no GPS position, and the "
            "format holds points only.");
  done.linesLeftOut = 2;
  EXPECT_EQ(RunNotes(done),
            std::vector<std::string>{"2 lines were left out: they had no GPS "
                                     "position, and the format holds points only."});
}

// The text is written where no other process can see or inherit it: a file with no name in the
// target's folder, closed on exec, named only by the commit.
TEST(OutputFileTest, TemporaryIsUnnamedCloseOnExecAndNamedAtCommit) {
  TempDir dir;
  OutputFile out;
  ASSERT_TRUE(out.Create(dir.Path("x.out")));
  ASSERT_TRUE(out.Write("text\n", 5));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Root()));
  int held = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || target.rfind(dir.Root().string() + "/", 0) != 0) continue;
    ++held;
    int fd = std::stoi(e.path().filename().string());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_EQ(held, 1);
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(ReadFile(dir.Path("x.out")), "text\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 1);
}

TEST(DefaultOutput, ReplacesOnlyAThreeCharacterExtension) {
  EXPECT_EQ(DefaultOutputName("/data/walk.vt3"), "/data/walk.out");
  // Without a three-character extension the name is kept whole, in its own folder.
  EXPECT_EQ(DefaultOutputName("walk"), "walk.out");
  EXPECT_EQ(DefaultOutputName("abc"), "abc.out");
  EXPECT_EQ(DefaultOutputName("site/w1"), "site/w1.out");
  EXPECT_EQ(DefaultOutputName("a.b/walk"), "a.b/walk.out");
  EXPECT_EQ(DefaultOutputName("log.tlf2"), "log.tlf2.out");
  EXPECT_EQ(DefaultOutputName("data/.vt3"), "data/.vt3.out");
  EXPECT_EQ(DefaultOutputName("walk.vt3"), "walk.out");
}

// A group of three digits from the right, the sign outside them, and the widest values whole.
TEST(Grouped, PutsACommaBeforeEachThreeDigitsFromTheRight) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {10201471, "10,201,471"},
      {-1234, "-1,234"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(Grouped(n), text) << n;
}

}  // namespace
}  // namespace orvane
