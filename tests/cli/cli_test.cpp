// The orvane command as a user runs it: arguments in, files, messages and exit status out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/convert.h"
#include "logbuild/tovrel.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Cli : public ::testing::Test {
 protected:
  Outcome Run(const std::string& args) {
    std::string cmd = std::string(testing::OrvaneProgram()) + " " + args + " >" +
                      ShellQuote(dir.Path("stdout")) + " 2>" + ShellQuote(dir.Path("stderr")) +
                      " </dev/null";
    int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = ReadFile(dir.Path("stdout"));
    o.err = ReadFile(dir.Path("stderr"));
    return o;
  }
  // A small Tovrel log written by the sample-log writer.
  std::string Log(const std::string& name, int seed = 1) {
    std::string path = dir.Path(name);
    std::string cmd = std::string(testing::SynthProgram()) + " tovrel --size 4000 --seed " +
                      std::to_string(seed) + " -o " + ShellQuote(path);
    if (std::system(cmd.c_str()) != 0) return "";
    return path;
  }
  TempDir dir;
};

TEST_F(Cli, TypesListsLabelTypesAndFields) {
  auto log = Log("walk.tlf");
  Outcome o = Run("types " + ShellQuote(log));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "QTX Tovrel");
  EXPECT_NE(o.out.find("\n0\tGPS\n\t0\tLatitude (Dec. Deg.)\n"), std::string::npos);
  EXPECT_NE(o.out.find("\n1\tAP\n\t0\tChannel\n"), std::string::npos);
}

TEST_F(Cli, ConvertSelectsByNameAndIndexInTheGivenOrder) {
  auto log = Log("walk.tlf");
  Outcome o = Run("convert -q " + ShellQuote(log) + " -t AP=Address,3 -t 0=Status,5 -d semicolon");
  ASSERT_EQ(o.status, 0) << o.err;
  std::string text = ReadFile(dir.Path("walk.out"));  // default: last 4 characters -> ".out"
  // Types and fields both go out in the order given.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Address;RSSI;Status;Latitude (Hem.)\r\n");
  EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 3);

  o = Run("convert " + ShellQuote(log) + " -o - -t GPS= --no-titles --eol lf");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");  // no progress bar when stderr is not a terminal
  EXPECT_FALSE(o.out.empty());
  EXPECT_EQ(o.out.find_first_not_of('\n'), std::string::npos);  // no field checked
}

TEST_F(Cli, UsageErrorsNameTheBadWordAndTheChoices) {
  auto log = Log("walk.tlf");
  auto other = Log("other.tlf", 2);
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"", "subcommand"},
      {"convert", "FILE"},
      {"frobnicate " + ShellQuote(log), "frobnicate"},
      {"convert " + ShellQuote(log) + " -t Gps", "unknown data type 'Gps'"},
      {"convert " + ShellQuote(log) + " -t 10", "unknown data type '10'"},
      {"convert " + ShellQuote(log) + " -t GPS=Latitude", "unknown field 'Latitude'"},
      {"convert " + ShellQuote(log) + " -t AP -t 1", "given twice"},
      {"convert " + ShellQuote(log) + " -d pipe", "pipe"},
      {"convert " + ShellQuote(log) + " --eol cr", "cr"},
      {"convert " + ShellQuote(log) + " " + ShellQuote(other) + " -o x.csv", "one input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  Outcome o = Run("convert " + ShellQuote(log) + " -t Gps");
  EXPECT_NE(o.err.find("0  GPS"), std::string::npos) << o.err;  // the valid names follow
  EXPECT_FALSE(std::filesystem::exists(dir.Path("walk.out")));
}

TEST_F(Cli, InputsThatAreNotLogs) {
  // Readable files that no reader claims.
  for (std::string input :
       {dir.Write("empty.tlf", std::string()), dir.Write("text.tlf", std::string("just text\n"))}) {
    SCOPED_TRACE(input);
    Outcome o = Run("convert " + ShellQuote(input));
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "Not a Valid WLAN File.\n");
    EXPECT_EQ(Run("types " + ShellQuote(input)).status, 3);
  }
  // Files that cannot be read at all are the file's problem, with the system's reason.
  ::mkfifo(dir.Path("fifo").c_str(), 0600);
  struct Case {
    std::string input, reason;
  } unreadable[] = {
      {dir.Path("missing.tlf"), "No such file or directory"},
      {dir.Root().string(), "Is a directory"},
      {dir.Path("fifo"), "Not a regular file"},
  };
  for (const Case& c : unreadable) {
    SCOPED_TRACE(c.input);
    const std::string says = "orvane: cannot read input '" + c.input + "': " + c.reason + "\n";
    Outcome o = Run("convert " + ShellQuote(c.input));
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.err, says);
    o = Run("types " + ShellQuote(c.input));
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.err, says);
  }
}

// Every output is worked out before anything runs: outputs that clash, or that are one of the
// inputs, stop the whole batch before a byte is written.
TEST_F(Cli, BatchOutputsNeverOverwriteEachOtherOrAnInput) {
  auto vt3 = Log("survey.tlf", 1);
  std::filesystem::copy_file(vt3, dir.Path("survey.vta"));
  std::filesystem::copy_file(vt3, dir.Path("site.out"));
  std::filesystem::copy_file(vt3, dir.Path("site.tlf"));
  std::filesystem::create_symlink(dir.Path("site.out"), dir.Path("alias.tlf"));
  const std::string logBytes = ReadFile(vt3);
  auto q = [this](const char* name) { return ShellQuote(dir.Path(name)); };
  struct Case {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {q("survey.tlf") + " " + q("survey.vta"), 2,
       "'" + dir.Path("survey.tlf") + "' and '" + dir.Path("survey.vta") + "' would both write '" +
           dir.Path("survey.out") + "'"},
      {q("site.tlf") + " " + q("site.out"), 4,
       "refusing to write output '" + dir.Path("site.out") + "': it is the input file '" +
           dir.Path("site.out") + "'"},
      {q("site.tlf") + " " + q("alias.tlf"), 4, "refusing to write output"},
      {"-o " + q("out.csv") + " --output-dir " + q("d") + " " + q("site.tlf"), 2, "exclude"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome o = Run("convert -q " + c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("survey.out")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.csv")));
    EXPECT_TRUE(ReadFile(dir.Path("site.out")) == logBytes);
  }

  // The way out for a folder of mixed logs: outputs keep the whole input name.
  Outcome o = Run("convert -q --output-dir " + q("results") + " " + q("survey.tlf") + " " +
                  q("survey.vta") + " " + q("site.out"));
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* name :
       {"results/survey.tlf.out", "results/survey.vta.out", "results/site.out.out"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path(name))) << name;
  EXPECT_TRUE(ReadFile(dir.Path("site.out")) == logBytes);
}

// Standard output goes by either name, "-" or /dev/stdout, in every command, into a pipe as into
// a file: `aps -o /dev/stdout` once failed on a pipe while convert took it.
TEST_F(Cli, StandardOutputByEitherNameIntoAPipeOrAFile) {
  auto log = Log("walk.tlf");
  const std::string piped = dir.Path("piped");
  for (const char* command : {"convert", "aps"}) {
    for (const char* format : {"csv", "geojson"}) {
      SCOPED_TRACE(std::string(command) + " " + format);
      const std::string base = std::string(testing::OrvaneProgram()) + " " + command + " -q -f " +
                               format + " " + ShellQuote(log);
      const Outcome reference =
          Run(std::string(command) + " -q -f " + format + " " + ShellQuote(log) + " -o -");
      ASSERT_EQ(reference.status, 0) << reference.err;
      ASSERT_FALSE(reference.out.empty());
      for (const char* name : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        // The program's own status through the pipe.
        const std::string cmd = "bash -c " + ShellQuote("set -o pipefail; " + base + " -o " + name +
                                                        " | cat >" + ShellQuote(piped));
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(ReadFile(piped), reference.out);
        EXPECT_EQ(
            Run(std::string(command) + " -q -f " + format + " " + ShellQuote(log) + " -o " + name)
                .out,
            reference.out);
      }
    }
  }
  // Standard output appended to a log would write the table into the log itself.
  const std::string before = ReadFile(log);
  const std::string cmd = std::string(testing::OrvaneProgram()) + " aps -q " + ShellQuote(log) +
                          " -o - >>" + ShellQuote(log) + " 2>" + ShellQuote(dir.Path("stderr"));
  const int raw = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 4);
  EXPECT_NE(ReadFile(dir.Path("stderr")).find("refusing to write standard output"),
            std::string::npos);
  EXPECT_TRUE(ReadFile(log) == before);

  // A format made whole and then put in place says why it cannot go into a FIFO, at once.
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  const Outcome fifo =
      Run("convert -q -f geojson " + ShellQuote(log) + " -o " + ShellQuote(dir.Path("fifo")));
  EXPECT_EQ(fifo.status, 4);
  EXPECT_NE(fifo.err.find("a FIFO"), std::string::npos) << fifo.err;
}

// A log given again, by name or through a link, was counted twice in the table.
TEST_F(Cli, ALogGivenAgainIsReadOnce) {
  auto log = Log("walk.tlf");
  std::filesystem::create_symlink(log, dir.Path("link.tlf"));
  const Outcome once = Run("aps -q " + ShellQuote(log));
  ASSERT_EQ(once.status, 0) << once.err;
  const Outcome again = Run("aps -q " + ShellQuote(log) + " " + ShellQuote(log) + " " +
                            ShellQuote(dir.Path("link.tlf")));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, once.out);
  EXPECT_NE(again.err.find("'" + log + "' was given more than once"), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("'" + dir.Path("link.tlf") + "' is the log '" + log + "'"),
            std::string::npos)
      << again.err;
  // convert reads it once too: one output, no clash of two runs over it.
  const Outcome converted = Run("convert -q " + ShellQuote(log) + " " + ShellQuote(log));
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_TRUE(std::filesystem::exists(dir.Path("walk.out")));
}

TEST_F(Cli, MessagesAndStandardOutputFailures) {
  auto log = Log("walk.tlf");
  Outcome o = Run("convert -j 0 " + ShellQuote(log));
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("must be at least 1"), std::string::npos) << o.err;

  // A name with a line feed and an escape character cannot break the message or steer the
  // terminal.
  o = Run("convert " + ShellQuote(dir.Path("bad\nname\x1b[2J.tlf")));
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("bad\\nname\\x1B[2J.tlf"), std::string::npos) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1);

  // A listing cut short by a full disk is a failure, not a success.
  for (std::string args :
       {"types " + ShellQuote(log), std::string("--help"), std::string("--version")}) {
    SCOPED_TRACE(args);
    std::string cmd = std::string(testing::OrvaneProgram()) + " " + args + " >/dev/full 2>" +
                      ShellQuote(dir.Path("stderr"));
    int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 4);
    EXPECT_NE(ReadFile(dir.Path("stderr")).find("No space left on device"), std::string::npos);
  }
}

// A log whose data ends before its last byte converts completely by its own rules, and the user
// hears how much was left over.
TEST_F(Cli, WarnsAboutBytesNotConverted) {
  namespace tv = logbuild::tovrel;
  const logbuild::Mac address = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  log.record(tv::kApShort, tv::ApPayload({.channel = 1, .address = address}, false));
  const size_t data = log.size();
  log.record(tv::kApShort, tv::ApPayload({.channel = 2, .address = address}, false));
  const size_t crossing = log.size();
  log.record(tv::kApShort, tv::ApPayload({.channel = 3, .address = address}, false));
  struct Case {
    const char* name;
    logbuild::LengthFramedLog bytes;
    size_t left;
  } cases[] = {
      {"extent.tlf", log, 0},    // the header says the data ends after the first AP record
      {"unframed.tlf", log, 0},  // a length no record can have
      {"whole.tlf", log, 0},
  };
  tv::SetExtent(cases[0].bytes, static_cast<uint32_t>(data));
  cases[0].left = log.size() - crossing;  // the record crossing the extent is read, then it ends
  cases[1].bytes.length(60000).garbage(40);
  cases[1].left = 42;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Write(c.name, c.bytes.bytes());
    Outcome o = Run("convert -q " + ShellQuote(path) + " -o -");
    EXPECT_EQ(o.status, 0) << o.err;
    if (c.left == 0)
      EXPECT_EQ(o.err, "");
    else
      EXPECT_EQ(o.err, "orvane: warning: '" + path + "': The last " + Grouped(c.left) +
                           " bytes of the log were not converted: its data ends before the end "
                           "of the file.\n");
  }
}

TEST_F(Cli, SeveralInputsReportEachAndReturnTheHighestStatus) {
  auto a = Log("a.tlf", 1);
  auto b = Log("b.tlf", 2);
  auto bad = dir.Write("bad.tlf", std::string("nothing here"));
  Outcome o = Run("convert -j 2 " + ShellQuote(a) + " " + ShellQuote(bad) + " " + ShellQuote(b));
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err, bad + ": Not a Valid WLAN File.\n");
  EXPECT_TRUE(std::filesystem::exists(dir.Path("a.out")));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("b.out")));
}

TEST_F(Cli, RefusesToOverwriteTheInput) {
  auto log = Log("walk.tlf");
  std::string before = ReadFile(log);
  std::filesystem::create_symlink(log, dir.Path("link.csv"));
  std::filesystem::create_hard_link(log, dir.Path("hard.csv"));
  for (std::string out : {log, dir.Path("link.csv"), dir.Path("hard.csv")}) {
    SCOPED_TRACE(out);
    Outcome o = Run("convert " + ShellQuote(log) + " -o " + ShellQuote(out));
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find(out), std::string::npos) << o.err;
    EXPECT_EQ(ReadFile(log), before);
  }
  // The default name of a log called "*.out" would be the log itself.
  std::filesystem::rename(log, dir.Path("walk.out"));
  EXPECT_EQ(Run("convert " + ShellQuote(dir.Path("walk.out"))).status, 4);
  EXPECT_EQ(ReadFile(dir.Path("walk.out")), before);
}

TEST_F(Cli, OutputThatCannotBeCreated) {
  auto log = Log("walk.tlf");
  std::string missing = dir.Path("no/such/dir/out.csv");
  Outcome o = Run("convert " + ShellQuote(log) + " -o " + ShellQuote(missing));
  EXPECT_EQ(o.status, 4);
  // The words the window shows for the same ending, with the command's prefix.
  EXPECT_EQ(o.err, "orvane: Cannot create the output file '" + missing +
                       "': No such file or directory.\n");

  std::filesystem::create_directory(dir.Path("ro"));
  ::chmod(dir.Path("ro").c_str(), 0555);
  if (::access(dir.Path("ro").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root";
  o = Run("convert " + ShellQuote(log) + " -o " + ShellQuote(dir.Path("ro/out.csv")));
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("Permission denied"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("ro")));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Options are checked against the output format before anything is read or written: a user who
// asks for something the format cannot do learns it at once.
TEST_F(Cli, FormatOptionsThatDoNotApplyAreUsageErrors) {
  auto log = Log("walk.tlf");
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"-f csv -d tab", "--delimiter does not apply to the csv format"},
      {"-f mapinfo --no-titles", "--no-titles does not apply to the mapinfo format"},
      {"-f xlsx --eol lf", "--eol does not apply to the xlsx format"},
      {"--layer walks", "--layer does not apply to the text format"},
      {"-f xlsx -o -", "the xlsx format cannot be written to standard output"},
      {"-f postgis", "the postgis format needs -o with a connection string"},
      {"-f dbase", "dbase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome o = Run("convert -q " + ShellQuote(log) + " " + c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("walk.out")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("walk.csv")));
}

TEST_F(Cli, OutputNamesTakeTheFormatsExtension) {
  auto log = Log("walk.tlf");
  ASSERT_EQ(Run("convert -q -f csv " + ShellQuote(log)).status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("walk.csv")));
  ASSERT_EQ(
      Run("convert -q -f csv --output-dir " + ShellQuote(dir.Path("out")) + " " + ShellQuote(log))
          .status,
      0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("out/walk.tlf.csv")));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST_F(Cli, ADatabasePasswordNeverReachesTheMessages) {
  auto log = Log("walk.tlf");
  Outcome o =
      Run("convert -q -f postgis " + ShellQuote(log) + " -o " +
          ShellQuote("PG:dbname=survey host=" + dir.Path("no-server") + " password=sekrit42"));
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("Cannot create the output file"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("sekrit42"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace orvane
