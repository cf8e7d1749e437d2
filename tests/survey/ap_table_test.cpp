// The access-point table through the command line: a crafted walk whose sightings, levels and
// positions are known, read back field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "base/geodesy.h"
#include "logbuild/gps_message.h"
#include "logbuild/pernix.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace logbuild;
using testing::Capture;
using testing::ShellQuote;
using testing::TempDir;

const Mac kOffice = {0x00, 0x40, 0x96, 0x33, 0x01, 0xA8};
const Mac kYard = {0x00, 0x20, 0xA6, 0x4C, 0x91, 0xD2};

// Milliarcseconds of a degree.
int32_t Mas(double degrees) {
  return static_cast<int32_t>(std::lround(degrees * 3600000.0));
}

GpsFix FixAt(double latitude, double longitude, uint8_t second) {
  GpsFix f;
  f.latitude = Mas(latitude);
  f.longitude = Mas(longitude);
  f.second = second;
  return f;
}

// A Pernix log: header, then the records in order.
class PernixWalk {
 public:
  PernixWalk() { log_.record(pernix::kHeader, pernix::Header(0, 0)); }
  PernixWalk& Fix(const GpsFix& f) {
    log_.record(pernix::kGpsPosition, BuildGpsMessage(f));
    return *this;
  }
  PernixWalk& Ap(const Mac& address, int8_t rssi, bool wep) {
    log_.record(
        pernix::kAp,
        pernix::ApPayload({.address = address, .rssi = rssi, .wep = static_cast<uint8_t>(wep)}));
    return *this;
  }
  PernixWalk& Ssid(const Mac& address, std::string_view name) {
    log_.record(pernix::kSsid, SsidPayload(address, name));
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return log_.bytes(); }

 private:
  LengthFramedLog log_;
};

// The CSV's rows by their first column, each row's cells by title. A cell in quotes may hold
// commas ("fit, side unknown"); the values written here hold no quote of their own.
std::map<std::string, std::map<std::string, std::string>> ReadTable(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::vector<std::string> titles;
  std::map<std::string, std::map<std::string, std::string>> rows;
  auto split = [](const std::string& text) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (char c : text) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        cells.emplace_back();
      } else {
        cells.back().push_back(c);
      }
    }
    return cells;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells = split(line);
    if (titles.empty()) {
      titles = cells;
      continue;
    }
    std::map<std::string, std::string>& row = rows[cells.at(0)];
    for (size_t i = 0; i < titles.size(); ++i) row[titles[i]] = i < cells.size() ? cells[i] : "";
  }
  return rows;
}

double Number(const std::string& text) {
  return std::stod(text);
}

TEST(ApTable, ACraftedWalkGivesEachAccessPointsSummaryAndEstimate) {
  TempDir dir;
  // Log 1: the yard heard before any fix, then two fixes 100 m apart (north), the office at
  // -50 dBm at the first, -53 dBm at the second and -70 dBm (outside the 10 dB window) at a
  // third; its name twice, another name once.
  const std::string first = dir.Write("first.pnx", PernixWalk()
                                                       .Ap(kYard, -80, false)
                                                       .Fix(FixAt(50.0, 8.0, 10))
                                                       .Ap(kOffice, -50, true)
                                                       .Ssid(kOffice, "office")
                                                       .Fix(FixAt(50.0009, 8.0, 11))
                                                       .Ap(kOffice, -53, true)
                                                       .Ssid(kOffice, "guest")
                                                       .Fix(FixAt(50.0018, 8.0, 12))
                                                       .Ap(kOffice, -70, true)
                                                       .Ssid(kOffice, "office")
                                                       .Bytes());
  // Log 2: the office again, weaker, open this time; the yard at its strongest.
  const std::string second = dir.Write("second.pnx", PernixWalk()
                                                         .Fix(FixAt(50.0, 8.001, 20))
                                                         .Ap(kOffice, -75, false)
                                                         .Ap(kYard, -60, false)
                                                         .Bytes());
  int status = -1;
  // No registry of vendors: a maker's name may hold a comma, which this reader does not take.
  const std::string csv = Capture("ORVANE_IEEE_DATA=" + ShellQuote(dir.Path("none")) + " " +
                                      std::string(testing::OrvaneProgram()) + " aps -q -f csv " +
                                      ShellQuote(first) + " " + ShellQuote(second),
                                  &status);
  ASSERT_EQ(status, 0) << csv;
  auto rows = ReadTable(csv);
  ASSERT_EQ(rows.size(), 2u) << csv;

  auto& office = rows.at("00:40:96:33:01:A8");
  EXPECT_EQ(office["SSID"], "office; guest");
  EXPECT_EQ(office["Privacy"], "Open; Encrypted");
  EXPECT_EQ(office["First Seen"], "2003-03-07 09:05:10");
  EXPECT_EQ(office["Last Seen"], "2003-03-07 09:05:20");
  EXPECT_EQ(office["Clock"], "GPS");
  // Every record that names it: four levels, three names.
  EXPECT_EQ(office["Sightings"], "7");
  EXPECT_EQ(office["Logs"], "2");
  EXPECT_EQ(office["Max RSSI"], "-50");
  EXPECT_EQ(office["Max RSSI Seen"], "2003-03-07 09:05:10");
  EXPECT_EQ(office["Max RSSI Latitude"], "50.0000000");
  EXPECT_EQ(office["Max RSSI Longitude"], "8.0000000");
  EXPECT_EQ(office["Estimate Sightings"], "2");
  // Three places cannot support a model of four parameters: the centroid is the estimate, and
  // its radius reaches as far as a radio heard at -50 dBm could stand.
  EXPECT_EQ(office["Method"], "centroid");
  EXPECT_EQ(office["Latitude"], office["Centroid Latitude"]);
  EXPECT_EQ(office["Level at 1 m"], "");
  EXPECT_EQ(office["Other Latitude"], "");
  EXPECT_GT(Number(office["Radius 90"]), Number(office["Uncertainty"]));
  // The centroid of the two strongest, weighted 1 and 10^-0.3 in milliwatts.
  const double w = std::pow(10.0, -0.3);
  EXPECT_NEAR(Number(office["Latitude"]), 50.0 + 0.0009 * w / (1 + w), 1e-7);
  EXPECT_NEAR(Number(office["Longitude"]), 8.0, 1e-7);
  // 0.0009 degrees of latitude are 100.08 m; the weighted spread about the centroid.
  const double d = 0.0009 * 6371008.8 * M_PI / 180;
  EXPECT_NEAR(Number(office["Uncertainty"]), d * std::sqrt(w) / (1 + w), 0.06);

  auto& yard = rows.at("00:20:A6:4C:91:D2");
  EXPECT_EQ(yard["SSID"], "");
  EXPECT_EQ(yard["Privacy"], "Open");
  EXPECT_EQ(yard["Sightings"], "2");
  EXPECT_EQ(yard["Logs"], "2");
  EXPECT_EQ(yard["Max RSSI"], "-60");
  EXPECT_EQ(yard["Max RSSI Longitude"], "8.0010000");
  // The sighting before any fix counts, but not in the estimate.
  EXPECT_EQ(yard["Estimate Sightings"], "1");
  EXPECT_EQ(yard["Latitude"], "50.0000000");
  EXPECT_EQ(yard["Uncertainty"], "0.0");
}

// Metres east and north of (50, 8) as a fix, and back.
constexpr double kOriginLatitude = 50.0, kOriginLongitude = 8.0;
GpsFix FixAtMetres(double east, double north, int second) {
  const LocalPlane plane = LocalPlane::At(kOriginLatitude, kOriginLongitude);
  return FixAt(plane.Latitude(north), plane.Longitude(east), static_cast<uint8_t>(second % 60));
}
double EastOf(const std::string& longitude) {
  return LocalPlane::At(kOriginLatitude, kOriginLongitude).East(Number(longitude));
}
double NorthOf(const std::string& latitude) {
  return LocalPlane::At(kOriginLatitude, kOriginLongitude).North(Number(latitude));
}

// A walk along lanes (east and back at each `north`), a fix a metre, the office heard at each
// with the model's level (P0 -40 dBm, exponent 3) and a fixed ripple of +-2 dB for shadowing.
std::vector<uint8_t> LaneWalk(const std::vector<double>& lanes, double apEast, double apNorth) {
  PernixWalk walk;
  int second = 0;
  for (size_t lane = 0; lane < lanes.size(); ++lane) {
    for (int step = 0; step <= 80; ++step) {
      const double east = lane % 2 ? 80 - step : step;
      walk.Fix(FixAtMetres(east, lanes[lane], second++));
      const double d = std::max(1.0, std::hypot(east - apEast, lanes[lane] - apNorth));
      const double level = -40 - 30 * std::log10(d) + 2 * std::sin(1.7 * step + lane);
      if (level >= -90) walk.Ap(kOffice, static_cast<int8_t>(std::lround(level)), true);
    }
  }
  return walk.Bytes();
}

TEST(ApTable, AnAccessPointBetweenTheLanesIsFoundOffTheTrackWithTheCentroidBesideIt) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<double> lanes;
    std::string method;
  };
  const Case cases[] = {
      {"two lanes, the access point between them", {0, 20}, "fit"},
      // One straight lane: the office stands 8 m north of it, or as well 8 m south.
      {"one lane", {0}, "fit, side unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = dir.Write("lanes.pnx", LaneWalk(c.lanes, 37, 8));
    int status = -1;
    const std::string csv = Capture(
        std::string(testing::OrvaneProgram()) + " aps -q -f csv " + ShellQuote(log), &status);
    ASSERT_EQ(status, 0) << csv;
    auto office = ReadTable(csv).at("00:40:96:33:01:A8");
    EXPECT_EQ(office["Method"], c.method);
    const double east = EastOf(office["Longitude"]), north = NorthOf(office["Latitude"]);
    const double off = std::hypot(east - 37, north - 8);
    EXPECT_LT(off, 2.0) << east << " " << north;
    EXPECT_LE(off, Number(office["Radius 90"]));
    // The centroid, kept beside the fit, never leaves the track: it is farther off.
    EXPECT_GT(std::hypot(EastOf(office["Centroid Longitude"]) - 37,
                         NorthOf(office["Centroid Latitude"]) - 8),
              off + 1.0);
    EXPECT_NEAR(Number(office["Level at 1 m"]), -40, 5);
    EXPECT_NEAR(Number(office["Exponent"]), 3, 0.5);
    if (c.method == "fit") {
      EXPECT_EQ(office["Other Latitude"], "");
      continue;
    }
    // The mirror image across the lane; of the two, the northern comes first.
    EXPECT_NEAR(EastOf(office["Other Longitude"]), east, 0.5);
    EXPECT_NEAR(NorthOf(office["Other Latitude"]), -north, 0.5);
  }
}

TEST(ApTable, AFailedLogOrABadTargetLeavesTheOutputAsItWas) {
  TempDir dir;
  const std::string log =
      dir.Write("walk.pnx", PernixWalk().Fix(FixAt(50.0, 8.0, 10)).Ap(kYard, -60, false).Bytes());
  const std::string notALog = dir.Write("notes.txt", std::string("not a log at all\n"));
  const std::string out = dir.Write("aps.csv", std::string("before\n"));
  const std::string bin = std::string(testing::OrvaneProgram()) + " aps -q ";
  struct Case {
    const char* what;
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"a file no reader claims",
       ShellQuote(log) + " " + ShellQuote(notALog) + " -f csv -o " + ShellQuote(out), 3},
      {"a missing log",
       ShellQuote(log) + " " + ShellQuote(dir.Path("gone.pnx")) + " -f csv -o " + ShellQuote(out),
       4},
      {"the output is a log", ShellQuote(log) + " -f csv -o " + ShellQuote(log), 4},
      {"a workbook on standard output", ShellQuote(log) + " -f xlsx", 2},
      {"a delimiter for a workbook", ShellQuote(log) + " -f xlsx -d tab -o " + ShellQuote(out), 2},
      {"a format written from records", ShellQuote(log) + " -f wigle -o " + ShellQuote(out), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    Capture(bin + c.args + " 2>&1", &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(Capture("cat " + ShellQuote(out)), "before\n");
  }
  int status = -1;
  Capture(bin + ShellQuote(log) + " -f csv -o " + ShellQuote(out), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(Capture("cat " + ShellQuote(out)).find("00:20:A6:4C:91:D2"), std::string::npos);
}

}  // namespace
}  // namespace orvane
