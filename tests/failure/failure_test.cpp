// How orvane fails: unreadable inputs, outputs it may not write, a full disk, interruption.
// In every case the previous output stays as it was and no temporary file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/convert.h"
#include "support/interrupt.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"

extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string err;
};

using testing::kAsNobody;

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

class Failure : public ::testing::Test {
 protected:
  void SetUp() override {
    // Others may traverse the folder, for the runs as an unprivileged user.
    fs::permissions(dir.Root(), fs::perms::all);
  }
  // `prefix` runs before the command in the same shell (a limit, a preload...).
  Outcome Run(const std::string& args, const std::string& prefix = "") {
    return RunProgram(std::string(testing::OrvaneProgram()), args, prefix);
  }
  // The same as an unprivileged user, through a copy of the program that user can reach: the
  // build may sit in a folder only its owner may enter (a 0700 home, a private mktemp folder).
  Outcome RunAsNobody(const std::string& args, const std::string& limits = "") {
    return RunProgram(nobodyBin_, args, testing::AsNobody(dir.Root()) + limits);
  }
  // True when runs as an unprivileged user are possible here: as root, with the test folder
  // reachable by that user (checked by that user, not assumed).
  bool CanBecomeNobody() {
    if (nobodyBin_.empty())
      nobodyBin_ = testing::ProgramForNobody(dir.Root(), testing::OrvaneProgram());
    return !nobodyBin_.empty();
  }
  Outcome RunProgram(const std::string& bin, const std::string& args, const std::string& prefix) {
    std::string cmd = prefix + ShellQuote(bin) + " " + args + " >/dev/null 2>" +
                      ShellQuote(dir.Path("stderr")) + " </dev/null";
    int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.err = ReadFile(dir.Path("stderr"));
    return o;
  }
  std::string Log(const std::string& name, const char* format = "vta", int size = 6000) {
    std::string path = dir.Path(name);
    std::string cmd = std::string(testing::SynthProgram()) + " " + format + " --size " +
                      std::to_string(size) + " --seed 3 -o " + ShellQuote(path);
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    ::chmod(path.c_str(), 0644);
    return path;
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir.Root()))
      if (e.path().extension() == ".part") found.push_back(e.path().string());
    return found;
  }
  TempDir dir;
  std::string nobodyBin_;
};

constexpr const char* kNoNobody =
    "needs root, and a test folder an unprivileged user can reach (TMPDIR open to others)";

TEST_F(Failure, UnreadableInputIsAFileErrorAndCreatesNothing) {
  if (!CanBecomeNobody()) GTEST_SKIP() << kNoNobody;
  auto log = Log("walk.vta");
  ::chmod(log.c_str(), 0200);
  Outcome o = RunAsNobody("convert " + ShellQuote(log));
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "orvane: cannot read input '" + log + "': Permission denied\n");
  EXPECT_FALSE(fs::exists(dir.Path("walk.out")));
  EXPECT_EQ(RunAsNobody("types " + ShellQuote(log)).status, 4);
}

// A failing card or share: reads of the log fail part way, or at once. Neither may pass for the
// end of the log, nor for a file of another kind.
TEST_F(Failure, ReadErrorsFailTheRunAndKeepThePreviousOutput) {
  auto log = Log("walk.vta", "vta", 20000);
  std::string out = dir.Path("walk.csv");
  struct Case {
    long long failAt;
    std::string says;
  } cases[] = {
      {10000, "orvane: Cannot read the input file '" + log +
                  "': Input/output error. The output file '" + out + "' was left as it was.\n"},
      {0, "orvane: cannot read input '" + log + "': Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    std::ofstream(out) << "previous\n";
    std::string preload = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                          ShellQuote(testing::ReadFaultLibrary()) +
                          " ORVANE_FAIL_READ_NAME=walk.vta " +
                          "ORVANE_FAIL_READ_AT=" + std::to_string(c.failAt) + " ";
    Outcome o = Run("convert -q " + ShellQuote(log) + " -o " + ShellQuote(out), preload);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.err, c.says);
    EXPECT_TRUE(ReadFile(out) == "previous\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(Failure, ReadOnlyOutputFolderIsReportedAndLeftEmpty) {
  auto log = Log("walk.vta");
  fs::create_directory(dir.Path("ro"));
  ::chmod(dir.Path("ro").c_str(), 0555);
  // Root writes anywhere; the check holds for an ordinary user.
  if (RunningAsRoot() && !CanBecomeNobody()) GTEST_SKIP() << kNoNobody;
  for (std::string out : {dir.Path("ro/out.csv"), dir.Path("ro")}) {
    SCOPED_TRACE(out);
    const std::string args = "convert " + ShellQuote(log) + " -o " + ShellQuote(out);
    Outcome o = RunningAsRoot() ? RunAsNobody(args) : Run(args);
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find(out), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(dir.Path("ro")));
  }
}

TEST_F(Failure, FullDiskKeepsThePreviousOutput) {
  auto log = Log("walk.vta", "vta", 20000);  // several megabytes of text
  std::string out = dir.Path("walk.csv");
  // The file size limit makes writes fail as on a full disk, whether the shell left SIGXFSZ to
  // kill the process or ignored it.
  for (std::string limit : {"trap '' XFSZ; prlimit --fsize=32768 ", "prlimit --fsize=32768 "}) {
    SCOPED_TRACE(limit);
    std::ofstream(out) << "previous\n";
    Outcome o = Run("convert " + ShellQuote(log) + " -o " + ShellQuote(out), limit);
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find("orvane: Cannot write the output file '" + out +
                         "': File too large. The file was left as it was.\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(ReadFile(out), "previous\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root()), {}), 3);  // log, output, stderr
  }
}

// Where the text goes for each kind of output path, and what must never happen to it.
TEST_F(Failure, OutputTargets) {
  auto log = Log("walk.vta");
  ASSERT_EQ(
      Run("convert " + ShellQuote(log) + " -o " + ShellQuote(dir.Path("expected.csv"))).status, 0);
  const std::string expected = ReadFile(dir.Path("expected.csv"));

  // A dangling link gets its file created; the link stays a link.
  fs::create_symlink("made/by/link.csv", dir.Path("dangling.csv"));
  fs::create_directories(dir.Path("made/by"));
  EXPECT_EQ(
      Run("convert " + ShellQuote(log) + " -o " + ShellQuote(dir.Path("dangling.csv"))).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.Path("dangling.csv")));
  EXPECT_EQ(ReadFile(dir.Path("made/by/link.csv")), expected);

  // A name at the file-name limit works: the temporary file's name never grows from it.
  std::string longName = dir.Path(std::string(251, 'n') + ".csv");
  EXPECT_EQ(Run("convert " + ShellQuote(log) + " -o " + ShellQuote(longName)).status, 0);
  EXPECT_EQ(ReadFile(longName), expected);

  // /dev/stdout is written like "-": the file the shell opened keeps its identity and gets the
  // text, instead of being replaced by a new file it no longer writes to.
  std::string shellOut = dir.Path("shell.csv");
  std::ofstream(shellOut) << "";
  struct stat before {};
  ::stat(shellOut.c_str(), &before);
  std::string cmd = std::string(testing::OrvaneProgram()) + " convert " + ShellQuote(log) +
                    " -o /dev/stdout >>" + ShellQuote(shellOut);
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  struct stat after {};
  ::stat(shellOut.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(shellOut), expected);

  // Standard output that is the log itself is refused before anything is written.
  const std::string logBytes = ReadFile(log);
  for (std::string out : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(out);
    cmd = std::string(testing::OrvaneProgram()) + " convert " + ShellQuote(log) + " -o " + out +
          " >>" + ShellQuote(log) + " 2>/dev/null";
    int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 4);
    EXPECT_EQ(ReadFile(log), logBytes);
  }

  // A file the user may not write is refused, though the folder would allow replacing it.
  if (CanBecomeNobody()) {
    std::string ro = dir.Path("readonly.csv");
    std::ofstream(ro) << "previous\n";
    ::chmod(ro.c_str(), 0444);
    Outcome o = RunAsNobody("convert " + ShellQuote(log) + " -o " + ShellQuote(ro));
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.err, "orvane: Cannot create the output file '" + ro + "': Permission denied.\n");
    EXPECT_EQ(ReadFile(ro), "previous\n");
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// When threads cannot start, the inputs are converted by fewer workers, all of them.
TEST_F(Failure, NoThreadsToSpareStillConvertsEveryInput) {
  if (!CanBecomeNobody()) GTEST_SKIP() << kNoNobody;
  // The limit counts every process of the user; this one is the first, so no thread can start.
  // A leak check at exit needs a thread of its own, which the limit forbids.
  const std::string oneProcess = "env ASAN_OPTIONS=detect_leaks=0 prlimit --nproc=1 ";
  if (std::system(
          (std::string(kAsNobody) + oneProcess + "sh -c 'true & wait' 2>/dev/null").c_str()) == 0) {
    GTEST_SKIP() << "the process limit does not stop an unprivileged user's threads here";
  }
  auto a = Log("a.vta");
  auto b = Log("b.vta");
  Outcome o = RunAsNobody("convert -q -j 2 " + ShellQuote(a) + " " + ShellQuote(b), oneProcess);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(dir.Path("a.out")));
  EXPECT_TRUE(fs::exists(dir.Path("b.out")));
}

TEST_F(Failure, OutputOnADeviceIsWrittenInPlace) {
  // Renaming the finished text over a device would replace the device with a file. A null
  // device of the test's own, so a fault cannot harm the system's.
  auto log = Log("walk.vta");
  std::string null = dir.Path("null");
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    Outcome o = Run("convert " + ShellQuote(log) + " -o " + ShellQuote(null));
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat st {};
    ASSERT_EQ(::stat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  // Through a symbolic link the file it names gets the text; the link stays a link.
  std::ofstream(dir.Path("real.csv")) << "previous\n";
  fs::create_symlink(dir.Path("real.csv"), dir.Path("link.csv"));
  EXPECT_EQ(Run("convert " + ShellQuote(log) + " -o " + ShellQuote(dir.Path("link.csv"))).status,
            0);
  EXPECT_TRUE(fs::is_symlink(dir.Path("link.csv")));
  EXPECT_NE(ReadFile(dir.Path("real.csv")), "previous\n");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// True once the process holds open a file in `folder` other than those in `known` (the unnamed
// temporary output shows there as "folder/#123 (deleted)").
bool HoldsNewFileIn(pid_t pid, const fs::path& folder, const std::vector<std::string>& known) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec || target.rfind(folder.string() + "/", 0) != 0) continue;
    if (std::find(known.begin(), known.end(), target) == known.end()) return true;
  }
  return false;
}

using testing::BlocksInterrupts;

// A log that takes long to convert: a few records, then gigabytes of zeros that the reader
// scans for a record start. Sparse, so it costs no disk space.
std::string SlowLog(TempDir& dir, const std::string& synth) {
  std::string path = dir.Path("long.vta");
  std::string cmd = synth + " vta --size 3000 --seed 1 -o " + ShellQuote(path);
  if (std::system(cmd.c_str()) != 0) return "";
  fs::resize_file(path, 64ull << 30);
  return path;
}

// Starts orvane with default signal handling (whatever the test runner ignores) and its standard
// error in `errPath`.
pid_t Spawn(std::vector<std::string> args, const std::string& errPath) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), testing::OrvaneProgram());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, testing::OrvaneProgram(), &files, &attr, argv.data(), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// The raw wait status, or -1 when the process had to be killed after 30 s.
int WaitFor(pid_t pid) {
  using namespace std::chrono;
  int raw = 0;
  auto deadline = steady_clock::now() + seconds(30);
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return raw;
}

TEST_F(Failure, InterruptStopsTheRunAndKeepsThePreviousOutput) {
  std::string log = SlowLog(dir, testing::SynthProgram());
  ASSERT_FALSE(log.empty());
  std::string out = dir.Path("long.csv");
  const std::string err = dir.Path("stderr");
  // SIGKILL cannot be caught: the unnamed temporary file vanishes with the process all the same.
  for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    std::ofstream(out) << "previous\n";
    pid_t pid = Spawn({"convert", log, "-o", out, "-q"}, err);
    ASSERT_GT(pid, 0);

    // The run is under way once it holds its output open.
    using namespace std::chrono;
    auto deadline = steady_clock::now() + seconds(30);
    while (!HoldsNewFileIn(pid, dir.Root(), {log, err}) && steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(5));
    ASSERT_TRUE(HoldsNewFileIn(pid, dir.Root(), {log, err})) << "the run never started";
    ::kill(pid, sig);

    int raw = WaitFor(pid);
    ASSERT_NE(raw, -1) << "the run did not stop";
    if (sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(raw));
    } else {
      ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw);
      EXPECT_EQ(WEXITSTATUS(raw), 128 + sig);
      EXPECT_NE(ReadFile(err).find("stopped by"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(out), "previous\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root()), {}), 3);  // log, output, stderr
  }
}

// An output that takes no data, a FIFO nobody opens or one whose reader stalls, must not keep an
// interrupt from stopping the run.
TEST_F(Failure, InterruptReachesARunBlockedOnItsOutput) {
  auto log = Log("walk.vta", "vta", 20000);  // megabytes of text, far more than a pipe holds
  std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader that never reads" : "no reader");
    int held = reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    pid_t pid = Spawn({"convert", log, "-o", fifo, "-q"}, dir.Path("stderr"));
    ASSERT_GT(pid, 0);
    using namespace std::chrono;
    auto deadline = steady_clock::now() + seconds(30);
    // With a reader the run opens the FIFO and soon fills it; without one it waits to open it.
    auto waiting = [&] {
      return BlocksInterrupts(pid) &&
             (!reader || HoldsNewFileIn(pid, dir.Root(), {log, dir.Path("stderr")}));
    };
    while (!waiting() && steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(5));
    ::kill(pid, SIGINT);
    int raw = WaitFor(pid);
    if (held >= 0) ::close(held);
    ASSERT_NE(raw, -1) << "the run did not stop";
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130) << ReadFile(dir.Path("stderr"));
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A stand-in reader that takes the log in large slices, so a run over gigabytes of a sparse
// file takes seconds. A slice whose first byte is not zero gives a line with its offset.
class SliceReader : public Product {
 public:
  explicit SliceReader(const std::string& path) : Product(path) {
    static constexpr FieldSpec kFields[] = {{.name = "Offset", .kind = FieldKind::kInteger}};
    static constexpr TypeSpec kTypes[] = {{"Slice", kFields}};
    FillTypes(kTypes);
  }
  int32_t ReadRecord() override {
    offset_ += last_;
    last_ = static_cast<int64_t>(fileHandle.Read(slice_.data(), slice_.size()));
    return static_cast<int32_t>(last_);
  }
  int32_t ParseRecord() override { return slice_[0] != 0 ? kDataLine : kStateOnly; }

 protected:
  void WriteValues(TextValues& out, int) override { out.Integer(0, offset_); }
  void WriteValues(CellValues& out, int) override { out.Integer(0, offset_); }

 private:
  std::vector<uint8_t> slice_ = std::vector<uint8_t>(1 << 20);
  int64_t offset_ = 0;
  int64_t last_ = 0;
};

TEST(LargeLogs, ConvertPast4GiBWithProgressToTheEnd) {
  TempDir dir;
  const int64_t slice = 1 << 20;
  const int64_t size = (4ll << 30) + 5 * slice + 123;  // past 2^31 and 2^32
  std::string path = dir.Path("huge.log");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int64_t at :
         {int64_t{0}, int64_t{(2ll << 30) + slice}, int64_t{(4ll << 30) + 4 * slice}}) {
      std::fseek(f, static_cast<long>(at), SEEK_SET);
      std::fputc('x', f);
    }
    std::fclose(f);
    fs::resize_file(path, static_cast<uintmax_t>(size));
  }
  auto reader = std::make_shared<SliceReader>(path);
  DataConvert run(reader, dir.Path("huge.out"), RunSettings{}, WholeTable(*reader));
  std::vector<int> percents;
  RunProgress progress;
  progress.update = [&](int p) { percents.push_back(p); };
  RunResult r = run.Run(progress);

  EXPECT_EQ(r.status, RunStatus::kComplete);
  EXPECT_EQ(r.totalBytes, size);
  EXPECT_EQ(r.doneBytes, size);
  EXPECT_EQ(ReadFile(dir.Path("huge.out")), "Offset\r\n0\r\n2148532224\r\n4299161600\r\n");
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GE(percents.size(), 90u);  // every whole percentage passes by, none is skipped for long
}

}  // namespace
}  // namespace orvane
