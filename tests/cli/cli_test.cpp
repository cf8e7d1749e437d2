// The orvane command as a user runs it: arguments in, files, messages and exit status out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::ReadFile;
using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Cli : public ::testing::Test {
 protected:
  Outcome Run(const std::string& args) {
    std::string cmd = std::string(ORVANE_BIN) + " " + args + " >" + Quote(dir.Path("stdout")) +
                      " 2>" + Quote(dir.Path("stderr")) + " </dev/null";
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
    std::string cmd = std::string(ORVANE_SYNTH) + " tovrel --size 4000 --seed " +
                      std::to_string(seed) + " -o " + Quote(path);
    if (std::system(cmd.c_str()) != 0) return "";
    return path;
  }
  TempDir dir;
};

TEST_F(Cli, TypesListsLabelTypesAndFields) {
  auto log = Log("walk.tlf");
  Outcome o = Run("types " + Quote(log));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "QTX Tovrel");
  EXPECT_NE(o.out.find("\n0\tGPS\n\t0\tLatitude (Dec. Deg.)\n"), std::string::npos);
  EXPECT_NE(o.out.find("\n1\tAP\n\t0\tChannel\n"), std::string::npos);
}

TEST_F(Cli, ConvertSelectsByNameAndIndexInTheGivenOrder) {
  auto log = Log("walk.tlf");
  Outcome o = Run("convert -q " + Quote(log) + " -t AP=Address,3 -t 0=Status,5 -d semicolon");
  ASSERT_EQ(o.status, 0) << o.err;
  std::string text = ReadFile(dir.Path("walk.out"));  // default: last 4 characters -> ".out"
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Address;RSSI;Latitude (Hem.);Status\r\n");
  EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 3);

  o = Run("convert " + Quote(log) + " -o - -t GPS= --no-titles --eol lf");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");  // no progress bar when stderr is not a terminal
  EXPECT_FALSE(o.out.empty());
  EXPECT_EQ(o.out.find_first_not_of('\n'), std::string::npos);  // no field checked
}

TEST_F(Cli, UsageErrorsNameTheBadWordAndTheChoices) {
  auto log = Log("walk.tlf");
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"", "subcommand"},
      {"convert", "FILE"},
      {"frobnicate " + Quote(log), "frobnicate"},
      {"convert " + Quote(log) + " -t Gps", "unknown data type 'Gps'"},
      {"convert " + Quote(log) + " -t 10", "unknown data type '10'"},
      {"convert " + Quote(log) + " -t GPS=Latitude", "unknown field 'Latitude'"},
      {"convert " + Quote(log) + " -t AP -t 1", "given twice"},
      {"convert " + Quote(log) + " -d pipe", "pipe"},
      {"convert " + Quote(log) + " --eol cr", "cr"},
      {"convert " + Quote(log) + " " + Quote(log) + " -o x.csv", "one input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  Outcome o = Run("convert " + Quote(log) + " -t Gps");
  EXPECT_NE(o.err.find("0  GPS"), std::string::npos) << o.err;  // the valid names follow
  EXPECT_FALSE(std::filesystem::exists(dir.Path("walk.out")));
}

TEST_F(Cli, InputsThatAreNotLogs) {
  ::mkfifo(dir.Path("fifo").c_str(), 0600);
  for (std::string input :
       {dir.Path("missing.tlf"), dir.Write("empty.tlf", std::string()), dir.Root().string(),
        dir.Path("fifo"), dir.Write("text.tlf", std::string("just some text\n"))}) {
    SCOPED_TRACE(input);
    Outcome o = Run("convert " + Quote(input));
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "Not a Valid WLAN File.\n");
    EXPECT_EQ(Run("types " + Quote(input)).status, 3);
  }
}

TEST_F(Cli, SeveralInputsReportEachAndReturnTheHighestStatus) {
  auto a = Log("a.tlf", 1);
  auto b = Log("b.tlf", 2);
  auto bad = dir.Write("bad.tlf", std::string("nothing here"));
  Outcome o = Run("convert -j 2 " + Quote(a) + " " + Quote(bad) + " " + Quote(b));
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
    Outcome o = Run("convert " + Quote(log) + " -o " + Quote(out));
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find(out), std::string::npos) << o.err;
    EXPECT_EQ(ReadFile(log), before);
  }
  // The default name of a log called "*.out" would be the log itself.
  std::filesystem::rename(log, dir.Path("walk.out"));
  EXPECT_EQ(Run("convert " + Quote(dir.Path("walk.out"))).status, 4);
  EXPECT_EQ(ReadFile(dir.Path("walk.out")), before);
}

TEST_F(Cli, OutputThatCannotBeCreated) {
  auto log = Log("walk.tlf");
  std::string missing = dir.Path("no/such/dir/out.csv");
  Outcome o = Run("convert " + Quote(log) + " -o " + Quote(missing));
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find(missing), std::string::npos);
  EXPECT_NE(o.err.find("No such file or directory"), std::string::npos);

  std::filesystem::create_directory(dir.Path("ro"));
  ::chmod(dir.Path("ro").c_str(), 0555);
  if (::access(dir.Path("ro").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root";
  o = Run("convert " + Quote(log) + " -o " + Quote(dir.Path("ro/out.csv")));
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("Permission denied"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("ro")));
}

}  // namespace
}  // namespace orvane
