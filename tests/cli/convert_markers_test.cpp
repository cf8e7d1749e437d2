// `orvane convert --markers`: the lines a receiver logged without a fix, placed between its
// marker presses as the survey's products place them, read back from the outputs by the programs
// users open them with (the CSV as text, the GIS layers with ogrinfo).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "logbuild/gps_message.h"
#include "logbuild/lengthframed.h"
#include "logbuild/tovrel.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace tv = logbuild::tovrel;
using testing::Capture;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;

const logbuild::Mac kAp = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};

struct Outcome {
  int status = -1;
  std::string err;
};

Outcome Convert(TempDir& dir, const std::string& args) {
  Outcome o;
  Capture(std::string(testing::OrvaneProgram()) + " convert -q " + args + " 2>" +
              ShellQuote(dir.Path("stderr")),
          &o.status);
  o.err = ReadFile(dir.Path("stderr"));
  return o;
}

// A log without a clock: a sighting's place between two presses is its share of the way. Each
// sighting has a level of its own, so a line tells which it is.
class Walk {
 public:
  Walk() { log_.record(tv::kHeader, tv::Header(0, 0)); }
  void Heard(int rssi) {
    log_.record(
        tv::kApShort,
        tv::ApPayload({.channel = 6, .address = kAp, .rssi = static_cast<int8_t>(rssi)}, false));
  }
  void Pressed(uint8_t marker) { log_.record(tv::kMarker, {marker}); }
  void Fix(double latitude, double longitude, bool fix) {
    logbuild::GpsFix f;
    f.latitude = static_cast<int32_t>(std::lround(latitude * 3600000.0));
    f.longitude = static_cast<int32_t>(std::lround(longitude * 3600000.0));
    f.status = fix ? 0xE0 : 0;
    log_.record(tv::kGpsPosition, logbuild::BuildGpsMessage(f));
  }
  logbuild::Bytes Bytes() const { return log_.bytes(); }

 private:
  logbuild::LengthFramedLog log_;
};

// Every rule of the presses in one walk: a marker in effect again counts once, a value listed
// twice takes its rows in order, an unlisted marker and a value whose rows are used up break the
// track, and nothing before the first or after the last press has a place.
constexpr const char* kPlanMarkers = "marker,x,y\n1,0,0\n2,5,0\n1,5,5\n3,0,5\n";

logbuild::Bytes PlanWalk() {
  Walk w;
  w.Heard(-40);
  w.Pressed(1);
  w.Heard(-41);
  w.Heard(-42);
  w.Pressed(1);  // still the same press
  w.Heard(-43);
  w.Pressed(2);
  w.Heard(-44);
  w.Pressed(1);  // the second row of 1
  w.Heard(-45);
  w.Pressed(9);  // not listed
  w.Heard(-46);
  w.Pressed(2);  // listed once, used already
  w.Heard(-47);
  w.Pressed(3);
  w.Heard(-48);
  return w.Bytes();
}

// The lines of the plan walk as CSV: the level, then X (m) and Y (m).
const char* const kPlanLines[] = {
    "-40,,", "-41,1.00,0.00", "-42,2.00,0.00", "-43,4.00,0.00", "-44,5.00,2.50",
    "-45,,", "-46,,",         "-47,,",         "-48,,",
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Each cell of a workbook's one sheet as "reference value" (a number as Python reads it), read
// from the sheet's XML.
std::vector<std::string> WorkbookCells(TempDir& dir, const std::string& xlsx) {
  const std::string script = dir.Write("cells.py", R"(import sys, zipfile
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
for c in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(M + 'c'):
    if c.get('t') == 'inlineStr':
        print(c.get('r'), ''.join(t.text or '' for t in c.iter(M + 't')))
        continue
    print(c.get('r'), float(c.find(M + 'v').text))
)");
  return Lines(Capture("python3 " + ShellQuote(script) + " " + ShellQuote(xlsx) + " 2>&1"));
}

TEST(ConvertMarkers, CsvLinesEndWithTheirPlaceOnThePlan) {
  TempDir dir;
  const std::string log = dir.Write("walk.tlf", PlanWalk());
  const std::string markers = dir.Write("markers.csv", kPlanMarkers);
  const std::string placed = dir.Path("placed.csv"), plain = dir.Path("plain.csv");
  // The level alone, and with the fields out of the log's order (the lines are reordered
  // before the place is added).
  for (const std::string types : {"-t AP=RSSI", "-t AP=RSSI,Channel"}) {
    SCOPED_TRACE(types);
    Outcome r = Convert(dir, ShellQuote(log) + " -f csv " + types + " --markers " +
                                 ShellQuote(markers) + " -o " + ShellQuote(placed));
    ASSERT_EQ(r.status, 0) << r.err;
    r = Convert(dir, ShellQuote(log) + " -f csv " + types + " -o " + ShellQuote(plain));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> got = Lines(ReadFile(placed)), before = Lines(ReadFile(plain));
    ASSERT_EQ(got.size(), std::size(kPlanLines) + 1);
    ASSERT_EQ(before.size(), got.size());
    EXPECT_EQ(got[0], before[0] + ",X (m),Y (m)");
    const bool channel = types.find("Channel") != std::string::npos;
    for (size_t i = 0; i < std::size(kPlanLines); ++i) {
      std::string want = kPlanLines[i];
      // Without the markers each line is as it was; the place comes after it.
      if (channel) want.insert(3, ",6");
      EXPECT_EQ(got[i + 1], want);
      EXPECT_EQ(got[i + 1].substr(0, before[i + 1].size()), before[i + 1]);
    }
  }
}

// The workbook's lines end with the same two columns, as numbers.
TEST(ConvertMarkers, WorkbookLinesEndWithTheirPlaceAsNumbers) {
  TempDir dir;
  const std::string log = dir.Write("walk.tlf", PlanWalk());
  const std::string markers = dir.Write("markers.csv", kPlanMarkers);
  const std::string xlsx = dir.Path("lines.xlsx");
  const Outcome r = Convert(dir, ShellQuote(log) + " -f xlsx -t AP=RSSI --markers " +
                                     ShellQuote(markers) + " -o " + ShellQuote(xlsx));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> cells = WorkbookCells(dir, xlsx);
  // Titles, then the levels; a line without a place has no cell there.
  const std::vector<std::string> want = {
      "A1 RSSI",  "B1 X (m)", "C1 Y (m)", "A2 -40.0", "A3 -41.0", "B3 1.0",   "C3 0.0",
      "A4 -42.0", "B4 2.0",   "C4 0.0",   "A5 -43.0", "B5 4.0",   "C5 0.0",   "A6 -44.0",
      "B6 5.0",   "C6 2.5",   "A7 -45.0", "A8 -46.0", "A9 -47.0", "A10 -48.0"};
  EXPECT_EQ(cells, want);
}

// Each GIS format of a plan's metres holds the points in the plan's own coordinate system, where
// the CSV says they are; a line without a place has no point (or is left out where the format
// holds points only).
TEST(ConvertMarkers, GisLayersAreInThePlansMetres) {
  TempDir dir;
  const std::string log = dir.Write("walk.tlf", PlanWalk());
  const std::string markers = dir.Write("markers.csv", kPlanMarkers);
  struct Case {
    const char* format;
    const char* file;
    const char* system;  // how ogrinfo names the local system in metres
    const char* count;   // features: a line each, or the placed lines only
  };
  const Case cases[] = {
      {"gpkg", "lines.gpkg", "ENGCRS[\"Floor plan\"", "Feature Count: 9\n"},
      {"fgb", "lines.fgb", "ENGCRS[\"Floor plan\"", "Feature Count: 4\n"},
      {"mapinfo", "lines.tab", "ENGCRS[\"Nonearth\"", "Feature Count: 9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string out = dir.Path(c.file);
    const Outcome r = Convert(dir, ShellQuote(log) + " -f " + c.format + " -t AP=RSSI --markers " +
                                       ShellQuote(markers) + " -o " + ShellQuote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    // The lines FlatGeobuf cannot hold are told as having no place, not as missing a fix.
    EXPECT_EQ(r.err.find("GPS"), std::string::npos) << r.err;
    if (std::string(c.format) == "fgb") {
      EXPECT_NE(r.err.find("5 lines were left out: they had no position,"), std::string::npos)
          << r.err;
    }
    const std::string info = Capture("ogrinfo -ro -so -al " + ShellQuote(out) + " 2>&1");
    EXPECT_NE(info.find(c.system), std::string::npos) << info;
    EXPECT_NE(info.find("Geometry: Point"), std::string::npos) << info;
    EXPECT_EQ(info.find("GEOGCRS"), std::string::npos) << info;
    EXPECT_NE(info.find(c.count), std::string::npos) << info;
    EXPECT_NE(info.find("Extent: (1.000000, 0.000000) - (5.000000, 2.500000)"), std::string::npos)
        << info;
    const std::string rows =
        Capture("ogrinfo -ro -q -al -where 'RSSI = -44' " + ShellQuote(out) + " 2>&1");
    EXPECT_NE(rows.find("POINT (5.0 2.5)"), std::string::npos) << rows;
  }
}

// With latitudes the lines are on the earth: a fix places its lines, the presses the time
// without one. The CSV's and the workbook's lines end with the place the GeoPackage gives the
// same line, in degrees; a line before the first press or after the last has none.
TEST(ConvertMarkers, AFixWinsAndGeographicMarkersPlaceTheRestOnTheEarth) {
  TempDir dir;
  Walk w;
  w.Heard(-40);
  w.Pressed(1);
  w.Heard(-41);
  w.Fix(30.0, 40.0, true);
  w.Heard(-42);
  w.Fix(30.0, 40.0, false);  // the fix is lost
  w.Heard(-43);
  w.Pressed(2);
  w.Heard(-44);
  const std::string log = dir.Write("walk.tlf", w.Bytes());
  const std::string markers = dir.Write(
      "markers.csv", "marker,x,y,latitude,longitude\n1,0,0,10.0,20.0\n2,0,10,10.004,20.0\n");
  const std::string gpkg = dir.Path("lines.gpkg"), csv = dir.Path("lines.csv"),
                    xlsx = dir.Path("lines.xlsx");
  for (const std::string& out : {gpkg, csv, xlsx}) {
    const std::string format = out.substr(out.rfind('.') + 1);
    const Outcome r = Convert(dir, ShellQuote(log) + " -f " + format + " -t AP=RSSI --markers " +
                                       ShellQuote(markers) + " -o " + ShellQuote(out));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_NE(Capture("ogrinfo -ro -so -al " + ShellQuote(gpkg)).find("ID[\"EPSG\",4326]"),
            std::string::npos);

  // The layer's features in order: each one's point, longitude and latitude, if it has one.
  struct Point {
    bool placed = false;
    double longitude = 0, latitude = 0;
  };
  std::vector<Point> points;
  const std::string features = Capture("ogrinfo -ro -q -al " + ShellQuote(gpkg) + " 2>&1");
  for (const std::string& line : Lines(features)) {
    if (line.starts_with("OGRFeature(")) points.emplace_back();
    if (line.find("POINT") == std::string::npos || points.empty()) continue;
    Point& p = points.back();
    ASSERT_EQ(std::sscanf(line.c_str(), " POINT Z (%lf %lf", &p.longitude, &p.latitude), 2) << line;
    p.placed = true;
  }

  // A line at every record of the log (the receiver's table of access points): before the first
  // press none has a place; on the way from 1 to 2 the presses place it, the fix where there is
  // one; after the last press none again. The line at the lost fix has none either: the fix no
  // longer places it, and no sighting came since.
  const std::vector<std::string> lines = Lines(ReadFile(csv));
  ASSERT_EQ(lines.size(), points.size() + 1) << features;
  EXPECT_EQ(lines[0], "RSSI,Latitude,Longitude");
  const std::vector<std::string> want = {
      "-40,,",
      "-41,10.0006667,20.0000000",
      "-41,30.0000000,40.0000000",
      "-42,30.0000000,40.0000000",
      "-42,,",
      "-43,10.0033333,20.0000000",
      "-44,,",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), want);

  // The CSV's place is the layer's point, to the CSV's 7 decimals; the workbook's cells are the
  // CSV's numbers, and a line without a place has no cell there.
  const std::vector<std::string> cells = WorkbookCells(dir, xlsx);
  EXPECT_NE(std::find(cells.begin(), cells.end(), "B1 Latitude"), cells.end());
  EXPECT_NE(std::find(cells.begin(), cells.end(), "C1 Longitude"), cells.end());
  auto cell = [&](const std::string& reference) -> std::optional<double> {
    for (const std::string& c : cells)
      if (c.starts_with(reference + " ")) return std::stod(c.substr(reference.size() + 1));
    return std::nullopt;
  };
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(lines[i + 1]);
    const std::string row = std::to_string(i + 2);
    const size_t comma = lines[i + 1].find(',');
    const std::string place = lines[i + 1].substr(comma + 1);
    EXPECT_EQ(place != ",", points[i].placed);
    EXPECT_EQ(cell("B" + row).has_value(), points[i].placed);
    EXPECT_EQ(cell("C" + row).has_value(), points[i].placed);
    if (!points[i].placed) continue;
    double latitude = 0, longitude = 0;
    ASSERT_EQ(std::sscanf(place.c_str(), "%lf,%lf", &latitude, &longitude), 2);
    EXPECT_NEAR(latitude, points[i].latitude, 0.5e-7);
    EXPECT_NEAR(longitude, points[i].longitude, 0.5e-7);
    EXPECT_EQ(cell("B" + row), latitude);
    EXPECT_EQ(cell("C" + row), longitude);
  }
}

// Refused before anything is written, with the reason: what the output cannot hold, and what
// the markers cannot place.
TEST(ConvertMarkers, WhatCannotBePlacedIsAUsageErrorAndNothingIsWritten) {
  TempDir dir;
  const std::string log = dir.Write("walk.tlf", PlanWalk());
  struct Case {
    const char* name;
    const char* format;
    const char* markers;  // nullptr: no file at all
    const char* said;
  };
  const Case cases[] = {
      {"the text output", "text", kPlanMarkers, "the text output is the log's own lines"},
      {"frames", "pcap", kPlanMarkers, "the pcap format is written from what the log's records"},
      {"GeoJSON in plan metres", "geojson", kPlanMarkers, "the geojson format holds places on"},
      {"KML in plan metres", "kml", kPlanMarkers, "the kml format holds places on the earth"},
      {"no file", "csv", nullptr, "markers.csv: cannot be read"},
      {"a bad line", "csv", "marker,x,y\n1,0,0\n2,five,0\n", "markers.csv:3: x is not a number"},
      {"a typo", "gpkg", "marker,x,y\n1,0,0\n2,5,0\n22,9,9\n",
       "line 4: marker \"22\" is recorded in no log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string markers = dir.Path("markers.csv");
    std::filesystem::remove(markers);
    if (c.markers) dir.Write("markers.csv", c.markers);
    const std::string out = dir.Path("out");
    std::filesystem::remove_all(out);
    const Outcome r = Convert(dir, ShellQuote(log) + " -f " + c.format + " --markers " +
                                       ShellQuote(markers) + " --output-dir " + ShellQuote(out));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A batch is one survey placed by one file: each log's lines by its own presses.
TEST(ConvertMarkers, EachLogOfABatchIsPlacedByItsOwnPresses) {
  TempDir dir;
  const std::string markers = dir.Write("markers.csv", "marker,x,y\n1,0,0\n2,8,0\n");
  // One sighting halfway, then one at a quarter and one at three quarters of the way.
  Walk a, b;
  a.Pressed(1);
  a.Heard(-50);
  a.Pressed(2);
  b.Pressed(1);
  b.Heard(-51);
  b.Heard(-52);
  b.Heard(-53);
  b.Pressed(2);
  const std::string logA = dir.Write("a.tlf", a.Bytes()), logB = dir.Write("b.tlf", b.Bytes());
  const std::string out = dir.Path("out");
  const Outcome r =
      Convert(dir, ShellQuote(logA) + " " + ShellQuote(logB) + " -f csv -t AP=RSSI --markers " +
                       ShellQuote(markers) + " --output-dir " + ShellQuote(out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(ReadFile(out + "/a.tlf.csv")),
            (std::vector<std::string>{"RSSI,X (m),Y (m)", "-50,4.00,0.00"}));
  EXPECT_EQ(Lines(ReadFile(out + "/b.tlf.csv")),
            (std::vector<std::string>{"RSSI,X (m),Y (m)", "-51,2.00,0.00", "-52,4.00,0.00",
                                      "-53,6.00,0.00"}));
}

}  // namespace
}  // namespace orvane
