// Where every format's files go and what may never happen to them: modes under parallel runs,
// links, refusals, a table's files committed together, writes that failed, companion files that
// are inputs, stops at the commit, connection strings given as file names, staging left by a
// killed run, and the reason a failure is reported with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/convert.h"
#include "core/target.h"
#include "export/formats.h"
#include "readers/registry.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"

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

class Targets : public ::testing::Test {
 protected:
  void SetUp() override { fs::permissions(dir.Root(), fs::perms::all); }

  std::string Log(const std::string& name, int size = 6000, int seed = 3) {
    const std::string path = dir.Path(name);
    const std::string cmd = std::string(testing::SynthProgram()) + " vta --size " +
                            std::to_string(size) + " --seed " + std::to_string(seed) + " -o " +
                            ShellQuote(path);
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return path;
  }

  // Runs orvane with its own arguments; `env` is set in the child, and a file-size limit (with
  // SIGXFSZ ignored, as a shell's trap would) is set through setrlimit when `fsize` is given.
  Outcome Run(std::vector<std::string> args, std::vector<std::string> env = {},
              rlim_t fsize = RLIM_INFINITY) {
    const std::string errPath = dir.Path("stderr");
    return Wait(Start(std::move(args), std::move(env), errPath, fsize), errPath);
  }
  // Starts orvane as Run does, without waiting; its messages go to `errPath`.
  pid_t Start(std::vector<std::string> args, std::vector<std::string> env,
              const std::string& errPath, rlim_t fsize = RLIM_INFINITY) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (std::string& e : env) ::putenv(e.data());
      // AddressSanitizer wants to come first; with a fault library preloaded it cannot.
      if (std::getenv("LD_PRELOAD")) ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      if (fsize != RLIM_INFINITY) {
        rlimit limit{fsize, fsize};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
      }
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(err, 2);
      ::dup2(null, 1);
      ::dup2(null, 0);
      args.insert(args.begin(), testing::OrvaneProgram());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(testing::OrvaneProgram(), argv.data());
      ::_exit(127);
    }
    return pid;
  }
  Outcome Wait(pid_t pid, const std::string& errPath) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(errPath)};
  }

  std::vector<std::string> Listing(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir.Root()))
      if (e.path().filename().string().rfind(".orvane-", 0) == 0) found.push_back(e.path());
    return found;
  }

  TempDir dir;
};

std::shared_ptr<Product> IdentifyLogForTest(const std::string& path) {
  auto found = IdentifyLog(path);
  return found ? std::shared_ptr<Product>(std::move(found->product)) : nullptr;
}

std::string FaultLibrary() {
  return std::string("LD_PRELOAD=") + testing::ReadFaultLibrary();
}

// The process umask was once read by setting it to 0 and back, while other runs' threads were
// creating files: an output could come out world-writable, and so could every later one.
TEST_F(Targets, ParallelRunsNeverChangeTheModeOfOutputs) {
  const mode_t old = ::umask(022);
  // In one process: runs on many threads, each creating outputs while the others do.
  const std::string log = Log("walk.vta", 600);
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const std::string out = dir.Path("t" + std::to_string(t) + "-" + std::to_string(i));
        RunSettings settings;
        settings.sink = (i % 2) ? MakeRowSink(OutputFormat::kCsv) : nullptr;
        DataConvert run(IdentifyLogForTest(log), out, settings, Selection{});
        if (run.Run().status != RunStatus::kComplete) ++failed;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(::umask(022), 022) << "the process umask was changed";

  // Through the command line, two at a time.
  std::vector<std::string> args = {"convert", "-q", "-j", "2", "--output-dir", dir.Path("cli")};
  for (int i = 0; i < 16; ++i) args.push_back(Log("in" + std::to_string(i) + ".vta", 600, i));
  EXPECT_EQ(Run(args).status, 0);
  ::umask(old);

  int checked = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.Root())) {
    const std::string name = e.path().filename();
    if (!e.is_regular_file() || (name[0] != 't' && e.path().parent_path() != dir.Path("cli")))
      continue;
    SCOPED_TRACE(e.path().string());
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ++checked;
  }
  EXPECT_EQ(checked, 160 + 16);
}

// A dangling link, a link to an existing file, and the refusals, the same for every format.
TEST_F(Targets, EveryFormatFollowsLinksAndRefusesWhatItCannotReplace) {
  const std::string log = Log("walk.vta");
  fs::create_directory(dir.Path("made"));
  fs::create_directory(dir.Path("folder.out"));
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  for (const char* format : {"text", "csv", "xlsx", "mapinfo", "geojson", "kml", "gpkg", "fgb"}) {
    SCOPED_TRACE(format);
    const std::string ext(FindOutputFormat(format)->extension);
    const std::string link = dir.Path(std::string("link-") + format + ext);
    const std::string made = dir.Path(std::string("made/out-") + format + ext);
    fs::create_symlink(made, link);
    Outcome o = Run({"convert", "-q", log, "-f", format, "-o", link});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(made));
    // Again, now that the link leads to a file: it is replaced, the link stays.
    EXPECT_EQ(Run({"convert", "-q", log, "-f", format, "-o", link}).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));

    // A folder is refused by every format; a FIFO by those that cannot stream (the others
    // would wait for a reader, which the interrupt tests cover).
    o = Run({"convert", "-q", log, "-f", format, "-o", dir.Path("folder.out")});
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find(dir.Path("folder.out")), std::string::npos) << o.err;
    if (std::string(format) != "text" && std::string(format) != "csv") {
      o = Run({"convert", "-q", log, "-f", format, "-o", dir.Path("fifo")});
      EXPECT_EQ(o.status, 4);
      struct stat st {};
      ASSERT_EQ(::stat(dir.Path("fifo").c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
  }
  EXPECT_EQ(Listing(dir.Path("made")),
            (std::vector<std::string>{"out-csv.csv", "out-fgb.fgb", "out-geojson.geojson",
                                      "out-gpkg.gpkg", "out-kml.kml", "out-mapinfo.dat",
                                      "out-mapinfo.id", "out-mapinfo.map", "out-mapinfo.tab",
                                      "out-text.out", "out-xlsx.xlsx"}));
  EXPECT_TRUE(fs::is_empty(dir.Path("folder.out")));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// The files of a table replaced in one step: a failure while they are moved in puts the earlier
// table back whole.
TEST_F(Targets, MapInfoTableIsCommittedAllOrNothing) {
  const std::string log = Log("walk.vta");
  const std::string tab = dir.Path("walk.tab");
  ASSERT_EQ(Run({"convert", "-q", log, "-f", "mapinfo", "-t", "0"}).status, 0);
  std::vector<std::string> before;
  const char* parts[] = {"walk.tab", "walk.dat", "walk.map", "walk.id"};
  for (const char* p : parts) before.push_back(ReadFile(dir.Path(p)));
  dir.Write("walk.ind", "an index of the earlier table");

  // Each of the table's files in turn fails to take its new content.
  for (const char* failing : parts) {
    SCOPED_TRACE(failing);
    Outcome o = Run({"convert", "-q", log, "-f", "mapinfo", "-o", tab},
                    {FaultLibrary(), std::string("ORVANE_FAIL_RENAME_TO=/") + failing});
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find("'" + tab + "'"), std::string::npos) << o.err;
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ReadFile(dir.Path(parts[i])), before[i]) << parts[i];
    EXPECT_EQ(ReadFile(dir.Path("walk.ind")), "an index of the earlier table");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  // Without a fault the new table replaces all of the old one, its index included.
  EXPECT_EQ(Run({"convert", "-q", log, "-f", "mapinfo", "-o", tab}).status, 0);
  EXPECT_NE(ReadFile(dir.Path("walk.dat")), before[1]);
  EXPECT_FALSE(fs::exists(dir.Path("walk.ind")));
}

// GDAL's writers do not look at the outcome of their writes: past a file-size limit each of
// these formats was committed cut short with exit 0.
TEST_F(Targets, WritesCutByAFileSizeLimitFailTheRunAndKeepTheEarlierFile) {
  const std::string log = Log("walk.vta", 200000);
  for (const char* format : {"geojson", "kml", "fgb", "mapinfo", "xlsx", "gpkg", "csv"}) {
    SCOPED_TRACE(format);
    const std::string out =
        dir.Path(std::string("out") + std::string(FindOutputFormat(format)->extension));
    dir.Write(fs::path(out).filename(), "previous\n");
    Outcome o = Run({"convert", "-q", log, "-f", format, "-o", out}, {}, 300000);
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find("'" + out + "'"), std::string::npos) << o.err;
    // SQLite words a failed write its own way ("disk I/O error").
    if (std::string(format) != "gpkg") {
      EXPECT_NE(o.err.find("File too large"), std::string::npos) << o.err;
    }
    EXPECT_EQ(o.err.find(".orvane-"), std::string::npos) << o.err;
    EXPECT_EQ(ReadFile(out), "previous\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// The index is added once GDAL has written the layer: a limit that GDAL's file fits under but
// the indexed one does not must fail the run as GDAL's own writes would.
TEST_F(Targets, FlatGeobufIndexCutByAFileSizeLimitFailsTheRunAndKeepsTheEarlierFile) {
  const std::string log = Log("walk.vta", 200000);
  const std::string out = dir.Path("out.fgb");
  ASSERT_EQ(Run({"convert", "-q", log, "-f", "fgb", "-o", out}).status, 0);
  const auto whole = static_cast<rlim_t>(fs::file_size(out));
  dir.Write("out.fgb", "previous\n");
  const Outcome o = Run({"convert", "-q", log, "-f", "fgb", "-o", out}, {}, whole - 1);
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("cannot index the output: File too large"), std::string::npos) << o.err;
  EXPECT_EQ(ReadFile(out), "previous\n");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A full disk found only while the workbook is assembled, on a file system whose free count
// says there is room: the workbook must be read back, not trusted.
TEST_F(Targets, WorkbookCutWhileAssembledIsNotCommitted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string small = dir.Path("small");
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=3m") != 0)
    GTEST_SKIP() << "cannot mount a file system here";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  // Rows that fit the disk once but not twice: assembling copies them.
  const std::string log = Log("walk.vta", 300000);
  const std::string out = small + "/walk.xlsx";
  std::ofstream(out) << "previous\n";
  Outcome o =
      Run({"convert", "-q", log, "-f", "xlsx", "-o", out}, {FaultLibrary(), "ORVANE_FAKE_ROOM=1"});
  ASSERT_NE(o.status, 0) << "the rows did not fill the disk; the fixture needs more";
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("'" + out + "'"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("[ERROR]"), std::string::npos) << o.err;
  EXPECT_EQ(ReadFile(out), "previous\n");
  EXPECT_EQ(Listing(small), std::vector<std::string>{"walk.xlsx"});
}

// A table's other files are outputs like the .tab: they are checked against the inputs, refused
// when they cannot be replaced, and named in the case the user gave.
TEST_F(Targets, MapInfoCompanionFilesAreOutputsToo) {
  // A log named like the table's data file.
  const std::string log = Log("walk.dat");
  const std::string logBytes = ReadFile(log);
  Outcome o = Run({"convert", "-q", log, "-f", "mapinfo"});
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("it is the input file"), std::string::npos) << o.err;
  EXPECT_EQ(ReadFile(log), logBytes);
  EXPECT_FALSE(fs::exists(dir.Path("walk.tab")));

  // The user's case: UP.TAB goes with UP.DAT, UP.MAP, UP.ID, and the old ones are replaced.
  const std::string other = Log("other.vta");
  for (const char* name : {"UP.TAB", "UP.DAT", "UP.MAP", "UP.ID"}) dir.Write(name, "old");
  fs::create_directory(dir.Path("up"));
  for (const char* name : {"UP.TAB", "UP.DAT", "UP.MAP", "UP.ID"})
    fs::rename(dir.Path(name), dir.Path(std::string("up/") + name));
  o = Run({"convert", "-q", other, "-f", "mapinfo", "-o", dir.Path("up/UP.TAB")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Listing(dir.Path("up")),
            (std::vector<std::string>{"UP.DAT", "UP.ID", "UP.MAP", "UP.TAB"}));
  EXPECT_NE(ReadFile(dir.Path("up/UP.DAT")), "old");

  // A companion file the user may not write is refused as the .tab would be.
  if (const std::string program = testing::ProgramForNobody(dir.Root(), testing::OrvaneProgram());
      !program.empty()) {
    fs::create_directory(dir.Path("ro"));
    fs::permissions(dir.Path("ro"), fs::perms::all);
    dir.Write("ro/t.dat", "not yours");
    ::chmod(dir.Path("ro/t.dat").c_str(), 0444);
    ::chmod(other.c_str(), 0644);
    const std::string cmd = testing::AsNobody(dir.Root()) + ShellQuote(program) + " convert -q " +
                            ShellQuote(other) + " -f mapinfo -o " +
                            ShellQuote(dir.Path("ro/t.tab")) + " 2>/dev/null";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 4);
    EXPECT_EQ(ReadFile(dir.Path("ro/t.dat")), "not yours");
    EXPECT_EQ(Listing(dir.Path("ro")), std::vector<std::string>{"t.dat"});
  }
}

// A connection string is no file name: with a file format it is refused before anything runs,
// and its password is not repeated.
TEST_F(Targets, ConnectionStringWithAFileFormatIsAUsageError) {
  const std::string log = Log("walk.vta");
  const char* const targets[] = {"PG:dbname=survey password=hunter2",
                                 "pg:dbname=survey password=hunter2", "postgresql://u:hunter2@h/db",
                                 "POSTGRES://u:hunter2@h/db"};
  std::vector<std::vector<std::string>> runs;
  for (const char* command : {"convert", "aps"})
    for (const char* format : {"text", "csv", "xlsx", "mapinfo", "geojson", "kml", "gpkg", "fgb"})
      runs.push_back({command, "-q", log, "-f", format, "-o"});
  runs.push_back({"coverage", "-q", log, "-o"});
  for (const std::vector<std::string>& run : runs) {
    for (const char* target : targets) {
      std::vector<std::string> args = run;
      args.push_back(target);
      SCOPED_TRACE(args[0] + " " + (args.size() > 5 ? args[4] : "") + " " + target);
      Outcome o = Run(args);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.err.find("hunter2"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("connection string"), std::string::npos) << o.err;
    }
  }
  EXPECT_EQ(Listing(dir.Root()), (std::vector<std::string>{"stderr", "walk.vta"}));
  EXPECT_EQ(TargetMismatch(OutputFormat::kPostgis, "PG:dbname=x"), "");
  EXPECT_EQ(TargetMismatch(OutputFormat::kCsv, "pg-notes.csv"), "");
}

// Staging left by a writer that was killed is removed by the next run into the folder; staging
// whose writer still holds it is not.
TEST_F(Targets, StaleStagingOfAGoneWriterIsRemoved) {
  const std::string log = Log("walk.vta");
  fs::create_directory(dir.Path(".orvane-dead01.part"));
  dir.Write(".orvane-dead01.part/walk.gpkg", std::string(1 << 20, 'x'));
  dir.Write(".orvane-dead02.part", "a named temporary file of a killed text run");
  fs::create_directory(dir.Path(".orvane-live01.part"));
  dir.Write(".orvane-live01.part/walk.gpkg", "being written");
  const int held = ::open(dir.Path(".orvane-live01.part").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  dir.Write("unrelated.part", "not ours");

  EXPECT_EQ(Run({"convert", "-q", log, "-f", "gpkg"}).status, 0);
  ::close(held);
  EXPECT_EQ(Listing(dir.Root()),
            (std::vector<std::string>{".orvane-live01.part", "stderr", "unrelated.part",
                                      "walk.gpkg", "walk.vta"}));
}

// A kill -9 between the renames of a commit of several files left the earlier files in the
// staging folder, and the next run into the folder removed them with it: the output was gone.
TEST_F(Targets, AKillPartWayThroughACommitLosesNoEarlierFile) {
  const std::string log = Log("walk.vta");
  const std::string earlier = Log("earlier.vta", 6000, 5);
  struct Case {
    const char* what;
    std::vector<std::string> args;  // with "LOG" for the log
    std::vector<std::string> files;
    std::string killAt;  // the rename the run dies at
  };
  const Case cases[] = {
      {"a table whose main file was moved aside",
       {"convert", "-q", "LOG", "-f", "mapinfo", "-o", dir.Path("walk.tab")},
       {"walk.tab", "walk.dat", "walk.map", "walk.id"},
       "/.orvane-old-1"},
      {"a table whose new companions are in place",
       {"convert", "-q", "LOG", "-f", "mapinfo", "-o", dir.Path("walk.tab")},
       {"walk.tab", "walk.dat", "walk.map", "walk.id"},
       "/walk.tab"},
      {"a map whose new quick-look is in place",
       {"coverage", "-q", "LOG", "-o", dir.Path("map.tif")},
       {"map.tif", "map.png"},
       "/map.tif"},
  };
  auto with = [](std::vector<std::string> args, const std::string& input) {
    std::replace(args.begin(), args.end(), std::string("LOG"), input);
    return args;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run(with(c.args, earlier)).status, 0);
    std::vector<std::string> before;
    for (const std::string& f : c.files) before.push_back(ReadFile(dir.Path(f)));

    const Outcome killed =
        Run(with(c.args, log), {FaultLibrary(), "ORVANE_KILL_RENAME_TO=" + c.killAt});
    ASSERT_EQ(killed.status, -1) << "the run was not killed at its commit: " << killed.err;
    ASSERT_FALSE(Leftovers().empty());
    // Any later run into the folder finds the dead run's staging.
    ASSERT_EQ(Run({"convert", "-q", log, "-f", "csv", "-o", dir.Path("later.csv")}).status, 0);
    for (size_t i = 0; i < c.files.size(); ++i)
      EXPECT_TRUE(ReadFile(dir.Path(c.files[i])) == before[i]) << c.files[i] << " was lost";
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// The list a killed commit leaves says which files to move where: one in a staging folder that
// others may write in could be anybody's, and moving by it would put their file in our place.
TEST_F(Targets, AStagingListOthersCouldHaveWrittenIsNotFollowed) {
  const std::string log = Log("walk.vta");
  const std::string staging = dir.Path(".orvane-other.part");
  fs::create_directory(staging);
  ::chmod(staging.c_str(), 0777);
  dir.Write(".orvane-other.part/.orvane-old-0", "planted");
  std::string list = std::string("orvane-commit 1") + '\0' + "0" + '\0' + "0" + '\0' + "0" + '\0' +
                     dir.Path("victim.csv") + '\0';
  dir.Write(".orvane-other.part/.orvane-commit", list);
  ASSERT_EQ(Run({"convert", "-q", log, "-f", "csv", "-o", dir.Path("later.csv")}).status, 0);
  EXPECT_FALSE(fs::exists(dir.Path("victim.csv")));
  EXPECT_EQ(ReadFile(staging + "/.orvane-old-0"), "planted");
}

// Three runs committing one output of several files at once interleaved their renames: one
// run's GeoTIFF came out with another's quick-look, a table with files from two runs, exit 0.
// The renames are slowed down so that the runs' commits overlap in every round.
TEST_F(Targets, RunsCommittingOneOutputAtOnceLeaveOneRunsWholeSet) {
  constexpr int kRuns = 3;
  std::vector<std::string> logs;
  for (int k = 0; k < kRuns; ++k)
    logs.push_back(Log("w" + std::to_string(k) + ".vta", 6000, 11 + k));
  struct Kind {
    const char* what;
    std::vector<std::string> args;  // with "LOG" for the log and "OUT/" for the folder
    std::vector<std::string> files;
  };
  const Kind kinds[] = {
      {"coverage map", {"coverage", "-q", "LOG", "-o", "OUT/map.tif"}, {"map.tif", "map.png"}},
      {"MapInfo table",
       {"convert", "-q", "LOG", "-f", "mapinfo", "-t", "0", "-o", "OUT/walk.tab"},
       {"walk.tab", "walk.dat", "walk.map", "walk.id"}},
  };
  auto with = [](std::vector<std::string> args, const std::string& input,
                 const std::string& folder) {
    for (std::string& a : args) {
      if (a == "LOG") a = input;
      if (a.rfind("OUT/", 0) == 0) a = folder + a.substr(3);
    }
    return args;
  };
  auto setIn = [](const std::string& folder, const std::vector<std::string>& files) {
    std::vector<std::string> set;
    for (const std::string& f : files) set.push_back(ReadFile(folder + "/" + f));
    return set;
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    // Each run's set, made alone.
    std::vector<std::vector<std::string>> alone;
    for (int k = 0; k < kRuns; ++k) {
      const std::string folder = dir.Path("alone" + std::to_string(k));
      fs::create_directory(folder);
      ASSERT_EQ(Run(with(kind.args, logs[k], folder)).status, 0);
      alone.push_back(setIn(folder, kind.files));
    }
    for (int k = 1; k < kRuns; ++k) ASSERT_TRUE(alone[k] != alone[0]) << "the logs give alike";
    const std::string shared = dir.Path("shared");
    fs::create_directory(shared);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      std::vector<pid_t> pids;
      for (int k = 0; k < kRuns; ++k)
        pids.push_back(Start(with(kind.args, logs[k], shared),
                             {FaultLibrary(), "ORVANE_RENAME_PAUSE_MS=15"},
                             dir.Path("stderr" + std::to_string(k))));
      for (int k = 0; k < kRuns; ++k) {
        const Outcome o = Wait(pids[k], dir.Path("stderr" + std::to_string(k)));
        EXPECT_EQ(o.status, 0) << o.err;
      }
      const std::vector<std::string> got = setIn(shared, kind.files);
      EXPECT_TRUE(std::find(alone.begin(), alone.end(), got) != alone.end())
          << "the files are a mix of several runs'";
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// A writer that wraps the CSV writer and acts at its commit.
class CommitHook : public RowSink {
 public:
  CommitHook(std::function<bool(RowSink&)> commit) : commit_(std::move(commit)) {}
  bool Open(const std::string& target, std::span<const Column> columns,
            const SinkOptions& options) override {
    return inner_->Open(target, columns, options);
  }
  bool Write(const Row& row, const Position& where) override { return inner_->Write(row, where); }
  bool Commit() override { return commit_(*inner_); }
  void Abort() override { inner_->Abort(); }
  const std::string& Error() const override { return inner_->Error(); }

 private:
  std::unique_ptr<RowSink> inner_ = MakeRowSink(OutputFormat::kCsv);
  std::function<bool(RowSink&)> commit_;
};

// The commit point divides a stop: before it nothing is renamed and the run is stopped, after
// it the run has succeeded.
TEST_F(Targets, AStopAtTheCommitEitherKeepsTheOldFileOrCompletes) {
  const std::string log = Log("walk.vta");
  const std::string out = dir.Path("walk.csv");
  for (bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "stop during the final flush" : "stop after the commit");
    dir.Write("walk.csv", "previous\n");
    DataConvert* running = nullptr;
    RunSettings settings;
    settings.sink = std::make_shared<CommitHook>([&](RowSink& inner) {
      if (stopFirst) running->RequestStop();
      const bool ok = inner.Commit();
      if (!stopFirst) running->RequestStop();
      return ok;
    });
    DataConvert run(IdentifyLogForTest(log), out, settings, Selection{});
    running = &run;
    const RunResult r = run.Run();
    if (stopFirst) {
      EXPECT_EQ(r.status, RunStatus::kCancelled);
      EXPECT_EQ(ReadFile(out), "previous\n");
    } else {
      EXPECT_EQ(r.status, RunStatus::kComplete);
      EXPECT_NE(ReadFile(out), "previous\n");
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// Only memory that ran out is reported as such; any other failure keeps its own reason.
TEST_F(Targets, AFailureKeepsItsOwnReason) {
  const std::string log = Log("walk.vta");
  struct Case {
    std::function<bool(RowSink&)> commit;
    RunStatus status;
    std::string reason;
  } cases[] = {
      {[](RowSink&) -> bool { throw std::bad_alloc(); }, RunStatus::kNoResources, "out of memory"},
      {[](RowSink&) -> bool { throw std::runtime_error("the driver gave up"); }, RunStatus::kFailed,
       "unexpected error: the driver gave up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    dir.Write("walk.csv", "previous\n");
    RunSettings settings;
    settings.sink = std::make_shared<CommitHook>(c.commit);
    const RunResult r =
        DataConvert(IdentifyLogForTest(log), dir.Path("walk.csv"), settings, Selection{}).Run();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(ReadFile(dir.Path("walk.csv")), "previous\n");
  }
}

}  // namespace
}  // namespace orvane
