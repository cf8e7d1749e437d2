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
#include "support/temp_dir.h"

extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

constexpr const char* kNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

bool CanBecomeNobody() {
  return RunningAsRoot() && std::system((std::string(kNobody) + "true").c_str()) == 0;
}

class Failure : public ::testing::Test {
 protected:
  void SetUp() override {
    // Others may traverse the folder, for the runs as an unprivileged user.
    fs::permissions(dir.Root(), fs::perms::all);
  }
  // `prefix` runs before the command in the same shell (ulimit, a user switch...).
  Outcome Run(const std::string& args, const std::string& prefix = "") {
    std::string cmd = prefix + std::string(ORVANE_BIN) + " " + args + " >/dev/null 2>" +
                      Quote(dir.Path("stderr")) + " </dev/null";
    int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.err = ReadFile(dir.Path("stderr"));
    return o;
  }
  std::string Log(const std::string& name, const char* format = "vta", int size = 6000) {
    std::string path = dir.Path(name);
    std::string cmd = std::string(ORVANE_SYNTH) + " " + format + " --size " + std::to_string(size) +
                      " --seed 3 -o " + Quote(path);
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
};

TEST_F(Failure, UnreadableInputIsNotALogAndCreatesNothing) {
  if (!CanBecomeNobody()) GTEST_SKIP() << "needs root to run as an unprivileged user";
  auto log = Log("walk.vta");
  ::chmod(log.c_str(), 0200);
  Outcome o = Run("convert " + Quote(log), kNobody);
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err, "Not a Valid WLAN File.\n");
  EXPECT_FALSE(fs::exists(dir.Path("walk.out")));
  EXPECT_EQ(Run("types " + Quote(log), kNobody).status, 3);
}

TEST_F(Failure, ReadOnlyOutputFolderIsReportedAndLeftEmpty) {
  auto log = Log("walk.vta");
  fs::create_directory(dir.Path("ro"));
  ::chmod(dir.Path("ro").c_str(), 0555);
  std::string prefix;
  if (RunningAsRoot()) {
    // Root writes anywhere; the check holds for an ordinary user.
    if (!CanBecomeNobody()) GTEST_SKIP() << "cannot run as an unprivileged user";
    prefix = kNobody;
  }
  for (std::string out : {dir.Path("ro/out.csv"), dir.Path("ro")}) {
    SCOPED_TRACE(out);
    Outcome o = Run("convert " + Quote(log) + " -o " + Quote(out), prefix);
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find(out), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(dir.Path("ro")));
  }
}

TEST_F(Failure, FullDiskKeepsThePreviousOutput) {
  auto log = Log("walk.vta", "vta", 20000);  // several megabytes of text
  std::string out = dir.Path("walk.csv");
  std::ofstream(out) << "previous\n";
  // The file size limit makes writes fail as on a full disk; with SIGXFSZ ignored the write
  // reports the failure instead of killing the process.
  Outcome o = Run("convert " + Quote(log) + " -o " + Quote(out), "trap '' XFSZ; ulimit -f 64; ");
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("cannot write output '" + out + "'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("File too large"), std::string::npos) << o.err;
  EXPECT_EQ(ReadFile(out), "previous\n");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(Failure, OutputOnADeviceIsWrittenInPlace) {
  // Renaming the finished text over a device would replace the device with a file. A null
  // device of the test's own, so a fault cannot harm the system's.
  auto log = Log("walk.vta");
  std::string null = dir.Path("null");
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    Outcome o = Run("convert " + Quote(log) + " -o " + Quote(null));
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat st {};
    ASSERT_EQ(::stat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  // Through a symbolic link the file it names gets the text; the link stays a link.
  std::ofstream(dir.Path("real.csv")) << "previous\n";
  fs::create_symlink(dir.Path("real.csv"), dir.Path("link.csv"));
  EXPECT_EQ(Run("convert " + Quote(log) + " -o " + Quote(dir.Path("link.csv"))).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.Path("link.csv")));
  EXPECT_NE(ReadFile(dir.Path("real.csv")), "previous\n");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A log that takes long to convert: a few records, then gigabytes of zeros that the reader
// scans for a record start. Sparse, so it costs no disk space.
std::string SlowLog(TempDir& dir, const std::string& synth) {
  std::string path = dir.Path("long.vta");
  std::string cmd = synth + " vta --size 3000 --seed 1 -o " + Quote(path);
  if (std::system(cmd.c_str()) != 0) return "";
  fs::resize_file(path, 64ull << 30);
  return path;
}

TEST_F(Failure, InterruptStopsTheRunAndKeepsThePreviousOutput) {
  std::string log = SlowLog(dir, ORVANE_SYNTH);
  ASSERT_FALSE(log.empty());
  std::string out = dir.Path("long.csv");
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::ofstream(out) << "previous\n";
    // Started with default signal handling, whatever the test runner ignores.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, dir.Path("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {ORVANE_BIN, "convert", log, "-o", out, "-q"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, ORVANE_BIN, &files, &attr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);

    // The run is under way once its temporary file exists.
    using namespace std::chrono;
    auto deadline = steady_clock::now() + seconds(30);
    while (Leftovers().empty() && steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(5));
    ASSERT_FALSE(Leftovers().empty()) << "the run never started";
    ::kill(pid, sig);

    int raw = 0;
    deadline = steady_clock::now() + seconds(30);
    while (::waitpid(pid, &raw, WNOHANG) == 0) {
      if (steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
        FAIL() << "the run did not stop";
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 128 + sig);
    EXPECT_NE(ReadFile(dir.Path("stderr")).find("stopped by"), std::string::npos);
    EXPECT_EQ(ReadFile(out), "previous\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// A stand-in reader that takes the log in large slices, so a run over gigabytes of a sparse
// file takes seconds. A slice whose first byte is not zero gives a line with its offset.
class SliceReader : public Product {
 public:
  explicit SliceReader(const std::string& path) : Product(path) {
    FillTypes({{"Slice", {"Offset"}}});
    MarkTypeSelected(0, 0);
    SetFieldChecked(0, 0, true);
  }
  int32_t ReadRecord() override {
    offset_ += last_;
    last_ = static_cast<int64_t>(fileHandle.Read(slice_.data(), slice_.size()));
    return static_cast<int32_t>(last_);
  }
  int32_t ParseRecord() override { return slice_[0] != 0 ? kDataLine : kStateOnly; }

 protected:
  void AppendTypeValues(int type) override { AppendField(type, 0, std::to_string(offset_)); }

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
  DataConvert run(reader, dir.Path("huge.out"), RunSettings{});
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
