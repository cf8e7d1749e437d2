// The PostGIS writer against a real server of its own (scripts/pg-test-server: a Unix socket in
// a fresh folder, gone after the suite), read back through psql.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_support.h"
#include "export/formats.h"
#include "export/sinks.h"

namespace orvane {
namespace {

using testing::Capture;
using testing::Col;
using testing::Padded;
using testing::ShellQuote;

struct Line {
  std::vector<std::string> values;
  Position where;
};

bool WriteLines(RowSink& sink, const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    std::vector<std::string_view> values(line.values.begin(), line.values.end());
    if (!sink.Write(values, line.where)) return false;
  }
  return true;
}

const std::vector<Column> kColumns = {
    Col("Channel", FieldKind::kInteger), Col("Level (dBm)", FieldKind::kDecimal, 2),
    Col("MAC", FieldKind::kMac),         Padded(Col("SSID", FieldKind::kText)),
    Col("RSSI", FieldKind::kInteger),    Col("RSSI", FieldKind::kInteger)};

const std::vector<Line> kLines = {
    {{"6", "-89.88", "000A959D6816", "caf\xE9, bar   ", "", "-70"}, {}},
    {{"11", "-45.5", "00-0C-41-4B-8B-3A", "   net", "-61", "-62"},
     {true, false, 13.405, 52.52, 0.0}},
    {{"149", "0.25", "000000000001", "x", "-90", ""}, {true, true, -0.1278, 51.5074, 35.5}},
};

// One server for the suite; every test works in tables of its own names.
class Postgis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/orvane-pg-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    dir_ = new std::string(pattern);
    int status = 0;
    std::string out = Capture(
        Script() + " start " + ShellQuote(*dir_) + " 2>" + ShellQuote(*dir_ + ".err"), &status);
    std::string err;
    if (std::FILE* f = std::fopen((*dir_ + ".err").c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) err.append(buf, n);
      std::fclose(f);
    }
    std::remove((*dir_ + ".err").c_str());
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (status == 0)
      connection_ = new std::string(out);
    else
      problem_ = new std::string((status == 3 ? "skip: " : "") + err);
  }
  static void TearDownTestSuite() {
    if (dir_) Capture(Script() + " stop " + ShellQuote(*dir_));
    delete dir_;
    delete connection_;
    delete problem_;
    dir_ = connection_ = problem_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(dir_) << "cannot make a folder for the server";
    if (problem_ && problem_->rfind("skip: ", 0) == 0)
      GTEST_SKIP() << "no PostgreSQL with PostGIS here: " << problem_->substr(6);
    ASSERT_TRUE(connection_) << "the test server did not start: " << (problem_ ? *problem_ : "");
  }
  static std::string Script() {
    return ShellQuote(std::string(ORVANE_SOURCE_DIR) + "/scripts/pg-test-server");
  }

  // psql's unaligned rows, '|' between values.
  static std::string Query(const std::string& sql) {
    return Capture("psql -X -A -t -q -h " + ShellQuote(*dir_) + " -U orvane -d orvane -c " +
                   ShellQuote(sql) + " 2>&1");
  }

  static std::string* dir_;
  static std::string* connection_;
  static std::string* problem_;
};

std::string* Postgis::dir_ = nullptr;
std::string* Postgis::connection_ = nullptr;
std::string* Postgis::problem_ = nullptr;

TEST_F(Postgis, LogsAppendToOneTableAndAnAbortedRunLeavesItAsItWas) {
  auto sink = MakeRowSink(OutputFormat::kPostgis);
  SinkOptions first;
  first.sourceName = "walk1.tlf";
  ASSERT_TRUE(sink->Open(*connection_, kColumns, first)) << sink->Error();
  ASSERT_TRUE(WriteLines(*sink, kLines)) << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();

  // A second log with one more column: the table gets it, the first log's rows hold NULL there.
  std::vector<Column> columns = kColumns;
  columns.push_back(Col("Noise", FieldKind::kDecimal, 1));
  SinkOptions second;
  second.sourceName = "walk2.tlf";
  ASSERT_TRUE(sink->Open(*connection_, columns, second)) << sink->Error();
  ASSERT_TRUE(
      sink->Write(std::vector<std::string_view>{"1", "-50.00", "AA", "y", "-1", "-2", "-95.5"},
                  {true, true, 1.5, 2.5, -3.0}))
      << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();

  EXPECT_EQ(Query("SELECT source_file, count(*) FROM orvane_lines GROUP BY 1 ORDER BY 1"),
            "walk1.tlf|3\nwalk2.tlf|1\n");
  EXPECT_EQ(Query("SELECT column_name || ' ' || data_type FROM information_schema.columns "
                  "WHERE table_name = 'orvane_lines' AND column_name NOT IN ('ogc_fid', 'geom') "
                  "ORDER BY ordinal_position"),
            "source_file character varying\nline_no bigint\nchannel bigint\n"
            "level_dbm double precision\nmac character varying\nssid character varying\n"
            "rssi_1 bigint\nrssi_2 bigint\nnoise double precision\n");
  EXPECT_EQ(Query("SELECT type, coord_dimension, srid FROM geometry_columns "
                  "WHERE f_table_name = 'orvane_lines'"),
            "POINT|3|4326\n");
  EXPECT_EQ(Query("SELECT source_file, line_no, channel, level_dbm, mac, ssid, rssi_1, rssi_2, "
                  "noise, geom IS NULL, ST_X(geom), ST_Y(geom), ST_Z(geom) FROM orvane_lines "
                  "ORDER BY source_file, line_no"),
            "walk1.tlf|1|6|-89.88|000A959D6816|caf\xC3\xA9, bar||-70||t|||\n"
            "walk1.tlf|2|11|-45.5|00-0C-41-4B-8B-3A|   net|-61|-62||f|13.405|52.52|NaN\n"
            "walk1.tlf|3|149|0.25|000000000001|x|-90|||f|-0.1278|51.5074|35.5\n"
            "walk2.tlf|1|1|-50|AA|y|-1|-2|-95.5|f|1.5|2.5|-3\n");

  // Stopped part way, into the existing table and into a new one: both as they were.
  for (const char* layer : {"", "aborted_lines"}) {
    SinkOptions third;
    third.sourceName = "walk3.tlf";
    third.layer = layer;
    ASSERT_TRUE(sink->Open(*connection_, columns.size() > 0 ? columns : kColumns, third))
        << sink->Error();
    ASSERT_TRUE(sink->Write(std::vector<std::string_view>{"1", "2", "3", "4", "5", "6", "7"},
                            {true, false, 1.0, 2.0, 0.0}))
        << sink->Error();
    sink->Abort();
  }
  EXPECT_EQ(Query("SELECT count(*) FROM orvane_lines"), "4\n");
  EXPECT_EQ(Query("SELECT to_regclass('aborted_lines') IS NULL"), "t\n");
}

TEST_F(Postgis, AnotherTableByNameAndNoPasswordInMessages) {
  auto sink = MakeRowSink(OutputFormat::kPostgis);
  SinkOptions options;
  options.sourceName = "it's \"quoted\".tlf";
  options.layer = "Survey Lines; DROP TABLE x";
  ASSERT_TRUE(sink->Open(*connection_, kColumns, options)) << sink->Error();
  ASSERT_TRUE(WriteLines(*sink, kLines)) << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();
  EXPECT_EQ(Query("SELECT source_file, count(*) FROM \"survey lines; drop table x\" GROUP BY 1"),
            "it's \"quoted\".tlf|3\n");

  // A server that is not there: the reason, without the password.
  for (const std::string& target :
       {"PG:dbname=orvane host=" + *dir_ + " port=1 user=orvane password=s3cr3t-word",
        "PG:dbname=orvane host=" + *dir_ + " port=1 user=orvane password = 's3cr3t word'",
        std::string("PG:postgresql://orvane:s3cr3t-word@localhost:1/orvane")}) {
    EXPECT_FALSE(sink->Open(target, kColumns, options));
    EXPECT_NE(sink->Error().find("cannot connect to the database"), std::string::npos)
        << sink->Error();
    EXPECT_EQ(sink->Error().find("s3cr3t"), std::string::npos) << sink->Error();
  }
}

// The example log through the command line, twice under two names: every text line is a row
// of its log, the levels sum alike, and exactly the lines with a fix have a point.
TEST_F(Postgis, CommandLineAppendsLogs) {
  const std::string log = std::string(ORVANE_SOURCE_DIR) + "/examples/survey.tlf";
  const std::string copy = *dir_ + "/copy.tlf";
  ASSERT_EQ(std::system(("cp " + ShellQuote(log) + " " + ShellQuote(copy)).c_str()), 0);
  const std::string selection = " -t 0=22 -t AP=Channel,Address,RSSI";
  const std::string text = Capture(std::string(ORVANE_BIN) + " convert -q " + ShellQuote(log) +
                                   " -o - -d tab --eol lf --no-titles" + selection);
  long lines = 0, fixes = 0, rssi = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line); ++lines) {
    fixes += line.rfind("3D Fix\t", 0) == 0;
    rssi += std::stol(line.substr(line.rfind('\t') + 1));
  }
  ASSERT_GT(lines, 100);

  for (const std::string& input : {log, copy}) {
    int status = 0;
    const std::string err =
        Capture(std::string(ORVANE_BIN) + " convert -q " + ShellQuote(input) + " -f postgis -o " +
                    ShellQuote(*connection_) + " --layer cli_lines" + selection + " 2>&1",
                &status);
    ASSERT_EQ(status, 0) << err;
  }
  const std::string want = std::to_string(lines) + "|" + std::to_string(fixes) + "|" +
                           std::to_string(rssi) + "|" + std::to_string(lines) + "\n";
  // The log converted first comes first, whatever the paths sort like.
  EXPECT_EQ(Query("SELECT source_file, count(*), count(geom), sum(rssi), max(line_no) "
                  "FROM cli_lines GROUP BY 1 ORDER BY min(ogc_fid)"),
            log + "|" + want + copy + "|" + want);
}

}  // namespace
}  // namespace orvane
