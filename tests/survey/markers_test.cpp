// Positions from marker presses: the logs are built here with presses and sightings at known
// places, and the places the survey's pass tells the products are compared with the walk's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/geodesy.h"
#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"
#include "logbuild/lengthframed.h"
#include "logbuild/pernix.h"
#include "logbuild/quastrel.h"
#include "logbuild/tovrel.h"
#include "logbuild/vt3.h"
#include "logbuild/vta.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "survey/log_walk.h"
#include "survey/markers.h"
#include "survey/pipeline.h"

namespace orvane {
namespace {

namespace tv = logbuild::tovrel;
using testing::ShellQuote;
using testing::TempDir;

// Where each sighting was placed, by its level (each sighting of a test has a level of its own).
class Places final : public survey::SurveyProduct {
 public:
  void Fix(const FixObservation& f) override { where_ = f.where; }
  void Sighting(const ApSighting& s) override { at.push_back({s.rssi, where_}); }
  std::vector<std::pair<int, Position>> at;

 private:
  Position where_;
};

std::vector<std::pair<int, Position>> Placed(const std::string& markers, const std::string& log,
                                             std::string* problem = nullptr) {
  survey::MarkerFile file;
  std::string error;
  EXPECT_TRUE(survey::ReadMarkers(markers, file, error)) << error;
  const survey::MarkerScan scan = survey::ScanMarkers(file, {log});
  if (problem) *problem = scan.problem;
  Places places;
  survey::PassHooks hooks;
  hooks.markerFile = &file;
  hooks.markers = &scan;
  survey::RunSurveyPass({log}, {&places}, hooks);
  return places.at;
}

const logbuild::Mac kAp = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};

struct Expected {
  int rssi;
  std::optional<std::pair<double, double>> xy;  // plan metres; none: no position
};

void ExpectPlan(const std::vector<std::pair<int, Position>>& got,
                const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("sighting at " + std::to_string(want[i].rssi) + " dBm");
    EXPECT_EQ(got[i].first, want[i].rssi);
    EXPECT_EQ(got[i].second.valid, want[i].xy.has_value());
    if (!want[i].xy || !got[i].second.valid) continue;
    EXPECT_NEAR(PlanMetres::ToMetres(got[i].second.longitude), want[i].xy->first, 1e-6);
    EXPECT_NEAR(PlanMetres::ToMetres(got[i].second.latitude), want[i].xy->second, 1e-6);
  }
}

// What a walk of a log was told of its markers: each value, and its clock's second (-1: none).
class MarkerLog final : public Observer {
 public:
  void Marker(const MarkerObservation& m) override {
    told.emplace_back(std::string(m.value), m.clock.Valid() ? m.clock.second : -1);
  }
  std::vector<std::pair<std::string, int>> told;
};

// Every reader tells the marker of each record that carries one, the byte as its decimal text.
TEST(MarkerObservation, EveryReaderTellsItsMarkers) {
  TempDir dir;
  const auto clock = [](uint8_t second, uint8_t marker) {
    return logbuild::ClockPayload({.second = second, .marker = marker});
  };
  logbuild::LengthFramedLog tovrel, pernix;
  tovrel.record(tv::kHeader, tv::Header(0, 0)).record(tv::kMarker, {7}).record(tv::kMarker, {255});
  pernix.record(logbuild::pernix::kHeader, logbuild::pernix::Header(0, 0))
      .record(logbuild::pernix::kMarker, {7})
      .record(logbuild::pernix::kMarker, {255});
  logbuild::VT3Log vt3;
  vt3.header()
      .record(logbuild::record::kClock, clock(3, 7))
      .record(logbuild::record::kClock, clock(4, 255));
  logbuild::QuastrelLog quastrel;
  quastrel.header()
      .record(logbuild::record::kClock, clock(3, 7))
      .record(logbuild::record::kClock, clock(4, 255));
  logbuild::vta::Log vta;
  vta.header();
  for (uint8_t second : {3, 4, 5}) {
    logbuild::vta::Stamp st;
    st.second = second;
    vta.stamp(st);
    vta.record(logbuild::vta::kTypeText, {0x41}, second == 3 ? "7" : second == 4 ? "" : "255");
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::string, int>> told;
  };
  const Case cases[] = {
      {"walk.tlf", tovrel.bytes(), {{"7", -1}, {"255", -1}}},
      {"walk.pnx", pernix.bytes(), {{"7", -1}, {"255", -1}}},
      {"walk.vt3", vt3.bytes(), {{"7", 3}, {"255", 4}}},
      {"walk.qst", quastrel.bytes(), {{"7", 3}, {"255", 4}}},
      // A record without a marker of its own keeps the one in effect.
      {"walk.vta", vta.bytes(), {{"7", 3}, {"7", 4}, {"255", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkerLog log;
    const survey::WalkResult r = survey::WalkLog(dir.Write(c.name, c.bytes), log);
    EXPECT_EQ(r.status, survey::WalkResult::Status::kDone) << r.reason;
    EXPECT_EQ(log.told, c.told);
  }
}

// A Tovrel log keeps no clock: a record's place between two presses is its share of the way.
// Every rule of the events in one walk: a marker in effect again counts once, a value listed
// twice takes its rows in order, an unlisted marker and a value whose rows are used up break the
// track, and nothing before the first or after the last press has a place.
TEST(MarkerPlacement, RecordsBetweenPressesLieOnTheStraightLine) {
  TempDir dir;
  const std::string markers = dir.Write("markers.csv", "marker,x,y\n1,0,0\n2,5,0\n1,5,5\n3,0,5\n");
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  const auto heard = [&](int rssi) {
    log.record(
        tv::kApShort,
        tv::ApPayload({.channel = 6, .address = kAp, .rssi = static_cast<int8_t>(rssi)}, false));
  };
  const auto marker = [&](uint8_t m) { log.record(tv::kMarker, {m}); };
  heard(-40);
  marker(1);
  heard(-41);
  heard(-42);
  marker(1);  // still the same press
  heard(-43);
  marker(2);
  heard(-44);
  marker(1);  // the second row of 1
  heard(-45);
  marker(9);  // not listed
  heard(-46);
  marker(2);  // listed once, used already
  heard(-47);
  marker(3);
  heard(-48);
  const std::string path = dir.Write("walk.tlf", log.bytes());
  std::string problem;
  const auto got = Placed(markers, path, &problem);
  EXPECT_EQ(problem, "");
  ExpectPlan(got, {{-40, {}},
                   {-41, {{1, 0}}},
                   {-42, {{2, 0}}},
                   {-43, {{4, 0}}},
                   {-44, {{5, 2.5}}},
                   {-45, {}},
                   {-46, {}},
                   {-47, {}},
                   {-48, {}}});
}

// A VTA unit stamps every record: the time between the presses, not the records' count, says
// how far the walk had come. Its marker text is padded; the file's is not.
TEST(MarkerPlacement, TheReceiversClockPacesTheWalk) {
  TempDir dir;
  const std::string markers = dir.Write(
      "markers.csv", "marker,x,y,latitude,longitude\nA,0,0,10.0,20.0\nB,0,10,10.001,20.0\n");
  logbuild::vta::Log log;
  log.header();
  const auto at = [&](uint8_t second) {
    logbuild::vta::Stamp s;
    s.second = second;
    log.stamp(s);
  };
  const auto heard = [&](int rssi) {
    logbuild::vta::AccessPoint ap;
    ap.address = kAp;
    ap.rssi = static_cast<int8_t>(rssi);
    ap.ssid = "corp";
    log.record(logbuild::vta::kTypeKeyed, logbuild::vta::ApPayload(1, ap));
  };
  at(0);
  log.record(logbuild::vta::kTypeText, {0x41}, "   A");
  at(2);
  for (int i = 0; i < 5; ++i) heard(-50);
  at(8);
  heard(-51);
  at(10);
  log.record(logbuild::vta::kTypeText, {0x41}, "   B");
  heard(-52);
  const std::string path = dir.Write("walk.vta", log.bytes());
  const auto got = Placed(markers, path);
  ASSERT_EQ(got.size(), 7u);
  for (const auto& [rssi, where] : got) {
    SCOPED_TRACE(rssi);
    if (rssi == -52) {
      EXPECT_FALSE(where.valid);
      continue;
    }
    ASSERT_TRUE(where.valid);
    EXPECT_NEAR(where.latitude, rssi == -50 ? 10.0002 : 10.0008, 1e-9);
    EXPECT_NEAR(where.longitude, 20.0, 1e-9);
  }
}

// Where the receiver has a fix, the fix places the record; the presses fill the time without.
TEST(MarkerPlacement, AFixWinsOverThePresses) {
  TempDir dir;
  const std::string markers = dir.Write(
      "markers.csv", "marker,x,y,latitude,longitude\n1,0,0,10.0,20.0\n2,0,10,10.004,20.0\n");
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  const auto heard = [&](int rssi) {
    log.record(
        tv::kApShort,
        tv::ApPayload({.channel = 6, .address = kAp, .rssi = static_cast<int8_t>(rssi)}, false));
  };
  log.record(tv::kMarker, {1});
  heard(-41);
  logbuild::GpsFix fix;
  fix.latitude = static_cast<int32_t>(std::lround(30.0 * 3600000.0));
  fix.longitude = static_cast<int32_t>(std::lround(40.0 * 3600000.0));
  fix.status = 0xE0;
  log.record(tv::kGpsPosition, logbuild::BuildGpsMessage(fix));
  heard(-42);
  fix.status = 0;  // the fix is lost
  log.record(tv::kGpsPosition, logbuild::BuildGpsMessage(fix));
  heard(-43);
  log.record(tv::kMarker, {2});
  const std::string path = dir.Write("walk.tlf", log.bytes());
  const auto got = Placed(markers, path);
  ASSERT_EQ(got.size(), 3u);
  ASSERT_TRUE(got[0].second.valid && got[1].second.valid && got[2].second.valid);
  EXPECT_NEAR(got[1].second.latitude, 30.0, 1e-6);
  EXPECT_NEAR(got[1].second.longitude, 40.0, 1e-6);
  for (size_t i : {0u, 2u}) {
    SCOPED_TRACE(i);
    EXPECT_GT(got[i].second.latitude, 10.0);
    EXPECT_LT(got[i].second.latitude, 10.004);
    EXPECT_EQ(got[i].second.longitude, 20.0);
  }
  EXPECT_LT(got[0].second.latitude, got[2].second.latitude);
}

// The command line refuses, before anything is written, what cannot be placed.
TEST(MarkersOption, EveryFaultIsAUsageErrorNamingItsLine) {
  TempDir dir;
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  log.record(tv::kMarker, {1});
  log.record(tv::kApShort, tv::ApPayload({.channel = 6, .address = kAp, .rssi = -50}, false));
  log.record(tv::kMarker, {2});
  const std::string walk = dir.Write("walk.tlf", log.bytes());
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file at all
    const char* said;
  };
  const Case cases[] = {
      {"no file", nullptr, "markers.csv: cannot be read"},
      {"another header", "marker,y,x\n1,0,0\n", "markers.csv:1: the header must be"},
      {"a cell missing", "marker,x,y\n1,0,0\n2,5\n", "markers.csv:3: expected 3 cells, found 2"},
      {"not a number", "marker,x,y\n1,0,0\n2,five,0\n", "markers.csv:3: x is not a number"},
      {"latitude out of range", "marker,x,y,latitude,longitude\n1,0,0,91,20\n",
       "markers.csv:2: latitude is not a number from -90 to 90"},
      {"half a position", "marker,x,y,latitude,longitude\n1,0,0,10,\n",
       "markers.csv:2: a position needs both"},
      {"a typo", "marker,x,y,latitude,longitude\n1,0,0,10,20\n2,0,5,10,20\n22,0,9,10,20\n",
       "line 4: marker \"22\" is recorded in no log"},
      {"no press", "marker,x,y,latitude,longitude\n", "markers.csv:1: no marker is listed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string markers = dir.Path("markers.csv");
    std::filesystem::remove(markers);
    if (c.text) dir.Write("markers.csv", std::string(c.text));
    for (const std::string& command : {"aps -q -f csv -o " + ShellQuote(dir.Path("aps.csv")),
                                       "coverage -q -o " + ShellQuote(dir.Path("map.tif"))}) {
      SCOPED_TRACE(command);
      int status = -1;
      testing::Capture(std::string(testing::OrvaneProgram()) + " " + command + " --markers " +
                           ShellQuote(markers) + " " + ShellQuote(walk) + " 2>" +
                           ShellQuote(dir.Path("stderr")),
                       &status);
      EXPECT_EQ(status, 2);
      EXPECT_NE(testing::ReadFile(dir.Path("stderr")).find(c.said), std::string::npos)
          << testing::ReadFile(dir.Path("stderr"));
      EXPECT_FALSE(std::filesystem::exists(dir.Path("aps.csv")));
      EXPECT_FALSE(std::filesystem::exists(dir.Path("map.tif")));
    }
  }
}

// A markers file is outside input: whatever its bytes, it is read or refused with a reason, and
// what is read holds finite places.
TEST(MarkersFile, AnyBytesAreReadOrRefused) {
  TempDir dir;
  const std::string alphabet = "marker,x,y,latitude,longitude\n\r \"0123456789.-+e\xEF\xBB\xBF\0";
  uint32_t seed = 1;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 300; ++i) {
    std::string text = i % 2 ? "marker,x,y,latitude,longitude\n" : "marker,x,y\n";
    const size_t n = next() % 200;
    for (size_t k = 0; k < n; ++k)
      text += next() % 8 ? alphabet[next() % alphabet.size()] : static_cast<char>(next());
    const std::string path = dir.Write("fuzz.csv", text);
    survey::MarkerFile file;
    std::string error;
    if (!survey::ReadMarkers(path, file, error)) {
      EXPECT_EQ(error.rfind(path, 0), 0u) << error;
      continue;
    }
    ASSERT_FALSE(file.rows.empty());
    for (const survey::MarkerPlace& p : file.rows) {
      EXPECT_FALSE(p.value.empty());
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
      EXPECT_LE(std::abs(p.latitude), 90.0);
    }
  }
}

// An L-shaped walk of presses 20 m apart with one access point beside the first leg, every
// sighting 1 m further on.
std::vector<uint8_t> LWalk(bool withFix = false) {
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  const auto heard = [&](double x, double y) {
    const double d = std::hypot(x - 10.3, y - 2.0);
    log.record(tv::kApShort,
               tv::ApPayload({.channel = 6,
                              .address = kAp,
                              .rssi = static_cast<int8_t>(std::lround(-40 - 20 * std::log10(d)))},
                             false));
  };
  log.record(tv::kMarker, {1});
  for (int k = 1; k < 20; ++k) heard(k, 0);
  log.record(tv::kMarker, {2});
  for (int k = 1; k < 20; ++k) heard(20, k);
  log.record(tv::kMarker, {3});
  if (withFix) {
    logbuild::GpsFix fix;
    fix.latitude = 10 * 3600000;
    fix.longitude = 20 * 3600000;
    fix.status = 0xE0;
    log.record(tv::kGpsPosition, logbuild::BuildGpsMessage(fix));
  }
  return log.bytes();
}

struct Ran {
  int status = -1;
  std::string out, err;
};

Ran Orvane(const TempDir& dir, const std::string& args) {
  Ran r;
  r.out = testing::Capture(
      std::string(testing::OrvaneProgram()) + " " + args + " 2>" + ShellQuote(dir.Path("stderr")),
      &r.status);
  r.err = testing::ReadFile(dir.Path("stderr"));
  return r;
}

// The cells of a CSV line; a quoted cell ("Apple, Inc.") is one.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (char c : line.substr(0, line.find_first_of("\r\n"))) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// The cell of `title` in the table's one access point.
std::string CellOf(const std::string& csv, const std::string& title) {
  const auto titles = Cells(csv.substr(0, csv.find('\n')));
  const auto row = Cells(csv.substr(csv.find('\n') + 1));
  const auto at = std::find(titles.begin(), titles.end(), title);
  if (at == titles.end() || static_cast<size_t>(at - titles.begin()) >= row.size()) return "?";
  return row[static_cast<size_t>(at - titles.begin())];
}

// The text a markers file is written as reads back as the markers it was made from, whatever
// the values hold, and writing what was read gives the same text again.
TEST(MarkersFile, TheWrittenTextReadsBackAsItsMarkers) {
  TempDir dir;
  const struct {
    const char* name;
    survey::MarkerFile file;
  } cases[] = {
      {"plan",
       {.rows = {{.value = "1", .x = 6, .y = 6}, {.value = "12", .x = 30.456, .y = -2.5}},
        .geographic = false}},
      // A text marker with a comma and quotes; a place a hair west of the origin.
      {"texts",
       {.rows = {{.value = "Door \"B\", east", .x = -0.001, .y = 1e-9},
                 {.value = "Room 4.12", .x = 3, .y = 4}},
        .geographic = false}},
      {"globe",
       {.rows = {{.value = "7", .x = 1, .y = 2, .latitude = -33.8688197, .longitude = 151.2092955},
                 {.value = "8", .x = 3, .y = 4, .latitude = 51.5, .longitude = -0.1}},
        .geographic = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = survey::MarkersFileText(c.file);
    const std::string path = dir.Write(std::string(c.name) + ".csv", text);
    survey::MarkerFile read;
    std::string error;
    ASSERT_TRUE(survey::ReadMarkers(path, read, error)) << error << "\n" << text;
    EXPECT_EQ(read.geographic, c.file.geographic);
    ASSERT_EQ(read.rows.size(), c.file.rows.size());
    for (size_t r = 0; r < read.rows.size(); ++r) {
      EXPECT_EQ(read.rows[r].value, c.file.rows[r].value);
      EXPECT_NEAR(read.rows[r].x, c.file.rows[r].x, 0.005);
      EXPECT_NEAR(read.rows[r].y, c.file.rows[r].y, 0.005);
      EXPECT_NEAR(read.rows[r].latitude, c.file.rows[r].latitude, 5e-8);
      EXPECT_NEAR(read.rows[r].longitude, c.file.rows[r].longitude, 5e-8);
    }
    EXPECT_EQ(survey::MarkersFileText(read), text);
    EXPECT_EQ(text.find("-0.00"), std::string::npos) << text;
  }
}

TEST(MarkersOption, ATableOnThePlanIsInPlanMetres) {
  TempDir dir;
  const std::string walk = ShellQuote(dir.Write("walk.tlf", LWalk()));
  const std::string plan =
      ShellQuote(dir.Write("plan.csv", "marker,x,y\n1,0,0\n2,20,0\n3,20,20\n"));
  const Ran table = Orvane(dir, "aps -q -f csv --markers " + plan + " " + walk);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.find("Latitude"), std::string::npos);
  // The strongest sighting was the tenth of the first leg.
  EXPECT_EQ(CellOf(table.out, "Max RSSI X (m)"), "10.00");
  EXPECT_EQ(CellOf(table.out, "Max RSSI Y (m)"), "0.00");
  const double x = std::stod(CellOf(table.out, "X (m)")), y = std::stod(CellOf(table.out, "Y (m)"));
  EXPECT_LT(std::hypot(x - 10.3, y - 2.0), 3.0) << x << ", " << y;

  // A GIS file holds the estimate in the plan's metres, and the map is in them too.
  const std::string gpkg = dir.Path("aps.gpkg"), tif = dir.Path("map.tif");
  ASSERT_EQ(Orvane(dir, "aps -q -f gpkg -o " + ShellQuote(gpkg) + " --markers " + plan + " " + walk)
                .status,
            0);
  const std::string layer = testing::Capture("ogrinfo -al -q " + ShellQuote(gpkg));
  double px = 0, py = 0;
  const size_t point = layer.find("POINT");
  ASSERT_NE(point, std::string::npos) << layer;
  ASSERT_EQ(std::sscanf(layer.c_str() + layer.find('(', point), "(%lf %lf", &px, &py), 2) << layer;
  EXPECT_NEAR(px, x, 0.01);
  EXPECT_NEAR(py, y, 0.01);
  const Ran map =
      Orvane(dir, "coverage -q -o " + ShellQuote(tif) + " --markers " + plan + " " + walk);
  ASSERT_EQ(map.status, 0) << map.err;
  const std::string info = testing::Capture("gdalinfo " + ShellQuote(tif));
  EXPECT_EQ(info.find("UTM"), std::string::npos) << info;
  double west = 0, north = 0;
  const size_t at = info.find("Upper Left");
  ASSERT_NE(at, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + at, "Upper Left ( %lf, %lf)", &west, &north), 2) << info;
  // The walk's corner at (0, 20) lies within the map's first cells, in metres.
  EXPECT_NEAR(west, 0, 15);
  EXPECT_NEAR(north, 20, 15);

  // Nothing holds plan metres where only degrees can go.
  const Ran refused = Orvane(dir, "aps -q -f geojson -o " + ShellQuote(dir.Path("aps.geojson")) +
                                      " --markers " + plan + " " + walk);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("holds places on the earth only"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("aps.geojson")));
  // Nor is a survey half on the globe.
  const std::string fixed = ShellQuote(dir.Write("fixed.tlf", LWalk(true)));
  const Ran mixed = Orvane(dir, "aps -q -f csv --markers " + plan + " " + fixed);
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.err.find("GPS fixes"), std::string::npos) << mixed.err;
  EXPECT_EQ(mixed.out, "");
}

TEST(MarkersOption, MarkersOnTheGlobePlaceTheTableAndTheMap) {
  TempDir dir;
  const std::string walk = ShellQuote(dir.Write("walk.tlf", LWalk()));
  const double north = 20 / kMetresPerDegree, east = 20 / MetresPerDegreeEast(52.5);
  char text[256];
  std::snprintf(text, sizeof text,
                "marker,x,y,latitude,longitude\n1,0,0,52.5,13.4\n2,20,0,52.5,%.9f\n"
                "3,20,20,%.9f,%.9f\n",
                13.4 + east, 52.5 + north, 13.4 + east);
  const std::string markers = ShellQuote(dir.Write("markers.csv", std::string(text)));
  const Ran table = Orvane(dir, "aps -q -f csv --markers " + markers + " " + walk);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NEAR(std::stod(CellOf(table.out, "Max RSSI Latitude")), 52.5, 1e-7);
  EXPECT_NEAR(std::stod(CellOf(table.out, "Max RSSI Longitude")), 13.4 + east / 2, 1e-7);
  const Ran map = Orvane(dir, "coverage -q -o " + ShellQuote(dir.Path("map.tif")) + " --markers " +
                                  markers + " " + walk);
  EXPECT_EQ(map.status, 0) << map.err;
  EXPECT_TRUE(std::filesystem::exists(dir.Path("map.tif")));
}

// Where each sighting was placed, by the time it carries.
class TimedPlaces final : public survey::SurveyProduct {
 public:
  void Fix(const FixObservation& f) override { where_ = f.where; }
  void Sighting(const ApSighting& s) override {
    if (where_.valid && s.time.Valid())
      at.push_back({s.time.hour * 3600 + s.time.minute * 60 + s.time.second, where_});
  }
  std::vector<std::pair<int, Position>> at;

 private:
  Position where_;
};

// The sample indoor walk of every format, placed from its presses, against its true track.
TEST(MarkersEndToEnd, TheIndoorWalkIsPlacedWhereItWent) {
  TempDir dir;
  for (const char* format : {"tovrel", "pernix", "vt3", "quastrel", "vta"}) {
    SCOPED_TRACE(format);
    const std::string log = dir.Path(std::string("walk.") + format), markers = dir.Path("m.csv"),
                      track = dir.Path("track.csv"), truth = dir.Path("truth.csv");
    int status = -1;
    testing::Capture(std::string(testing::SynthProgram()) + " " + format +
                         " --walk indoor --size 400000 -o " + ShellQuote(log) + " --markers-out " +
                         ShellQuote(markers) + " --track-out " + ShellQuote(track) + " --truth " +
                         ShellQuote(truth),
                     &status);
    ASSERT_EQ(status, 0);
    // The true place of each second.
    std::map<int, std::pair<double, double>> truePlace;
    std::istringstream lines(testing::ReadFile(track));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      const auto c = Cells(line);
      int h = 0, m = 0, sec = 0;
      ASSERT_EQ(std::sscanf(c[1].c_str(), "%d:%d:%d", &h, &m, &sec), 3) << line;
      truePlace[h * 3600 + m * 60 + sec] = {std::stod(c[2]), std::stod(c[3])};
    }
    survey::MarkerFile file;
    std::string error;
    ASSERT_TRUE(survey::ReadMarkers(markers, file, error)) << error;
    const survey::MarkerScan scan = survey::ScanMarkers(file, {log});
    ASSERT_EQ(scan.problem, "");
    TimedPlaces places;
    survey::PassHooks hooks;
    hooks.markerFile = &file;
    hooks.markers = &scan;
    survey::RunSurveyPass({log}, {&places}, hooks);
    std::vector<double> errors;
    for (const auto& [second, where] : places.at) {
      const auto t = truePlace.find(second);
      if (t == truePlace.end()) continue;
      errors.push_back(std::hypot(PlanMetres::ToMetres(where.longitude) - t->second.first,
                                  PlanMetres::ToMetres(where.latitude) - t->second.second));
    }
    ASSERT_GT(errors.size(), 100u);
    std::sort(errors.begin(), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 1.0) << "median of " << errors.size();
    EXPECT_LT(errors[errors.size() * 9 / 10], 1.5) << "90th percentile";

    // The access points' estimates from those places, against where they stand.
    const Ran table =
        Orvane(dir, "aps -q -f csv --markers " + ShellQuote(markers) + " " + ShellQuote(log));
    ASSERT_EQ(table.status, 0) << table.err;
    std::map<std::string, std::pair<double, double>> standing;
    std::istringstream truthLines(testing::ReadFile(truth));
    std::getline(truthLines, line);
    while (std::getline(truthLines, line)) {
      const auto c = Cells(line);
      standing[c[0]] = {std::stod(c[1]), std::stod(c[2])};
    }
    std::istringstream rows(table.out);
    std::getline(rows, line);
    const auto titles = Cells(line);
    const auto column = [&](const char* title) {
      return static_cast<size_t>(std::find(titles.begin(), titles.end(), title) - titles.begin());
    };
    const size_t x = column("X (m)"), y = column("Y (m)");
    ASSERT_LT(y, titles.size());
    std::vector<double> missed;
    while (std::getline(rows, line)) {
      const auto c = Cells(line);
      const auto at = standing.find(c[0]);
      if (at == standing.end() || c[x].empty()) continue;
      missed.push_back(
          std::hypot(std::stod(c[x]) - at->second.first, std::stod(c[y]) - at->second.second));
    }
    ASSERT_EQ(missed.size(), standing.size());
    std::sort(missed.begin(), missed.end());
    EXPECT_LE(missed[missed.size() / 2], 3.0) << "median of the access points' errors";
  }
}

// A receiver of the Vantor family indoors logs a GPS message every second without a fix beside
// the clock record that carries the marker: the sightings' time is the GPS's while the presses
// are told in the receiver's clock. The walk goes 1 m a second from the press of 1 to the press
// of 2 while its records crowd into one second, so a place by the records' count is metres off;
// a GPS without a fix may also tell a time that stands still. Each second's records have a
// level of their own; each second begins with a data frame, which is no sighting but a line.
template <class Log>
logbuild::Bytes CrowdedWalk(bool gpsTimeRuns) {
  namespace rec = logbuild::record;
  const logbuild::Mac station = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  Log log;
  log.header();
  uint16_t sequence = 0;
  for (uint8_t second = 0; second <= 11; ++second) {
    logbuild::GpsFix gps;
    gps.status = 0;
    gps.second = gpsTimeRuns ? second : 0;
    log.record(rec::kGps7, logbuild::BuildGpsMessage(gps));
    log.record(rec::kClock,
               logbuild::ClockPayload({.second = second, .marker = uint8_t(second < 10 ? 1 : 2)}));
    logbuild::Capture capture;
    capture.channel = 6;
    capture.rssi = static_cast<int8_t>(-40 - second);
    logbuild::dot11::ApBody body;
    body.ssid = "corp";
    body.channel = 6;
    const logbuild::Bytes data(40, 0x5A);
    log.record(rec::kCapture,
               logbuild::CapturePayload(
                   capture, logbuild::dot11::DataFrame(kAp, station, true, sequence++, data)));
    for (int i = 0; i < (second == 2 ? 30 : 1); ++i) {
      log.record(rec::kCapture, logbuild::CapturePayload(
                                    capture, logbuild::dot11::BeaconFrame(kAp, sequence++, body)));
    }
  }
  return log.bytes();
}

TEST(MarkersEndToEnd, AVantorWalkIsPacedByTheReceiversClock) {
  TempDir dir;
  const std::string markers = dir.Write("markers.csv", "marker,x,y\n1,0,0\n2,10,0\n");
  struct Case {
    const char* name;
    logbuild::Bytes bytes;
  };
  const Case cases[] = {
      {"walk.vt3", CrowdedWalk<logbuild::VT3Log>(true)},
      {"frozen.vt3", CrowdedWalk<logbuild::VT3Log>(false)},
      {"walk.qst", CrowdedWalk<logbuild::QuastrelLog>(true)},
      {"frozen.qst", CrowdedWalk<logbuild::QuastrelLog>(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = dir.Write(c.name, c.bytes), csv = dir.Path("lines.csv");
    const Ran r =
        Orvane(dir, "convert -q -f csv --eol lf -t 'AP/Sta Data=RSSI,Frame Type' --markers " +
                        ShellQuote(markers) + " -o " + ShellQuote(csv) + " " + ShellQuote(log));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(testing::ReadFile(csv));
    std::string line;
    std::getline(lines, line);
    ASSERT_EQ(line, "RSSI,Frame Type,X (m),Y (m)");
    // The worst line of each kind of frame, in metres: a line placed where it should have none,
    // or none where it should, counts as far off.
    int count = 0;
    std::map<std::string, std::pair<double, std::string>> worst = {{"Management", {}},
                                                                   {"Data", {}}};
    while (std::getline(lines, line)) {
      ++count;
      const auto cells = Cells(line);
      ASSERT_EQ(cells.size(), 4u) << line;
      const int second = -40 - std::stoi(cells[0]);
      // The press of 2 is the last: nothing after it has a place.
      const bool placed = !cells[2].empty() && cells[3] == "0.00";
      const double off = second >= 10 ? (cells[2] + cells[3]).empty() ? 0 : 1e9
                         : placed     ? std::fabs(std::stod(cells[2]) - second)
                                      : 1e9;
      auto& [most, at] = worst[cells[1]];
      if (off >= most) {
        most = off;
        at = line + " (second " + std::to_string(second) + ")";
      }
    }
    ASSERT_EQ(worst.size(), 2u);
    for (const auto& [kind, most] : worst)
      EXPECT_LT(most.first, 0.006) << kind << ": " << most.second;
    EXPECT_EQ(count, 12 * 2 + 29);
  }
}

// The sample indoor walks of the receivers with a clock, converted with their places: where the
// walker went straight at a steady pace between two presses (the true track on the line between
// them, where the time says), every line is within a metre of where it was logged.
TEST(MarkersEndToEnd, TheLinesOfAClockedIndoorWalkLieOnItsStraightLegs) {
  TempDir dir;
  for (const char* format : {"vt3", "quastrel"}) {
    SCOPED_TRACE(format);
    const std::string log = dir.Path(std::string("walk.") + format), markers = dir.Path("m.csv"),
                      track = dir.Path("track.csv"), csv = dir.Path("lines.csv");
    int status = -1;
    testing::Capture(std::string(testing::SynthProgram()) + " " + format +
                         " --walk indoor --seed 4 --size 200000 -o " + ShellQuote(log) +
                         " --markers-out " + ShellQuote(markers) + " --track-out " +
                         ShellQuote(track),
                     &status);
    ASSERT_EQ(status, 0);
    // The true place of each second by the receiver's clock, and the seconds of the presses.
    std::map<int, std::pair<double, double>> truePlace;
    std::vector<int> presses;
    std::istringstream rows(testing::ReadFile(track));
    std::string line;
    std::getline(rows, line);
    while (std::getline(rows, line)) {
      const auto c = Cells(line);
      ASSERT_EQ(c.size(), 5u) << line;
      int h = 0, m = 0, sec = 0;
      ASSERT_EQ(std::sscanf(c[1].c_str(), "%d:%d:%d", &h, &m, &sec), 3) << line;
      const int second = h * 3600 + m * 60 + sec;
      truePlace[second] = {std::stod(c[2]), std::stod(c[3])};
      if (!c[4].empty()) presses.push_back(second);
    }
    std::map<int, std::pair<double, double>> straight;
    for (size_t i = 1; i < presses.size(); ++i) {
      const auto [ax, ay] = truePlace[presses[i - 1]];
      const auto [bx, by] = truePlace[presses[i]];
      for (int t = presses[i - 1] + 1; t < presses[i]; ++t) {
        const double f = static_cast<double>(t - presses[i - 1]) / (presses[i] - presses[i - 1]);
        const auto [x, y] = truePlace[t];
        if (std::hypot(ax + f * (bx - ax) - x, ay + f * (by - ay) - y) < 0.01) straight[t] = {x, y};
      }
    }
    const Ran r =
        Orvane(dir,
               "convert -q -f csv --eol lf -t 'AP/Sta Data=RSSI' -t "
               "'RTC Data=Hour,Minutes,Seconds' --markers " +
                   ShellQuote(markers) + " -o " + ShellQuote(csv) + " " + ShellQuote(log));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(testing::ReadFile(csv));
    std::getline(lines, line);
    ASSERT_EQ(line, "RSSI,Hour,Minutes,Seconds,X (m),Y (m)");
    int counted = 0;
    double worst = 0;
    std::string worstLine;
    while (std::getline(lines, line)) {
      const auto c = Cells(line);
      ASSERT_EQ(c.size(), 6u) << line;
      const auto at =
          straight.find(std::stoi(c[1]) * 3600 + std::stoi(c[2]) * 60 + std::stoi(c[3]));
      if (at == straight.end()) continue;
      ++counted;
      const double off = c[4].empty() ? 1e9
                                      : std::hypot(std::stod(c[4]) - at->second.first,
                                                   std::stod(c[5]) - at->second.second);
      if (off > worst) {
        worst = off;
        worstLine = line;
      }
    }
    EXPECT_GT(counted, 300);
    EXPECT_LT(worst, 1.0) << worstLine;
  }
}

}  // namespace
}  // namespace orvane
