// The PostGIS writer against a real server of its own (scripts/pg-test-server: a Unix socket in
// a fresh folder, gone after the suite), read back through psql.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export/export_support.h"
#include "export/formats.h"
#include "export/sinks.h"
#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"
#include "logbuild/vt3.h"
#include "support/cells.h"
#include "support/paths.h"
#include "support/temp_dir.h"
#include "survey/ap_rows.h"

extern char** environ;

namespace orvane {
namespace {

using testing::Capture;
using testing::Col;
using testing::Padded;
using testing::ShellQuote;

// A text as an SQL string literal.
std::string SqlText(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

struct Line {
  std::vector<std::string> values;
  Position where;
};

bool WriteLines(RowSink& sink, const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    std::vector<std::string_view> values(line.values.begin(), line.values.end());
    if (!sink.Write(testing::CellsOf(values), line.where)) return false;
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
  // The example log with four bytes after its data: other bytes, the same lines. Stored once
  // already, a log is not stored again, so runs that must each add lines take the two.
  static std::string ChangedCopy() {
    const std::string copy = *dir_ + "/changed.tlf";
    const std::string make =
        "cp " + ShellQuote(std::string(testing::SourceFolder()) + "/examples/survey.tlf") + " " +
        ShellQuote(copy) + " && printf '\\0\\0\\0\\0' >> " + ShellQuote(copy);
    EXPECT_EQ(std::system(make.c_str()), 0);
    return copy;
  }
  static std::string Script() {
    return ShellQuote(std::string(testing::SourceFolder()) + "/scripts/pg-test-server");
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
  ASSERT_TRUE(sink->Write(testing::CellsOf{"1", "-50.00", "AA", "y", "-1", "-2", "-95.5"},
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
    ASSERT_TRUE(sink->Write(testing::CellsOf{"1", "2", "3", "4", "5", "6", "7"},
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

// The example log through the command line, and a copy with other bytes after its data: every
// text line is a row of its log, the levels sum alike, and exactly the lines with a fix have a
// point. The same bytes again, under either name, add nothing.
TEST_F(Postgis, CommandLineAppendsLogs) {
  const std::string log = std::string(testing::SourceFolder()) + "/examples/survey.tlf";
  const std::string copy = ChangedCopy();
  const std::string same = *dir_ + "/same.tlf";
  ASSERT_EQ(std::system(("cp " + ShellQuote(log) + " " + ShellQuote(same)).c_str()), 0);
  const std::string selection = " -t 0=22 -t AP=Channel,Address,RSSI";
  const std::string text =
      Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log) +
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
        Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(input) +
                    " -f postgis -o " + ShellQuote(*connection_) + " --layer cli_lines" +
                    selection + " 2>&1",
                &status);
    ASSERT_EQ(status, 0) << err;
  }
  const std::string want = std::to_string(lines) + "|" + std::to_string(fixes) + "|" +
                           std::to_string(rssi) + "|" + std::to_string(lines) + "\n";
  // The log converted first comes first, whatever the paths sort like.
  const std::string stored = log + "|" + want + copy + "|" + want;
  EXPECT_EQ(Query("SELECT source_file, count(*), count(geom), sum(ap_rssi), max(line_no) "
                  "FROM cli_lines GROUP BY 1 ORDER BY min(ogc_fid)"),
            stored);

  for (const std::string& input : {log, same}) {
    int status = 0;
    const std::string err =
        Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(input) +
                    " -f postgis -o " + ShellQuote(*connection_) + " --layer cli_lines" +
                    selection + " 2>&1",
                &status);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("Not stored again: the table cli_lines already holds this log (the same "
                       "bytes, stored as \"" +
                       log + "\")"),
              std::string::npos)
        << err;
  }
  EXPECT_EQ(Query("SELECT source_file, count(*), count(geom), sum(ap_rssi), max(line_no) "
                  "FROM cli_lines GROUP BY 1 ORDER BY min(ogc_fid)"),
            stored);
  // Into another table it is a log like any other.
  int status = 0;
  Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(same) +
              " -f postgis -o " + ShellQuote(*connection_) + " --layer cli_other" + selection +
              " 2>&1",
          &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Query("SELECT count(*) FROM cli_other"), std::to_string(lines) + "\n");
}

// The database's own access-point table, over the sightings of every log stored, is the table
// the command line makes of the same logs.
// A log stored again, under its name or another, adds no sighting; what is heard while the fix is
// lost is stored without a point. A view of the name (the earlier form) is replaced by the table.
TEST_F(Postgis, TheAccessPointTableIsTheCommandLinesTable) {
  ASSERT_EQ(Query("CREATE VIEW orvane_aps AS SELECT 'earlier'::varchar AS bssid"), "");
  std::vector<std::string> logs;
  for (const char* format : {"pernix", "vt3", "tovrel"}) {
    logs.push_back(*dir_ + "/aps." + format);
    const std::string make = std::string(testing::SynthProgram()) + " " + format +
                             " --seed 11 --size 150000 -o " + ShellQuote(logs.back());
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
  }
  testing::TempDir lost;
  logs.push_back(lost.Write("lost.vt3", testing::FixLossLog()));
  std::string all;
  for (const std::string& log : logs) {
    all += " " + ShellQuote(log);
    // One log at a time: the table is the same over every log stored so far.
    int status = 0;
    const std::string err =
        Capture(std::string(testing::OrvaneProgram()) + " aps -q " + ShellQuote(log) +
                    " -f postgis -o " + ShellQuote(*connection_) + " 2>&1",
                &status);
    ASSERT_EQ(status, 0) << err;
  }
  // The same bytes again, under the same name and another.
  const std::string again = *dir_ + "/again.vt3";
  ASSERT_EQ(std::system(("cp " + ShellQuote(logs[1]) + " " + ShellQuote(again)).c_str()), 0);
  for (const std::string& log : {logs[1], again}) {
    int status = 0;
    const std::string err =
        Capture(std::string(testing::OrvaneProgram()) + " aps -q " + ShellQuote(log) +
                    " -f postgis -o " + ShellQuote(*connection_) + " 2>&1",
                &status);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find(": not stored again: the table orvane_sightings already holds this log"),
              std::string::npos)
        << err;
  }
  EXPECT_EQ(Query("SELECT count(DISTINCT source_file) FROM orvane_sightings"), "4\n");
  EXPECT_EQ(Query("SELECT string_agg(coalesce(rssi || ' at ' || round(ST_Y(geom)::numeric, 4), "
                  "rssi || ' nowhere'), ', ' ORDER BY ogc_fid) FROM orvane_sightings "
                  "WHERE source_file = " +
                  SqlText(logs.back())),
            "-60 at 51.5007, -40 nowhere, -45 nowhere, -58 at 51.5020\n");
  // The command line's columns and the database's, side by side. The database places each
  // access point at its weighted centroid, which the command line gives beside its fit.
  const std::string table = Capture(std::string(testing::OrvaneProgram()) + " aps -q" + all +
                                    " -d tab --eol lf --no-titles");
  const std::pair<const char*, const char*> same[] = {
      {"bssid", "BSSID"},
      {"ssid", "SSID"},
      {"channel", "Channel"},
      {"channels", "Channels"},
      {"privacy", "Privacy"},
      {"first_seen", "First Seen"},
      {"last_seen", "Last Seen"},
      {"clock", "Clock"},
      {"sightings", "Sightings"},
      {"logs", "Logs"},
      {"max_rssi", "Max RSSI"},
      {"max_rssi_seen", "Max RSSI Seen"},
      {"max_rssi_latitude", "Max RSSI Latitude"},
      {"max_rssi_longitude", "Max RSSI Longitude"},
      {"latitude", "Centroid Latitude"},
      {"longitude", "Centroid Longitude"},
      {"centroid_latitude", "Centroid Latitude"},
      {"centroid_longitude", "Centroid Longitude"},
      {"uncertainty", "Uncertainty"},
      {"estimate_sightings", "Estimate Sightings"},
  };
  std::string select;
  for (const auto& [column, title] : same)
    select += (select.empty() ? "" : ", ") + std::string(column);
  const std::string view =
      Capture("psql -X -A -t -q -F '	' -h " + ShellQuote(*dir_) + " -U orvane -d orvane -c " +
              ShellQuote("SELECT " + select + " FROM orvane_aps") + " 2>&1");
  auto rows = [](const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> cells;
      size_t from = 0;
      for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        cells.push_back(line.substr(from, tab - from));
      cells.push_back(line.substr(from));
      out.push_back(cells);
    }
    return out;
  };
  std::vector<std::string> titles;
  for (const orvane::Column& c : orvane::survey::ApColumns()) titles.push_back(c.title);
  const auto want = rows(table);
  const auto got = rows(view);
  ASSERT_GT(want.size(), 5u) << table;
  ASSERT_EQ(got.size(), want.size()) << view;
  for (size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(got[r].size(), std::size(same)) << view;
    ASSERT_EQ(want[r].size(), titles.size()) << table;
    SCOPED_TRACE(want[r][0]);
    for (size_t c = 0; c < std::size(same); ++c) {
      const size_t at = std::find(titles.begin(), titles.end(), same[c].second) - titles.begin();
      ASSERT_LT(at, titles.size()) << same[c].second;
      const std::string& mine = want[r][at];
      // Positions and the spread are sums in another order: equal to their last digit or so.
      if (orvane::survey::ApColumns()[at].kind == orvane::FieldKind::kDecimal && !mine.empty() &&
          !got[r][c].empty()) {
        EXPECT_NEAR(std::stod(got[r][c]), std::stod(mine),
                    same[c].second == std::string("Uncertainty") ? 0.11 : 2e-7)
            << same[c].first;
      } else {
        EXPECT_EQ(got[r][c], mine) << same[c].first;
      }
    }
  }
  EXPECT_EQ(Query("SELECT count(*) FROM orvane_aps WHERE method = 'centroid'"),
            Query("SELECT count(*) FROM orvane_aps WHERE latitude IS NOT NULL"));
  // The table's point is the estimate.
  EXPECT_EQ(Query("SELECT count(*) FROM orvane_aps WHERE geom IS NOT NULL AND "
                  "abs(ST_Y(geom) - latitude) < 1e-6"),
            Query("SELECT count(*) FROM orvane_aps WHERE latitude IS NOT NULL"));

  // A table with its key, which a GIS client opens by: the first column, the address as a number,
  // and the point column registered with its type and reference system.
  EXPECT_EQ(Query("SELECT relkind FROM pg_class WHERE oid = to_regclass('orvane_aps')"), "r\n");
  EXPECT_EQ(Query("SELECT a.attname FROM pg_constraint c JOIN pg_attribute a ON a.attrelid = "
                  "c.conrelid AND a.attnum = ANY (c.conkey) WHERE c.conrelid = "
                  "'orvane_aps'::regclass AND c.contype = 'p'"),
            "ap_id\n");
  EXPECT_EQ(Query("SELECT column_name, data_type FROM information_schema.columns WHERE "
                  "table_name = 'orvane_aps' AND ordinal_position = 1"),
            "ap_id|bigint\n");
  EXPECT_EQ(Query("SELECT count(*) = count(DISTINCT ap_id), count(*) > 5 FROM orvane_aps"),
            "t|t\n");
  EXPECT_EQ(Query("SELECT ap_id FROM orvane_aps WHERE bssid = '02:4F:52:00:00:01'"),
            std::to_string(0x024F52000001LL) + "\n");
  EXPECT_EQ(Query("SELECT type, srid FROM geometry_columns WHERE f_table_name = 'orvane_aps'"),
            "POINT|4326\n");

  // And QGIS itself opens it as a layer of points with no key chosen, one feature a row.
  if (std::system("/usr/bin/python3 -c 'import qgis.core' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "PyQGIS (python3-qgis) is not installed: scripts/install-deps installs it";
  }
  const std::string script = lost.Write("open.py", R"PY(
import sys
from qgis.core import QgsApplication, QgsDataSourceUri, QgsVectorLayer
app = QgsApplication([], False)
app.initQgis()
uri = QgsDataSourceUri(sys.argv[1])
uri.setDataSource('public', 'orvane_aps', 'geom')
layer = QgsVectorLayer(uri.uri(False), 'aps', 'postgres')
ids = [f.id() for f in layer.getFeatures()] if layer.isValid() else []
print(layer.isValid(), layer.featureCount(), len(set(ids)), layer.geometryType(),
      layer.crs().authid())
app.exitQgis()
)PY");
  const std::string opened =
      Capture("QT_QPA_PLATFORM=offscreen /usr/bin/python3 " + ShellQuote(script) + " " +
              ShellQuote(connection_->substr(3)) + " 2>/dev/null");
  const std::string rowCount = Query("SELECT count(*) FROM orvane_aps");
  const std::string n = rowCount.substr(0, rowCount.find('\n'));
  EXPECT_EQ(opened, "True " + n + " " + n + " 0 EPSG:4326\n");
}

// --- Masking and connection strings: no server needed. ---

TEST(PostgisConnection, PasswordsAreMaskedByTheStringsStructure) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"PG:dbname=survey password=s3cret host=db", "PG:dbname=survey password=*** host=db"},
      {"PG:password = 'a b\\' c' dbname=x", "PG:password = *** dbname=x"},
      // Every password keyword, and a short one masks nothing else.
      {"PG:host=a password=a dbname=area password='a'",
       "PG:host=a password=*** dbname=area password=***"},
      {"PG:postgresql://me:s3cret@db:5432/survey", "PG:postgresql://me:***@db:5432/survey"},
      {"PG:postgres://me:p%40ss@db/survey?sslmode=require",
       "PG:postgres://me:***@db/survey?sslmode=require"},
      {"PG:postgresql://db/survey?user=me&password=s3cret&sslmode=require",
       "PG:postgresql://db/survey?user=me&password=***&sslmode=require"},
      {"PG:postgresql://me@db/survey", "PG:postgresql://me@db/survey"},
      // An '@' or '/' in the password not written %40 or %2F: libpq takes the rest for the host,
      // and a message must not show it from there on.
      {"PG:postgresql://me:p@ss@db/survey", "PG:postgresql://me:***@db/survey"},
      {"postgresql://me:a/b@c@db/survey?sslmode=require",
       "postgresql://me:***@db/survey?sslmode=require"},
      {"cannot connect to postgresql://me:p@ss@db/survey: no",
       "cannot connect to "
       "postgresql://me:***@db/survey: no"},
      // Words that are no password keyword stay.
      {"password authentication failed for user \"me\"",
       "password authentication failed for user \"me\""},
      {"PG:dbname=mypassword=x host=h", "PG:dbname=mypassword=x host=h"},
      {"cannot connect to \"PG:dbname=a password=b c=d\": no",
       "cannot connect to \"PG:dbname=a password=*** c=d\": no"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutPasswords(c.text), c.shown) << c.text;
}

// What PostgreSQL could not read is a usage error, said without quoting the string; what it
// can is left to the connection.
TEST(PostgisConnection, AConnectionStringIsCheckedByItsStructure) {
  struct Case {
    const char* target;
    const char* problem;  // a part of the message; nullptr: accepted
  };
  const Case cases[] = {
      {"PG:dbname=survey host=db user=me", nullptr},
      {"PG:dbname='a b' password = 'x y'", nullptr},
      {"PG:", nullptr},
      {"PG:postgresql://me:p%40ss@db:5432/survey?sslmode=require", nullptr},
      {"postgresql:///survey?host=/tmp/pg&user=me", nullptr},
      {"postgres://[::1]:5432/survey", nullptr},
      {"postgresql://me:p@ss@db/survey", "holds an @ or a /: write them as %40 and %2F"},
      {"PG:postgresql://me:a/b@db/survey", "holds an @ or a /"},
      {"postgresql://me:p%4ss@db/survey", "a % that is not followed by two hexadecimal digits"},
      {"postgresql://me:p ss@db/survey", "holds a space"},
      {"postgresql://[::1/survey", "does not close it"},
      {"postgresql://db/survey?sslmode", "without a name=value form"},
      {"PG:dbname=survey host", "not of the form keyword=value"},
      {"PG:=survey", "a value without a keyword"},
      {"survey.db", "a PostGIS target is a connection string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string problem = ConnectionProblem(c.target);
    if (!c.problem) {
      EXPECT_EQ(problem, "");
      continue;
    }
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_EQ(problem.find("ss@"), std::string::npos) << problem;
  }

  // Through the command line, for the table of lines and the survey's store alike: status 2,
  // before any connection, and no part of the password.
  for (const char* command : {"convert", "aps"}) {
    int status = 0;
    const std::string err =
        Capture(std::string(testing::OrvaneProgram()) + " " + command + " -q " +
                    ShellQuote(std::string(testing::SourceFolder()) + "/examples/survey.vt3") +
                    " -f postgis -o " +
                    ShellQuote("postgresql://orvane:s3cr@t-word@localhost/orvane") + " 2>&1",
                &status);
    EXPECT_EQ(status, 2) << command << ": " << err;
    EXPECT_NE(err.find("write them as %40"), std::string::npos) << err;
    EXPECT_EQ(err.find("t-word"), std::string::npos) << err;
  }
}

TEST(PostgisConnection, ConnectTimeoutInEitherForm) {
  struct Case {
    const char* connection;
    const char* result;
  };
  const Case cases[] = {
      {"PG:dbname=survey", "PG:dbname=survey connect_timeout=20"},
      {"PG:dbname=survey connect_timeout = 3", "PG:dbname=survey connect_timeout = 3"},
      // A password that reads like the setting is a password.
      {"PG:password=connect_timeout=3", "PG:password=connect_timeout=3 connect_timeout=20"},
      {"PG:postgresql://db/survey", "PG:postgresql://db/survey?connect_timeout=20"},
      {"PG:postgresql://db/survey?user=me", "PG:postgresql://db/survey?user=me&connect_timeout=20"},
      {"PG:postgresql://db/survey?connect_timeout=5",
       "PG:postgresql://db/survey?connect_timeout=5"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithConnectTimeout(c.connection, 20), c.result);
}

// --- Against the server. ---

// Starts a shell command in the background (`exec`ed, so the pid is the program's own).
pid_t Start(const std::string& command) {
  const std::string line = "exec " + command;
  const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
      0)
    return -1;
  return pid;
}

// Polls the condition until it holds or a minute has passed (a loaded machine is slow, a hang
// is not).
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The exit status once the process has ended within a minute; -1 if it has not.
int Finished(pid_t pid) {
  int status = -1;
  int code = -1;
  Eventually([&] {
    if (::waitpid(pid, &status, WNOHANG) != pid) return false;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  });
  return code;
}

// Each value into a column of an existing table of another type: it goes in exactly as written,
// or the run fails naming the column and the table keeps what it held.
TEST_F(Postgis, AValueThatDoesNotFitAnExistingColumnFailsTheRunNamingIt) {
  ASSERT_EQ(Query("CREATE TABLE fit (ogc_fid serial PRIMARY KEY, source_file varchar, "
                  "line_no bigint, i2 smallint, i4 integer, i8 bigint, n52 numeric(5,2), "
                  "f4 real, f8 double precision, t3 varchar(3), yes boolean, "
                  "geom geometry(PointZ, 4326), CONSTRAINT small CHECK (i8 < 1000000)); "
                  "INSERT INTO fit (source_file) VALUES ('before')"),
            "");
  struct Case {
    const char* column;
    const char* value;
    const char* stored;  // nullptr: the run fails
  };
  const Case cases[] = {
      {"i4", "-94.92", nullptr},
      {"i4", "a marker", nullptr},
      {"i4", "inf", nullptr},
      {"i4", "nan", nullptr},
      {"i4", "1e3", nullptr},
      {"i4", "2147483648", nullptr},
      {"i4", "-2147483648", "-2147483648"},
      {"i4", "12.00", nullptr},
      {"i4", "  -7 ", "-7"},
      {"i4", "", nullptr /* NULL, below */},
      {"i2", "40000", nullptr},
      {"i2", "-32768", "-32768"},
      {"i8", "99999999999999999999", nullptr},
      {"i8", "12345678901234567.0", nullptr},
      {"n52", "-94.92", "-94.92"},
      {"n52", "-94.925", nullptr},
      {"n52", "1000.5", nullptr},
      {"n52", "999.990", "999.99"},
      {"f4", "-94.92", "-94.92"},
      {"f4", "13.4051234", nullptr},
      {"f4", "1e39", nullptr},
      {"f8", "-94.92", "-94.92"},
      {"f8", "Infinity", nullptr},
      {"f8", "-nan", nullptr},
      {"f8", "2D Fix", nullptr},
      {"f8", "18014398509481985", nullptr},
      {"t3", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"t3", "abcd", nullptr},
  };
  auto sink = MakeRowSink(OutputFormat::kPostgis);
  SinkOptions options;
  options.layer = "fit";
  options.sourceName = "case";
  // Each column is given as the field of a log that fills it would be: a field of a wider kind
  // would widen the columns of the types the program makes (bigint, double precision).
  auto kind = [](const char* column) {
    return column[0] == 'i'   ? FieldKind::kInteger
           : column[0] == 't' ? FieldKind::kText
                              : FieldKind::kDecimal;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- \"" + c.value + "\"");
    const std::vector<Column> columns = {Col(c.column, kind(c.column))};
    ASSERT_TRUE(sink->Open(*connection_, columns, options)) << sink->Error();
    const bool empty = *c.value == '\0';
    const bool fits = sink->Write(testing::CellsOf{c.value}, {}) && sink->Commit();
    EXPECT_EQ(fits, c.stored != nullptr || empty) << sink->Error();
    if (fits) {
      EXPECT_EQ(Query(std::string("SELECT coalesce(") + c.column + "::text, 'NULL') FROM fit " +
                      "WHERE source_file = 'case'"),
                std::string(empty ? "NULL" : c.stored) + "\n");
      Query("DELETE FROM fit WHERE source_file = 'case'");
    } else {
      sink->Abort();
      EXPECT_NE(sink->Error().find(std::string("does not fit the column ") + c.column + " ("),
                std::string::npos)
          << sink->Error();
    }
  }

  // A column of a type no value of a log goes into is refused before anything is written.
  EXPECT_FALSE(
      sink->Open(*connection_, std::vector<Column>{Col("yes", FieldKind::kText)}, options));
  EXPECT_NE(sink->Error().find("the column yes of the table fit"), std::string::npos)
      << sink->Error();

  // A value the server refuses (the table's own check): the run fails with the server's reason,
  // not the statement that carried it.
  ASSERT_TRUE(
      sink->Open(*connection_, std::vector<Column>{Col("i8", FieldKind::kInteger)}, options));
  const bool written = sink->Write(testing::CellsOf{"5"}, {}) &&
                       sink->Write(testing::CellsOf{"2000000"}, {}) && sink->Commit();
  EXPECT_FALSE(written);
  sink->Abort();
  EXPECT_NE(sink->Error().find("line 2: ERROR: new row for relation \"fit\" violates check "
                               "constraint \"small\""),
            std::string::npos)
      << sink->Error();
  // Neither the statement nor the row the server quotes.
  for (const char* sql : {"COPY ", "INSERT ", "SELECT ", "Failing row", "2000000"})
    EXPECT_EQ(sink->Error().find(sql), std::string::npos) << sink->Error();

  EXPECT_EQ(Query("SELECT count(*), min(source_file) FROM fit"), "1|before\n");
}

// The example logs of two formats into one table through the command line: each type's field
// has a column of its own, of its own type. Before, the Tovrel log's integer "marker" took the
// VTA log's marker texts, and the access points' RSSI and the spectrum's shared "rssi_N".
TEST_F(Postgis, EachTypesFieldKeepsItsOwnColumnAcrossFormats) {
  const std::string examples = std::string(testing::SourceFolder()) + "/examples/";
  const std::string target = " -f postgis -o " + ShellQuote(*connection_) + " --layer formats";
  int status = 0;
  std::string err = Capture(std::string(testing::OrvaneProgram()) + " convert -q " +
                                ShellQuote(examples + "survey.tlf") + target +
                                " -t 'Other Fields=Marker' -t AP=RSSI -t GPS=Status 2>&1",
                            &status);
  ASSERT_EQ(status, 0) << err;
  const std::string vta = examples + "survey.vta";
  const std::string selection = " -t 'Full Spectrum' -t 'RTC Data=Marker' -t 'AP/Sta Data=RSSI'";
  err = Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(vta) + target +
                    selection + " 2>&1",
                &status);
  ASSERT_EQ(status, 0) << err;
  const std::string columns = Query(
      "SELECT string_agg(column_name || ' ' || data_type, ', ' ORDER BY ordinal_position) "
      "FROM information_schema.columns WHERE table_name = 'formats' "
      "AND column_name NOT LIKE 'full_spectrum_rssi_%' AND column_name NOT IN ('ogc_fid', 'geom')");
  EXPECT_EQ(columns,
            "source_file character varying, line_no bigint, "
            "other_fields_marker bigint, ap_rssi bigint, status character varying, "
            "rtc_data_marker character varying, ap_sta_data_rssi bigint\n");
  EXPECT_EQ(Query("SELECT count(*), min(data_type), max(data_type) FROM information_schema.columns "
                  "WHERE table_name = 'formats' AND column_name ~ '^full_spectrum_rssi_[0-9]+$'"),
            "256|double precision|double precision\n");

  // The first spectrum value of every VTA line, as the CSV output writes it.
  const std::string text =
      Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(vta) +
              " -f csv -o - --eol lf --no-titles" + selection);
  double sum = 0;
  long lines = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string first = line.substr(0, line.find(','));
    if (first.empty()) continue;
    sum += std::stod(first);
    ++lines;
  }
  ASSERT_GT(lines, 0);
  char want[64];
  std::snprintf(want, sizeof want, "%ld|%.2f\n", lines, sum);
  EXPECT_EQ(
      Query("SELECT count(full_spectrum_rssi_1), round(sum(full_spectrum_rssi_1)::numeric, 2) "
            "FROM formats WHERE source_file = " +
            SqlText(vta)),
      want);
}

// A column an earlier log created with another type, through the command line: the run fails
// naming the column (status 4) and the table is as it was.
TEST_F(Postgis, CommandLineFailsOnAColumnOfAnotherType) {
  ASSERT_EQ(Query("CREATE TABLE older (ogc_fid serial PRIMARY KEY, source_file varchar, "
                  "line_no bigint, full_spectrum_rssi_1 integer, geom geometry(PointZ, 4326)); "
                  "INSERT INTO older (source_file) VALUES ('before')"),
            "");
  int status = 0;
  const std::string err = Capture(
      std::string(testing::OrvaneProgram()) + " convert -q " +
          ShellQuote(std::string(testing::SourceFolder()) + "/examples/survey.vta") +
          " -f postgis --layer older -t 'Full Spectrum' -o " + ShellQuote(*connection_) + " 2>&1",
      &status);
  EXPECT_EQ(status, 4) << err;
  EXPECT_NE(
      err.find("does not fit the column full_spectrum_rssi_1 (32-bit integer) of the table older"),
      std::string::npos)
      << err;
  EXPECT_EQ(Query("SELECT count(*) FROM older"), "1\n");
  EXPECT_EQ(Query("SELECT count(*) FROM information_schema.columns WHERE table_name = 'older'"),
            "5\n");
}

TEST_F(Postgis, ADatabaseWithoutPostgisIsRefused) {
  Query("CREATE DATABASE plain");
  const std::string plain = "PG:dbname=plain host=" + *dir_ + " user=orvane";
  int status = 0;
  const std::string err =
      Capture(std::string(testing::OrvaneProgram()) + " convert -q " +
                  ShellQuote(std::string(testing::SourceFolder()) + "/examples/survey.tlf") +
                  " -f postgis -o " + ShellQuote(plain) + " 2>&1",
              &status);
  EXPECT_EQ(status, 4) << err;
  EXPECT_NE(err.find("the database has no PostGIS"), std::string::npos) << err;
  EXPECT_EQ(Capture("psql -X -A -t -q -h " + ShellQuote(*dir_) +
                    " -U orvane -d plain -c 'SELECT count(*) FROM pg_tables WHERE schemaname = "
                    "current_schema()' 2>&1"),
            "0\n");
}

// A run waiting on a lock another session holds ends at the first interrupt, while the lock is
// still held, and its statement is cancelled on the server.
TEST_F(Postgis, AStopEndsARunWaitingOnALock) {
  ASSERT_EQ(Query("CREATE TABLE locked (ogc_fid serial PRIMARY KEY, source_file varchar, "
                  "line_no bigint, geom geometry(PointZ, 4326))"),
            "");
  const pid_t holder = Start("psql -X -q -h " + ShellQuote(*dir_) +
                             " -U orvane -d orvane -c 'BEGIN; LOCK TABLE locked; "
                             "SELECT pg_sleep(600) AS holding_the_lock' >/dev/null 2>&1");
  ASSERT_GT(holder, 0);
  auto waiting = [] {
    return Query(
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
        "query NOT LIKE '%holding_the_lock%'");
  };
  ASSERT_TRUE(Eventually([] {
    return Query(
               "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
               "WHERE c.relname = 'locked' AND l.mode = 'AccessExclusiveLock' AND l.granted") ==
           "1\n";
  }));

  const std::string err = *dir_ + "/stop.err";
  const pid_t run =
      Start(std::string(testing::OrvaneProgram()) + " convert -q " +
            ShellQuote(std::string(testing::SourceFolder()) + "/examples/survey.tlf") +
            " -t AP=RSSI -f postgis --layer locked -o " + ShellQuote(*connection_) + " 2>" +
            ShellQuote(err));
  ASSERT_GT(run, 0);
  const bool waited = Eventually([&] { return waiting() == "1\n"; });
  ::kill(run, SIGINT);
  const int status = Finished(run);
  if (status < 0) {
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
  }
  // The lock is still held: the run did not end because it was released.
  const std::string holding = Query(
      "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%holding_the_lock%' AND "
      "pid <> pg_backend_pid()");
  const std::string stillWaiting = waiting();
  Query(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE "
      "'%holding_the_lock%' AND pid <> pg_backend_pid()");
  ::kill(holder, SIGTERM);
  ::waitpid(holder, nullptr, 0);

  EXPECT_TRUE(waited) << "the run never waited on the lock";
  EXPECT_EQ(status, 130) << testing::ReadFile(err);
  EXPECT_EQ(holding, "1\n");
  EXPECT_EQ(stillWaiting, "0\n");
  EXPECT_EQ(Query("SELECT count(*) FROM locked"), "0\n");
}

// Two runs into one table that does not exist yet, at once: both create it as far as they know,
// and both succeed, one after the other.
TEST_F(Postgis, TwoRunsIntoOneNewTableAtOnceBothSucceed) {
  // Both runs stop at the reference systems while a session holds them, so they meet at the
  // point of creating the table.
  const pid_t holder = Start("psql -X -q -h " + ShellQuote(*dir_) +
                             " -U orvane -d orvane -c 'BEGIN; LOCK TABLE spatial_ref_sys; "
                             "SELECT pg_sleep(600) AS holding_the_lock' >/dev/null 2>&1");
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(Eventually([] {
    return Query(
               "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
               "WHERE c.relname = 'spatial_ref_sys' AND l.mode = 'AccessExclusiveLock' AND "
               "l.granted") == "1\n";
  }));
  const std::string log = std::string(testing::SourceFolder()) + "/examples/survey.tlf";
  const std::string logs[] = {log, ChangedCopy()};
  std::vector<pid_t> runs;
  for (int i = 0; i < 2; ++i)
    runs.push_back(
        Start(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(logs[i]) +
              " -t AP=Channel,RSSI -f postgis --layer together -o " + ShellQuote(*connection_) +
              " 2>" + ShellQuote(*dir_ + "/together" + std::to_string(i) + ".err")));
  const bool met = Eventually([] {
    return Query(
               "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
               "query NOT LIKE '%holding_the_lock%'") == "2\n";
  });
  Query(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE "
      "'%holding_the_lock%' AND pid <> pg_backend_pid()");
  ::kill(holder, SIGTERM);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(met);
  for (int i = 0; i < 2; ++i) {
    const int status = Finished(runs[static_cast<size_t>(i)]);
    if (status < 0) ::kill(runs[static_cast<size_t>(i)], SIGKILL);
    EXPECT_EQ(status, 0) << testing::ReadFile(*dir_ + "/together" + std::to_string(i) + ".err");
  }
  const std::string lines =
      Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log) +
              " -o - --no-titles --eol lf -t AP=Channel,RSSI | wc -l");
  EXPECT_EQ(Query("SELECT count(*) / 2, count(DISTINCT ogc_fid) % 2 FROM together"),
            std::to_string(std::stol(lines)) + "|0\n");
}

// A name the driver would rewrite works for every run; one PostgreSQL cannot take is refused
// before anything is written.
TEST_F(Postgis, LayerNamesWorkForTheNextRunAndTooLongOnesAreRefused) {
  const std::string log = std::string(testing::SourceFolder()) + "/examples/survey.tlf";
  const std::string longest(49, 'n');
  const std::string uri = "PG:postgresql:///orvane?host=" + *dir_ + "&user=orvane";
  struct Case {
    std::string layer, table, connection;
  };
  const Case cases[] = {
      {"site-a", "site-a", *connection_},
      {"Site#B", "site#b", *connection_},
      {"it's \"q\"", "it's \"q\"", *connection_},
      {longest, longest, *connection_},
      // The URI form, which also gets a connection time limit, with GDAL's prefix and alone.
      {"uri_lines", "uri_lines", uri},
      {"bare_uri_lines", "bare_uri_lines", uri.substr(3)},
  };
  const std::string logs[] = {log, ChangedCopy()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    for (int run = 0; run < 2; ++run) {
      int status = 0;
      const std::string err =
          Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(logs[run]) +
                      " -t AP=RSSI -f postgis --layer " + ShellQuote(c.layer) + " -o " +
                      ShellQuote(c.connection) + " 2>&1",
                  &status);
      ASSERT_EQ(status, 0) << err;
    }
    std::string quoted;
    for (char ch : c.table) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    EXPECT_EQ(Query("SELECT count(DISTINCT line_no) * 2 = count(*) FROM \"" + quoted + "\""),
              "t\n");
  }

  int status = 0;
  const std::string err =
      Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log) +
                  " -f postgis --layer " + std::string(50, 'n') + " -o " +
                  ShellQuote(*connection_) + " 2>&1",
              &status);
  EXPECT_EQ(status, 2) << err;
  EXPECT_NE(err.find("is 50 bytes long; it takes at most 49"), std::string::npos) << err;
  // The sink refuses it too, for callers that do not check first.
  auto sink = MakeRowSink(OutputFormat::kPostgis);
  SinkOptions options;
  options.layer = "s." + std::string(64, 'n');
  EXPECT_FALSE(sink->Open(*connection_, kColumns, options));
  EXPECT_NE(sink->Error().find("is 64 bytes long"), std::string::npos);
}

// The tables of the survey's store, and the note of the logs stored, take no lines: a line in the
// sightings would be an access point without an address in the team's table.
TEST_F(Postgis, TheSurveysTablesAreRefusedAsALayer) {
  const std::string log = std::string(testing::SourceFolder()) + "/examples/survey.tlf";
  for (const char* layer :
       {"orvane_sightings", "ORVANE_APS", "public.orvane_sightings", "orvane_stored_logs"}) {
    SCOPED_TRACE(layer);
    int status = 0;
    const std::string err =
        Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log) +
                    " -t AP=RSSI -f postgis --layer " + ShellQuote(layer) + " -o " +
                    ShellQuote(*connection_) + " 2>&1",
                &status);
    EXPECT_EQ(status, 2) << err;
    EXPECT_NE(err.find("is one the program keeps itself"), std::string::npos) << err;
  }
  EXPECT_EQ(Query("SELECT to_regclass('orvane_sightings') IS NULL"), "t\n");
}

// Logs of every format into one table in either order: a field that is a text in one format and
// a number in another (a marker), or a decimal in one and an integer in another (a spectrum's
// levels), widens the column, and every value reads as in a table of that log alone.
TEST_F(Postgis, LogsOfEveryFormatShareOneTableInAnyOrder) {
  struct Case {
    const char* first;
    const char* second;
    const char* selection;
    const char* column;
    const char* type;  // of the column once both are in
  };
  const Case cases[] = {
      {"survey.vt3", "survey.vta", " -t 'AP/Sta Data=RSSI' -t 'RTC Data=Marker'", "rtc_data_marker",
       "character varying"},
      {"survey.pnx", "survey.tlf", " -t 'Spectrum=Individual RSSI'", "spectrum_individual_rssi_1",
       "double precision"},
  };
  const std::string examples = std::string(testing::SourceFolder()) + "/examples/";
  auto store = [&](const std::string& log, const std::string& table, const char* selection) {
    int status = 0;
    const std::string err =
        Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log) +
                    " -f postgis -o " + ShellQuote(*connection_) + " --layer " + table + selection +
                    " 2>&1",
                &status);
    EXPECT_EQ(status, 0) << log << " into " << table << ": " << err;
  };
  auto values = [&](const std::string& table, const std::string& column, const std::string& log) {
    return Query("SELECT count(*), string_agg(coalesce(" + column +
                 "::text, 'NULL'), ',' ORDER "
                 "BY line_no) FROM " +
                 table + " WHERE source_file = " + SqlText(log));
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.column);
    const std::string logs[] = {examples + c.first, examples + c.second};
    const std::string name = std::to_string(k);
    for (int i = 0; i < 2; ++i) store(logs[i], "alone_" + name + std::to_string(i), c.selection);
    for (int order = 0; order < 2; ++order) {
      const std::string table = "mixed_" + name + std::to_string(order);
      store(logs[order], table, c.selection);
      store(logs[1 - order], table, c.selection);
      EXPECT_EQ(Query("SELECT data_type FROM information_schema.columns WHERE table_name = '" +
                      table + "' AND column_name = '" + c.column + "'"),
                std::string(c.type) + "\n");
      for (int i = 0; i < 2; ++i) {
        const std::string want = values("alone_" + name + std::to_string(i), c.column, logs[i]);
        EXPECT_GT(want.size(), 4u) << want;
        EXPECT_EQ(values(table, c.column, logs[i]), want) << logs[i];
      }
    }
  }
}

// A line written while the fix is lost has no point, though the receiver repeats the last
// position: a point there would place it where the loss began.
TEST_F(Postgis, ALineWithoutAFixHasNoPoint) {
  testing::TempDir dir;
  const std::string log = dir.Write("lost.vt3", testing::FixLossLog());
  int status = 0;
  const std::string err =
      Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log) +
                  " -f postgis --layer lost_lines -t 'AP/Sta Data=RSSI' -o " +
                  ShellQuote(*connection_) + " 2>&1",
              &status);
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(Query("SELECT string_agg(coalesce(ap_sta_data_rssi || ' at ' || "
                  "round(ST_X(geom)::numeric, 4) || ' ' || round(ST_Y(geom)::numeric, 4), "
                  "ap_sta_data_rssi || ' nowhere'), ', ' ORDER BY line_no) FROM lost_lines"),
            "-60 at -0.1246 51.5007, -40 nowhere, -45 nowhere, -58 at -0.1230 51.5020\n");
}

// A line the server refuses (the table's own check) is named by its number; the server's reason
// stays, the row it quotes (here 256 levels and a point) does not.
TEST_F(Postgis, ARefusedLineIsNamedNotPrinted) {
  ASSERT_EQ(Query("CREATE TABLE checked (ogc_fid serial PRIMARY KEY, source_file varchar, "
                  "line_no bigint CONSTRAINT first_two CHECK (line_no < 3), "
                  "geom geometry(PointZ, 4326))"),
            "");
  int status = 0;
  const std::string err = Capture(
      std::string(testing::OrvaneProgram()) + " convert -q " +
          ShellQuote(std::string(testing::SourceFolder()) + "/examples/survey.vta") +
          " -f postgis --layer checked -t 'Full Spectrum' -o " + ShellQuote(*connection_) + " 2>&1",
      &status);
  EXPECT_EQ(status, 4) << err;
  EXPECT_NE(err.find("the database refused the lines: line 3: ERROR: new row for relation "
                     "\"checked\" violates check constraint \"first_two\""),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Failing row"), std::string::npos) << err;
  EXPECT_LT(err.size(), 400u) << err;
  EXPECT_EQ(Query("SELECT count(*) FROM checked"), "0\n");
}

}  // namespace
}  // namespace orvane
