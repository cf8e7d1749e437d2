// Coverage maps through the real program: a Tovrel log walked across a site with access points
// heard at known places, mapped and read back with GDAL's own tools (gdalinfo,
// gdallocationinfo, gdaltransform), which is what QGIS sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logbuild/gps_message.h"
#include "logbuild/lengthframed.h"
#include "logbuild/tovrel.h"
#include "support/interrupt.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "survey/coverage.h"
#include "survey/coverage_module.h"

extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;
namespace tv = logbuild::tovrel;
using testing::Capture;
using testing::ShellQuote;
using testing::TempDir;

constexpr double kLatitude = 52.5163, kLongitude = 13.3777;  // UTM zone 33 north
constexpr int kZoneEpsg = 32633;
const logbuild::Mac kCorp = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
const logbuild::Mac kGuest = {0x00, 0x0C, 0x41, 0x4B, 0x8B, 0x3A};

// A place `east` and `north` metres from the site's origin, as the receiver logs it (whole
// milliarcseconds), and in degrees as read back from the log.
struct Place {
  int32_t latitude = 0, longitude = 0;
  double Lat() const { return latitude / 3600000.0; }
  double Lon() const { return longitude / 3600000.0; }
};
Place At(double east, double north) {
  const double perDegree = 6371008.8 * std::numbers::pi / 180.0;
  const double lat = kLatitude + north / perDegree;
  const double lon = kLongitude + east / (perDegree * std::cos(kLatitude * std::numbers::pi / 180));
  return {static_cast<int32_t>(std::lround(lat * 3600000.0)),
          static_cast<int32_t>(std::lround(lon * 3600000.0))};
}

const Place kA = At(0, 0), kB = At(150, 0), kC = At(0, 150);

// The walk: A, east to B, back north-west to C, a fix every 5 m. Heard: at A the "corp" access
// point at -55 and -50 dBm; at B "guest" at -80; at C "corp" at -70 and "guest" at -60. "guest"
// is named before anything is heard, "corp" only at the very end.
std::vector<uint8_t> SiteLog() {
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  log.record(tv::kSsid, logbuild::SsidPayload(kGuest, "guest"));
  auto fix = [&](double east, double north) {
    const Place p = At(east, north);
    tv::RecordFix(log, p.latitude, p.longitude);
  };
  auto heard = [&](const logbuild::Mac& ap, int rssi) {
    log.record(
        tv::kApShort,
        tv::ApPayload({.channel = 6, .address = ap, .rssi = static_cast<int8_t>(rssi)}, false));
  };
  fix(0, 0);
  heard(kCorp, -55);
  heard(kCorp, -50);
  for (int e = 5; e <= 150; e += 5) fix(e, 0);
  heard(kGuest, -80);
  for (int k = 1; k <= 30; ++k) fix(150 - 5 * k, 5 * k);
  heard(kCorp, -70);
  heard(kGuest, -60);
  log.record(tv::kSsid, logbuild::SsidPayload(kCorp, "corp"));
  return log.bytes();
}

using testing::Outcome;

Outcome Coverage(const TempDir& dir, const std::string& args) {
  return testing::RunProgram(dir, "coverage " + args);
}

// The cell's level at a place, as GDAL reads it; -9999 (no data), or NaN when off the map.
double LevelAt(const std::string& tif, const Place& p) {
  std::ostringstream cmd;
  cmd.precision(12);
  cmd << "gdallocationinfo -valonly -wgs84 " << ShellQuote(tif) << " " << p.Lon() << " " << p.Lat()
      << " 2>/dev/null";
  const std::string out = Capture(cmd.str());
  return out.empty() ? std::nan("") : std::stod(out);
}

// Two numbers after `label` in gdalinfo's report: "Pixel Size = (1.000,-1.000)".
bool Pair(const std::string& info, const std::string& label, double& a, double& b) {
  const size_t at = info.find(label);
  if (at == std::string::npos) return false;
  const size_t open = info.find('(', at);
  return std::sscanf(info.c_str() + open, "(%lf,%lf)", &a, &b) == 2;
}

// Easting and northing of a place in the zone, by GDAL's own projection.
void Projected(const Place& p, double& east, double& north) {
  std::ostringstream cmd;
  cmd.precision(12);
  cmd << "echo " << p.Lon() << " " << p.Lat()
      << " | gdaltransform -s_srs EPSG:4326 -t_srs EPSG:" << kZoneEpsg;
  std::istringstream(Capture(cmd.str())) >> east >> north;
}

std::vector<int> Pixel(const std::string& png, int x, int y) {
  std::istringstream out(Capture("gdallocationinfo -valonly " + ShellQuote(png) + " " +
                                 std::to_string(x) + " " + std::to_string(y)));
  std::vector<int> rgb;
  for (int v; out >> v;) rgb.push_back(v);
  return rgb;
}

TEST(CoverageMap, EachChoiceMapsItsLevelsWhereTheyWereHeard) {
  TempDir dir;
  const std::string log = dir.Write("site.tlf", SiteLog());
  constexpr double kNone = survey::kNoData;
  struct Case {
    const char* name;
    std::string args;
    double a, b, c;  // the levels at A, B and C
  };
  const Case cases[] = {
      {"best server", "", -50, -80, -60},
      {"one access point", "--ap 00:0a:95:9d:68:16", -50, kNone, -70},
      {"the same, written without separators", "--ap 000A959D6816", -50, kNone, -70},
      {"a network named after its sightings", "--ssid corp", -50, kNone, -70},
      {"a network named before", "--ssid guest", kNone, -80, -60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tif = dir.Path("map.tif");
    const Outcome r = Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(tif) + " " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LevelAt(tif, kA), c.a);
    EXPECT_EQ(LevelAt(tif, kB), c.b);
    EXPECT_EQ(LevelAt(tif, kC), c.c);
    // Within the radius only one place was heard, so its level holds; half way from A to B,
    // 75 m from anything heard, the track passes but nothing is known.
    EXPECT_EQ(LevelAt(tif, At(5, 0)), c.a);
    EXPECT_EQ(LevelAt(tif, At(75, 0)), kNone);
  }
}

TEST(CoverageMap, TheGeoTiffSitsInTheSiteZoneWithSquareCells) {
  TempDir dir;
  const std::string log = dir.Write("site.tlf", SiteLog());
  double eastA, northA, eastC, northC;
  Projected(kA, eastA, northA);
  Projected(kC, eastC, northC);
  struct Case {
    std::string args;
    double cell, radius;
    double levelAt25mEast;  // of A: within a 30 m radius, beyond a 10 m one
  };
  const Case cases[] = {
      // A site 150 m across: 1 m cells, 10 m radius.
      {"", 1, 10, survey::kNoData},
      {"--cell 2", 2, 10, survey::kNoData},
      {"--radius 30", 1, 30, -50},
      {"--cell 5", 5, 15, survey::kNoData},  // three cells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string tif = dir.Path("map.tif");
    const Outcome r = Coverage(dir, ShellQuote(log) + " -q -o " + ShellQuote(tif) + " " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string info = Capture("gdalinfo " + ShellQuote(tif));
    EXPECT_NE(info.find("Driver: GTiff/GeoTIFF"), std::string::npos);
    EXPECT_NE(info.find("ID[\"EPSG\"," + std::to_string(kZoneEpsg) + "]]"), std::string::npos)
        << info;
    EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos);
    EXPECT_NE(info.find("Type=Float32"), std::string::npos);
    EXPECT_NE(info.find("COMPRESSION=DEFLATE"), std::string::npos);
    double sizeX, sizeY, west, north;
    ASSERT_TRUE(Pair(info, "Pixel Size", sizeX, sizeY)) << info;
    EXPECT_EQ(sizeX, c.cell);
    EXPECT_EQ(sizeY, -c.cell);
    ASSERT_TRUE(Pair(info, "Upper Left", west, north)) << info;
    // The edges lie on whole cells, the radius out from the westmost and northmost places heard
    // (within the half-metre squares the levels are kept in, and the cell the edge rounds to).
    EXPECT_EQ(std::fmod(west, c.cell), 0.0);
    EXPECT_EQ(std::fmod(north, c.cell), 0.0);
    EXPECT_NEAR(west, eastA - c.radius, c.cell + 1.0);
    EXPECT_NEAR(north, northC + c.radius, c.cell + 1.0);
    EXPECT_LE(west, eastA - c.radius + 0.5);
    EXPECT_EQ(LevelAt(tif, At(25, 0)), c.levelAt25mEast);
    EXPECT_EQ(LevelAt(tif, kA), -50);
  }
}

TEST(CoverageMap, TheQuickLookHasTheMapAndItsLegend) {
  TempDir dir;
  const std::string log = dir.Write("site.tlf", SiteLog());
  const std::string tif = dir.Path("Site.TIF");
  const Outcome r = Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(tif));
  ASSERT_EQ(r.status, 0) << r.err;
  // Beside the map, named after it in its case.
  const std::string png = dir.Path("Site.PNG");
  ASSERT_TRUE(fs::exists(png));
  EXPECT_NE(r.err.find("Site.PNG"), std::string::npos) << r.err;

  const std::string tifInfo = Capture("gdalinfo " + ShellQuote(tif));
  const std::string pngInfo = Capture("gdalinfo " + ShellQuote(png));
  survey::CoverageGrid grid;
  ASSERT_EQ(std::sscanf(tifInfo.c_str() + tifInfo.find("Size is"), "Size is %d, %d", &grid.width,
                        &grid.height),
            2);
  int width = 0, height = 0;
  ASSERT_EQ(
      std::sscanf(pngInfo.c_str() + pngInfo.find("Size is"), "Size is %d, %d", &width, &height), 2);
  const survey::QuickLookLayout layout = survey::QuickLookLayoutOf(grid);
  EXPECT_EQ(width, layout.width);
  EXPECT_EQ(height, layout.height);
  EXPECT_EQ(std::max(layout.mapWidth, layout.mapHeight), survey::QuickLookLayout::kMapPixels);
  EXPECT_NE(pngInfo.find("Band 3"), std::string::npos);

  // The colour bar: green at the top (-40 dBm), yellow half way, red at the bottom (-90).
  const int x = layout.barLeft + layout.barWidth / 2;
  const std::vector<int> green = Pixel(png, x, layout.BarRow(-40));
  const std::vector<int> yellow = Pixel(png, x, layout.BarRow(-65));
  const std::vector<int> red = Pixel(png, x, layout.BarRow(-90));
  ASSERT_EQ(green.size(), 3u);
  ASSERT_EQ(yellow.size(), 3u);
  ASSERT_EQ(red.size(), 3u);
  EXPECT_TRUE(green[1] > 2 * green[0] && green[1] > 2 * green[2]) << green[0] << " " << green[1];
  EXPECT_TRUE(yellow[0] > 200 && yellow[1] > 180 && yellow[2] < 100);
  EXPECT_TRUE(red[0] > 2 * red[1] && red[0] > 2 * red[2]);
  // Its labels are written: dark text beside the -40 tick.
  const std::string text = Capture("gdal_translate -q -of XYZ -b 1 -srcwin " +
                                   std::to_string(layout.barLeft + layout.barWidth + 9) + " " +
                                   std::to_string(layout.BarRow(-40) - 8) + " 50 16 " +
                                   ShellQuote(png) + " /vsistdout/");
  int dark = 0;
  std::istringstream lines(text);
  for (double px, py, v; lines >> px >> py >> v;) dark += v < 100;
  EXPECT_GT(dark, 10) << "no label beside the scale";
  // The map: a cell near A in the colour of A's level, and A itself under the white mark of the
  // access point estimated there (it was heard strongest at A).
  double west, north, sizeX, sizeY;
  ASSERT_TRUE(Pair(tifInfo, "Upper Left", west, north));
  ASSERT_TRUE(Pair(tifInfo, "Pixel Size", sizeX, sizeY));
  const double scale = static_cast<double>(layout.mapWidth) / grid.width / sizeX;
  auto pixelAt = [&](const Place& place) {
    double east, northing;
    Projected(place, east, northing);
    return Pixel(png, layout.mapLeft + static_cast<int>(std::lround((east - west) * scale)),
                 layout.mapTop + static_cast<int>(std::lround((north - northing) * scale)));
  };
  const std::vector<int> nearA = pixelAt(At(-4, 4));  // clear of the track, the mark and its label
  const std::array<uint8_t, 3> expected = survey::LevelColour(-50);
  ASSERT_EQ(nearA.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(nearA[i], expected[i], 2) << i;
  EXPECT_EQ(pixelAt(kA), (std::vector<int>{255, 255, 255}));
}

TEST(CoverageMap, RefusalsWriteNothing) {
  TempDir dir;
  const std::string log = dir.Write("site.tlf", SiteLog());
  dir.Write("notes.tlf", std::string("these are not the logs you are looking for"));
  const std::string q = ShellQuote(log);
  const std::string tif = ShellQuote(dir.Path("map.tif"));
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {q, 2, "--output is required"},
      {q + " -o " + tif + " --ap 00:0A:95:9D:68:16 --ssid corp", 2, "excludes"},
      {q + " -o " + tif + " --ap 00:0A:95:9D:68", 2, "not an access point's address"},
      {q + " -o " + tif + " --ap 00:0A:95:9D:68:1G", 2, "not an access point's address"},
      {q + " -o " + tif + " --cell 0", 2, "--cell"},
      {q + " -o " + tif + " --radius -3", 2, "--radius"},
      {q + " -o " + tif + " --cell 1m", 2, "--cell"},
      {q + " -o -", 2, "standard output"},
      {q + " -o " + ShellQuote(dir.Path("map.png")), 2, "GeoTIFF"},
      // Nothing heard of what was asked for.
      {q + " -o " + tif + " --ap 11:22:33:44:55:66", 2, "nothing to map"},
      {q + " -o " + tif + " --ssid lobby", 2, "nothing to map"},
      // A grid of 150,000 cells across.
      {q + " -o " + tif + " --cell 0.001", 2, "choose a larger --cell"},
      // Cells so small that the count overflowed, once into an abort, once into a negative count.
      {q + " -o " + tif + " --cell 1e-307", 2, "choose a larger --cell"},
      {q + " -o " + tif + " --cell 1e-20", 2, "far too many cells across"},
      {q + " -o " + tif + " --cell 0.01 --radius 100000", 2, "or a smaller --radius"},
      {q + " -o " + tif + " --cell nan", 2, "--cell"},
      {q + " -o " + tif + " --radius inf", 2, "--radius"},
      // Empty, they quietly gave the map of every access point.
      {q + " -o " + tif + " --ap ''", 2, "--ap: must not be empty"},
      {q + " -o " + tif + " --ssid ''", 2, "--ssid: must not be empty"},
      // A connection string made a GeoTIFF and a PNG named after it, password and all.
      {q + " -o 'PG:dbname=x password=hunter2'", 2, "connection string"},
      {q + " -o 'pg:dbname=x password=hunter2'", 2, "connection string"},
      {q + " -o 'postgresql://u:hunter2@h/db'", 2, "connection string"},
      // Named as the walk and `orvane report` name a log that is none.
      {ShellQuote(dir.Path("notes.tlf")) + " " + q + " -o " + tif, 3,
       "notes.tlf': Not a Valid WLAN File."},
      {ShellQuote(dir.Path("missing.tlf")) + " -o " + tif, 4, "missing.tlf"},
      {q + " -o " + ShellQuote(dir.Path("no/such/map.tif")), 4, "cannot create output"},
      {q + " -o " + q, 4, "it is the input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Coverage(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    for (const auto& entry : fs::directory_iterator(dir.Root())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "site.tlf" || name == "notes.tlf" || name == "stderr") << name;
    }
  }
  // The log a refused output named is as it was.
  const std::vector<uint8_t> bytes = SiteLog();
  EXPECT_EQ(testing::ReadFile(log), std::string(bytes.begin(), bytes.end()));
}

// A log given twice, by the same name or through a link, was counted twice.
TEST(CoverageMap, ALogGivenAgainIsReadOnce) {
  TempDir dir;
  const std::string log = dir.Write("site.tlf", SiteLog());
  fs::create_symlink(log, dir.Path("link.tlf"));
  const Outcome once = Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(dir.Path("once.tif")));
  ASSERT_EQ(once.status, 0) << once.err;
  const Outcome again = Coverage(dir, ShellQuote(log) + " " + ShellQuote(log) + " " +
                                          ShellQuote(dir.Path("link.tlf")) + " -o " +
                                          ShellQuote(dir.Path("again.tif")));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("'" + log + "' was given more than once: it is read once"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("'" + dir.Path("link.tlf") + "' is the log '" + log + "'"),
            std::string::npos)
      << again.err;
  // The same sightings, the same levels.
  const std::string counted = once.err.substr(once.err.find("any access point"));
  EXPECT_NE(again.err.find(counted), std::string::npos) << again.err;
  EXPECT_TRUE(testing::ReadFile(dir.Path("once.tif")) == testing::ReadFile(dir.Path("again.tif")));
}

// Positions no projection takes (a latitude past the pole) made the map fail as "cannot write
// output": the fault is the log's, and the message names it.
TEST(CoverageMap, DataThatBreaksTheMapNamesTheLog) {
  TempDir dir;
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  for (int k = 0; k < 3; ++k) {
    tv::RecordFix(log, (95 + k) * 3600000, At(0, 0).longitude);
    log.record(tv::kApShort, tv::ApPayload({.channel = 6, .address = kCorp, .rssi = -50}, false));
  }
  const std::string bad = dir.Write("pole.tlf", log.bytes());
  const std::string tif = dir.Path("map.tif");
  std::ofstream(tif) << "earlier map\n";
  const Outcome r = Coverage(dir, ShellQuote(bad) + " -q -o " + ShellQuote(tif));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.find("cannot write output"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the log '" + bad + "'"), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadFile(tif), "earlier map\n");
}

TEST(CoverageMap, AnInterruptLeavesTheEarlierMapAlone) {
  TempDir dir;
  // A few records, then gigabytes of zeros that the reader scans: a pass that takes long.
  // Sparse, so it costs no disk space.
  const std::string log = dir.Write("long.tlf", SiteLog());
  fs::resize_file(log, 64ull << 30);
  const std::string tif = dir.Path("map.tif");
  std::ofstream(tif) << "earlier map\n";
  const std::string err = dir.Path("stderr");

  const testing::Interrupted run = testing::InterruptWhenWatching(
      {testing::OrvaneProgram(), "coverage", log, "-o", tif, "-q"}, err);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.ended) << "the pass did not stop";
  const int raw = run.raw;
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  EXPECT_NE(testing::ReadFile(err).find("stopped by SIGINT"), std::string::npos);
  EXPECT_EQ(testing::ReadFile(tif), "earlier map\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Root()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"long.tlf", "map.tif", "stderr"}));
}

}  // namespace
}  // namespace orvane

namespace orvane::survey {
namespace {

// A lost fix takes the place away: what is heard until the next fix is not mapped, and the track
// does not join across the loss.
TEST(CoverageCollector, NothingHeardWhileTheFixIsLostIsMapped) {
  CoverageCollector collector({});
  auto fix = [&](bool valid, double metresEast) {
    FixObservation f;
    f.where.valid = valid;
    f.where.latitude = kLatitude;
    f.where.longitude = kLongitude + metresEast / 111000.0;
    collector.Fix(f);
  };
  auto heard = [&](int rssi) {
    ApSighting s;
    s.hasRssi = true;
    s.rssi = rssi;
    collector.Sighting(s);
  };
  fix(true, 0);
  heard(-70);
  fix(true, 1);
  heard(-70);
  fix(false, 1);
  heard(-30);  // heard during the loss: placed nowhere
  fix(true, 2);
  heard(-70);
  EXPECT_EQ(collector.Counted(), 3);
  const CoverageSamples out = collector.Samples();
  for (const CoverageSample& s : out.samples) EXPECT_EQ(s.rssi, -70);
  EXPECT_LE(out.track.size(), 1u);
}

// A walk long enough to pass both bounds: 600 km east in half-metre steps, heard at every
// fix. The squares and the steps double until they fit, and what they keep is still the walk:
// the strongest level survives the merging, and the track still runs from end to end.
TEST(CoverageCollector, ALongWalkIsKeptInBoundedMemory) {
  CoverageCollector collector({});
  const double perDegree = 6371008.8 * std::numbers::pi / 180.0;
  const double eastScale = perDegree * std::cos(kLatitude * std::numbers::pi / 180);
  constexpr int kFixes = 1200000;
  for (int i = 0; i < kFixes; ++i) {
    FixObservation fix;
    fix.where.valid = true;
    fix.where.latitude = kLatitude;
    fix.where.longitude = kLongitude + i * 0.5 / eastScale;
    collector.Fix(fix);
    ApSighting s;
    s.hasRssi = true;
    s.rssi = i == kFixes / 2 ? -30 : -90 + i % 40;
    collector.Sighting(s);
  }
  EXPECT_EQ(collector.Counted(), kFixes);
  const CoverageSamples out = collector.Samples();
  EXPECT_LE(out.samples.size(), kMostSquares);
  EXPECT_GT(out.samples.size(), kMostSquares / 4);
  EXPECT_LE(out.track.size(), kMostSteps);
  int strongest = -1000;
  double west = 180, east = -180;
  for (const CoverageSample& s : out.samples) {
    strongest = std::max(strongest, s.rssi);
    west = std::min(west, s.longitude);
    east = std::max(east, s.longitude);
  }
  EXPECT_EQ(strongest, -30);
  // Each end within the squares' size of where the walk was.
  const double walked = (kFixes - 1) * 0.5;
  EXPECT_NEAR((west - kLongitude) * eastScale, 0, 2.0);
  EXPECT_NEAR((east - kLongitude) * eastScale, walked, 2.0);
  double trackEast = -180;
  for (const TrackStep& s : out.track)
    trackEast = std::max({trackEast, s.fromLongitude, s.toLongitude});
  EXPECT_NEAR((trackEast - kLongitude) * eastScale, walked, 64.0);
}

}  // namespace
}  // namespace orvane::survey

namespace orvane {
namespace {

// A plan of `width` by `height` pixels, white with a black row at `blackRow`, as a PNG: written
// as a greyscale PNM and turned into a PNG by GDAL, with no side file.
std::string PlanImage(const TempDir& dir, const std::string& name, int width, int height,
                      int blackRow) {
  std::string pnm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int row = 0; row < height; ++row)
    pnm.append(static_cast<size_t>(width), row == blackRow ? '\0' : '\xff');
  const std::string from = dir.Write(name + ".pgm", pnm);
  const std::string png = dir.Path(name);
  int status = -1;
  Capture("gdal_translate -q --config GDAL_PAM_ENABLED NO -of PNG " + ShellQuote(from) + " " +
              ShellQuote(png),
          &status);
  EXPECT_EQ(status, 0);
  fs::remove(from);
  return png;
}

// How much darker the first pixel is than the second, channel by channel, at the least.
int Darker(const std::vector<int>& dark, const std::vector<int>& light) {
  if (dark.size() != 3 || light.size() != 3) return -1;
  int least = 255;
  for (size_t i = 0; i < 3; ++i) least = std::min(least, light[i] - dark[i]);
  return least;
}

// Samples of a floor plan's metres (x 0 to 20, y 0 to 10 every metre, -60 dBm) mapped through
// the module: the GeoTIFF is in the plan's metres, and the quick-look draws the plan under it,
// the plan's whole floor (40 m by 20 m at 5 pixels a metre) though only half was walked.
survey::CoverageSamples PlanSamples() {
  survey::CoverageSamples in;
  in.planMetres = true;
  for (int x = 0; x <= 20; ++x)
    for (int y = 0; y <= 10; ++y)
      in.samples.push_back({.longitude = PlanMetres::ToDegrees(x),
                            .latitude = PlanMetres::ToDegrees(y),
                            .rssi = -60,
                            .server = {}});
  return in;
}

TEST(CoverageMap, PlanMetresMapInThePlansOwnMetresOverThePlan) {
  TempDir dir;
  const survey::CoverageSamples in = PlanSamples();
  std::string error;
  const survey::MakeCoverageFn make = survey::LoadCoverageModule(error);
  ASSERT_NE(make, nullptr) << error;
  // Row 40 of 100 is y 11.8 to 12 m above the plan's bottom left corner, its default origin.
  const std::string plan = PlanImage(dir, "floor.png", 200, 100, 40);
  // The same plan placed by a world file in plan metres (pixels of 0.2 m, the top left pixel's
  // centre at 0.1, 19.9), as a plan's georeference places it under plan metres.
  const std::string placed = PlanImage(dir, "placed.png", 200, 100, 40);
  dir.Write("placed.pgw", std::string("0.2\n0\n0\n-0.2\n0.1\n19.9\n"));
  struct Case {
    const char* name;
    survey::PlanChoice plan;
  };
  const Case cases[] = {
      {"bare", {}},
      {"scaled", {.path = plan, .scale = 5}},
      {"georeferenced", {.path = placed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool withPlan = !c.plan.path.empty();
    survey::CoverageWork work;
    work.samples = &in;
    work.plan = c.plan;
    work.tifPath = dir.Path(std::string(c.name) + ".tif");
    work.pngPath = dir.Path(std::string(c.name) + ".png");
    ASSERT_TRUE(make(&work)) << work.error;
    EXPECT_EQ(work.made.epsg, 0);
    const std::string info = Capture("gdalinfo " + ShellQuote(work.tifPath));
    // An engineering system in metres, which GIS programs draw in metres.
    EXPECT_TRUE(info.find("ENGCRS[") != std::string::npos ||
                info.find("LOCAL_CS[") != std::string::npos)
        << info;
    EXPECT_NE(info.find("LENGTHUNIT[\"metre\",1"), std::string::npos) << info;
    EXPECT_EQ(info.find("EPSG\",326"), std::string::npos) << info;
    double sizeX, sizeY, west, north;
    ASSERT_TRUE(Pair(info, "Pixel Size", sizeX, sizeY)) << info;
    EXPECT_EQ(sizeX, 1);
    EXPECT_EQ(sizeY, -1);
    // The default radius of 10 m about the samples, on whole metres.
    ASSERT_TRUE(Pair(info, "Origin", west, north)) << info;
    EXPECT_EQ(west, -10);
    EXPECT_EQ(north, 20);
    EXPECT_NE(info.find("Size is 40, 30"), std::string::npos) << info;
    EXPECT_EQ(Capture("gdallocationinfo -valonly -geoloc " + ShellQuote(work.tifPath) + " 5 5"),
              "-60\n");
    if (!withPlan) continue;
    // The picture is of x -10 to 40 and y -10 to 20: 50 m across in 800 pixels, 16 a metre,
    // from (12, 12). The plan's row is pixel rows 140 to 143, dark over the levels (x 10) and
    // where nothing was heard (x 35), against the plan's white 2.5 m lower.
    const std::string png = work.pngPath;
    const int line = 12 + (20 - 12) * 16 + 1, below = line + 40;
    const int overLevels = 12 + (10 + 10) * 16, planOnly = 12 + (35 + 10) * 16;
    EXPECT_GT(Darker(Pixel(png, overLevels, line), Pixel(png, overLevels, below)), 30);
    EXPECT_GT(Darker(Pixel(png, planOnly, line), Pixel(png, planOnly, below)), 80);
    // Beyond the plan's top edge (y 20) there is nothing to show: the plan ends there.
    EXPECT_EQ(Pixel(png, planOnly, 12 + 16), (std::vector<int>{255, 255, 255}));
    // Over the plan, the levels show in their colour, lightened by the plan's white.
    const std::vector<int> level = Pixel(png, overLevels, below);
    const std::array<uint8_t, 3> colour = survey::LevelColour(-60);
    ASSERT_EQ(level.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(level[i], colour[i] * 0.65 + 255 * 0.35, 4) << i;
  }
}

// QGIS opens a map in plan metres as a layer in metres, not on the earth, where the GeoTIFF
// says its cells are.
TEST(CoverageMap, AMapInPlanMetresOpensInQgisInMetres) {
  if (std::system("/usr/bin/python3 -c 'import qgis.core' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "PyQGIS (python3-qgis) is not installed: scripts/install-deps installs it";
  TempDir dir;
  const survey::CoverageSamples in = PlanSamples();
  std::string error;
  const survey::MakeCoverageFn make = survey::LoadCoverageModule(error);
  ASSERT_NE(make, nullptr) << error;
  survey::CoverageWork work;
  work.samples = &in;
  work.tifPath = dir.Path("map.tif");
  work.pngPath = dir.Path("map.png");
  ASSERT_TRUE(make(&work)) << work.error;
  const std::string script = dir.Write("open.py", std::string(R"(import sys
from qgis.core import QgsApplication, QgsRasterLayer, QgsUnitTypes
app = QgsApplication([], False)
app.initQgis()
layer = QgsRasterLayer(sys.argv[1], "map")
e = layer.extent()
print(layer.isValid(), QgsUnitTypes.toString(layer.crs().mapUnits()), layer.crs().isGeographic(),
      e.xMinimum(), e.yMinimum(), e.xMaximum(), e.yMaximum())
)"));
  int status = -1;
  const std::string out =
      Capture("QT_QPA_PLATFORM=offscreen /usr/bin/python3 " + ShellQuote(script) + " " +
                  ShellQuote(work.tifPath) + " 2>/dev/null",
              &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "True meters False -10.0 -10.0 30.0 20.0\n");
}

// A walk with GPS over a plan georeferenced by a world file and a .prj in the site's zone: the
// quick-look shows the plan's whole extent, and the plan's black row where its world file puts
// it, 5 m north of A.
TEST(CoverageMap, AGeoreferencedPlanIsDrawnUnderAGpsMap) {
  TempDir dir;
  const std::string log = dir.Write("site.tlf", SiteLog());
  double eastA, northA;
  Projected(kA, eastA, northA);
  // 100 by 100 pixels of 2 m, from 20 m west and 176 m north of A (on whole metres): the
  // middle of row 85 is 171 m below the top.
  const double west = std::round(eastA) - 20, top = std::round(northA) + 176;
  const std::string plan = PlanImage(dir, "floor.png", 100, 100, 85);
  std::ostringstream world;
  world.precision(12);
  world << "2\n0\n0\n-2\n" << west + 1 << "\n" << top - 1 << "\n";
  dir.Write("floor.pgw", world.str());
  dir.Write("floor.prj", Capture("gdalsrsinfo -o wkt_esri EPSG:" + std::to_string(kZoneEpsg)));
  const std::string tif = dir.Path("map.tif");
  const Outcome r =
      Coverage(dir, ShellQuote(log) + " -q -o " + ShellQuote(tif) + " --plan " + ShellQuote(plan));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string tifInfo = Capture("gdalinfo " + ShellQuote(tif));
  EXPECT_NE(tifInfo.find("ID[\"EPSG\"," + std::to_string(kZoneEpsg) + "]]"), std::string::npos);
  // The plan is 200 m square: the map shows all of it at 4 pixels a metre.
  const std::string png = dir.Path("map.png");
  const std::string pngInfo = Capture("gdalinfo " + ShellQuote(png));
  EXPECT_NE(pngInfo.find("Size is 974, 824"), std::string::npos) << pngInfo;
  const int line = 12 + 171 * 4, below = line + 12;
  const int nearA = 12 + static_cast<int>(std::lround((eastA - 5 - west) * 4));
  const int planOnly = 12 + 5 * 4;
  EXPECT_GT(Darker(Pixel(png, nearA, line), Pixel(png, nearA, below)), 30);
  EXPECT_GT(Darker(Pixel(png, planOnly, line), Pixel(png, planOnly, below)), 80);
}

TEST(CoverageMap, PlansThatCannotBeUsedAreRefused) {
  TempDir dir;
  const std::string log = ShellQuote(dir.Write("site.tlf", SiteLog()));
  const std::string plain = PlanImage(dir, "plain.png", 20, 10, 3);
  const std::string placed = PlanImage(dir, "placed.png", 20, 10, 3);
  dir.Write("placed.pgw", std::string("1\n0\n0\n-1\n0.5\n-0.5\n"));
  dir.Write("notes.png", std::string("these are not the plans you are looking for"));
  const std::string tif = " -o " + ShellQuote(dir.Path("map.tif"));
  // A sparse GeoTIFF: a few hundred bytes on the disk, 400 million pixels once decoded.
  const std::string vast = dir.Path("vast.tif");
  ASSERT_EQ(
      std::system(("gdal_create -q -of GTiff -outsize 20000 20000 -bands 1 -co SPARSE_OK=TRUE " +
                   ShellQuote(vast))
                      .c_str()),
      0);
  struct Case {
    std::string args;
    const char* says;
    const char* names;  // the file the message names
  };
  const Case cases[] = {
      {"--plan " + ShellQuote(dir.Path("missing.png")) + " --plan-scale 10", "cannot read",
       "missing.png"},
      {"--plan " + ShellQuote(dir.Path("notes.png")) + " --plan-scale 10", "cannot read",
       "notes.png"},
      {"--plan " + ShellQuote(plain) + " --plan-scale 0", "--plan-scale", ""},
      {"--plan " + ShellQuote(plain) + " --plan-scale -2", "--plan-scale", ""},
      {"--plan " + ShellQuote(plain) + " --plan-scale x", "--plan-scale", ""},
      {"--plan " + ShellQuote(plain) + " --plan-scale 10 --plan-origin 3", "--plan-origin", ""},
      {"--plan " + ShellQuote(plain) + " --plan-scale 10 --plan-origin 3,x", "--plan-origin", ""},
      {"--plan " + ShellQuote(plain) + " --plan-scale 10 --plan-origin 3,4,5", "--plan-origin", ""},
      {"--plan " + ShellQuote(plain) + " --plan-scale 10 --plan-origin nan,4", "--plan-origin", ""},
      {"--plan-scale 10", "--plan", ""},
      {"--plan " + ShellQuote(plain), "no georeference", "plain.png"},
      {"--plan " + ShellQuote(placed) + " --plan-scale 10", "is georeferenced", "placed.png"},
      // A georeference without a coordinate system cannot be placed among GPS positions.
      {"--plan " + ShellQuote(placed), "names no coordinate system", "placed.png"},
      // Plan metres cannot be drawn under GPS positions.
      {"--plan " + ShellQuote(plain) + " --plan-scale 10", "plan metres", "plain.png"},
      {"--plan " + ShellQuote(vast) + " --plan-scale 10", "is too large", "vast.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Coverage(dir, log + tif + " " + c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.Path("map.tif")));
    EXPECT_FALSE(fs::exists(dir.Path("map.png")));
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A log of four access points on three channels heard at P, one of them 15 m east at R too, and
// one alone at Q, 60 m north of P (a gap of more than the radius between them). At P: "a" -50
// and "b" -62 on channel 1, "c" -58 on 6, "d" -80 on 11; at R: "c" -60; at Q: "c" -66.
const logbuild::Mac kApA = {0x02, 0, 0, 0, 0, 0x0A}, kApB = {0x02, 0, 0, 0, 0, 0x0B},
                    kApC = {0x02, 0, 0, 0, 0, 0x0C}, kApD = {0x02, 0, 0, 0, 0, 0x0D};
const Place kP = At(0, 0), kR = At(15, 0), kQ = At(0, 60);

std::vector<uint8_t> ChannelsLog() {
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  auto fix = [&](const Place& p) { tv::RecordFix(log, p.latitude, p.longitude); };
  auto heard = [&](const logbuild::Mac& ap, int channel, int rssi) {
    tv::RecordHeard(log, ap, channel, rssi);
  };
  fix(kP);
  heard(kApA, 1, -50);
  heard(kApB, 1, -62);
  heard(kApC, 6, -58);
  heard(kApD, 11, -80);
  fix(kR);
  heard(kApC, 6, -60);
  fix(kQ);
  heard(kApC, 6, -66);
  return log.bytes();
}

// A band's value at a place, as GDAL reads it.
double BandAt(const std::string& tif, int band, const Place& p) {
  std::ostringstream cmd;
  cmd.precision(12);
  cmd << "gdallocationinfo -valonly -b " << band << " -wgs84 " << ShellQuote(tif) << " " << p.Lon()
      << " " << p.Lat() << " 2>/dev/null";
  const std::string out = Capture(cmd.str());
  return out.empty() ? std::nan("") : std::stod(out);
}

TEST(CoverageMetrics, EachMetricIsABandOfItsOwnInTheOrderAsked) {
  TempDir dir;
  const std::string log = dir.Write("channels.tlf", ChannelsLog());
  const std::string tif = dir.Path("metrics.tif");
  const Outcome r = Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(tif) +
                                      " --metric sir,best,second,third,count,channel,overlap");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string info = Capture("gdalinfo " + ShellQuote(tif));
  const char* const descriptions[] = {
      "sir (dB",
      "best (strongest level, dBm)",
      "second (",
      "third (",
      "count (access points at or above -75 dBm)",
      "channel (best server's channel)",
      "overlap (",
  };
  const char* const units[] = {"dB",      "dBm",          "dBm", "dBm", "access points",
                               "channel", "access points"};
  for (int b = 1; b <= 7; ++b) {
    SCOPED_TRACE(b);
    const size_t at = info.find("Band " + std::to_string(b) + " ");
    ASSERT_NE(at, std::string::npos) << info;
    const size_t next = info.find("Band " + std::to_string(b + 1) + " ", at);
    const std::string band = info.substr(at, next == std::string::npos ? next : next - at);
    EXPECT_NE(band.find("Description = " + std::string(descriptions[b - 1])), std::string::npos)
        << band;
    EXPECT_NE(band.find("Unit Type: " + std::string(units[b - 1]) + "\n"), std::string::npos)
        << band;
  }
  EXPECT_EQ(info.find("Band 8 "), std::string::npos);
  EXPECT_NE(info.find("NO_CO_CHANNEL=100"), std::string::npos) << info;

  constexpr double kNone = survey::kNoData;
  struct Case {
    const char* where;
    Place at;
    double sir, best, second, third, count, channel, overlap;
  };
  const Case cases[] = {
      // Channel 1's "a" serves over "b" 12 dB below it; "d" is under the threshold.
      {"P", kP, 12, -50, -58, -62, 3, 1, 2},
      // "c" alone: no second, no co-channel neighbour.
      {"Q", kQ, 100, -66, kNone, kNone, 1, 6, 1},
      // Across the gap nothing is filled.
      {"half way from P to Q", At(0, 30), kNone, kNone, kNone, kNone, kNone, kNone, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const double expected[] = {c.sir, c.best, c.second, c.third, c.count, c.channel, c.overlap};
    for (int b = 1; b <= 7; ++b) EXPECT_EQ(BandAt(tif, b, c.at), expected[b - 1]) << "band " << b;
  }
  // Between P and R levels are interpolated, while counts and channels take the nearest walked
  // square's value, never an average.
  const double between = BandAt(tif, 2, At(7.5, 0));
  EXPECT_TRUE(between < -50 && between > -60) << between;
  EXPECT_EQ(BandAt(tif, 5, At(6, 0)), 3);
  EXPECT_EQ(BandAt(tif, 5, At(9, 0)), 1);
  EXPECT_EQ(BandAt(tif, 6, At(6, 0)), 1);
  EXPECT_EQ(BandAt(tif, 6, At(9, 0)), 6);
}

// Between P (12 dB over channel 1's "b") and R ("c" alone on channel 6) no cell reads a SIR
// averaged with the no-co-channel code: each side keeps its own.
TEST(CoverageMetrics, SirIsNeverAveragedWithNoCoChannel) {
  TempDir dir;
  const std::string log = dir.Write("channels.tlf", ChannelsLog());
  const std::string tif = dir.Path("sir.tif");
  const Outcome r = Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(tif) + " --metric sir");
  ASSERT_EQ(r.status, 0) << r.err;
  for (double east : {0.0, 3.0, 6.0, 7.0}) {
    SCOPED_TRACE(east);
    EXPECT_EQ(BandAt(tif, 1, At(east, 0)), 12);
  }
  for (double east : {8.5, 10.0, 15.0, 20.0}) {
    SCOPED_TRACE(east);
    EXPECT_EQ(BandAt(tif, 1, At(east, 0)), survey::kNoCoChannelSir);
  }
  EXPECT_EQ(BandAt(tif, 1, At(0, 30)), survey::kNoData);
}

TEST(CoverageMetrics, AThresholdAndAStatisticChangeWhatIsCounted) {
  TempDir dir;
  const std::string log = dir.Write("channels.tlf", ChannelsLog());
  const std::string tif = dir.Path("count.tif");
  const Outcome r =
      Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(tif) + " --metric count --threshold -85");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(BandAt(tif, 1, kP), 4);
  EXPECT_NE(Capture("gdalinfo " + ShellQuote(tif)).find("at or above -85 dBm"), std::string::npos);
}

TEST(CoverageMetrics, MetricsThatCannotBeMadeAreRefusedOrLeftOut) {
  TempDir dir;
  const std::string log = dir.Write("channels.tlf", ChannelsLog());
  const std::string tif = dir.Path("m.tif");
  struct Case {
    const char* args;
    int status;
    const char* says;
    int bands;  // written; 0: nothing
  };
  const Case cases[] = {
      {"--metric loudness", 2, "'loudness' is not a metric", 0},
      {"--metric best,", 2, "an empty metric name", 0},
      {"--threshold -70", 2, "--threshold requires --metric", 0},
      {"--metric best --statistic mean", 2, "--statistic", 0},
      // Nothing in these logs tells a rate or an error rate.
      {"--metric per", 2, "holds no packet error rates", 0},
      {"--metric rate,count", 0, "no band for it", 1},
      {"--metric count,count", 0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove(tif);
    const Outcome r = Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(tif) + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(tif), c.bands > 0);
    if (c.bands > 0) {
      const std::string info = Capture("gdalinfo " + ShellQuote(tif));
      EXPECT_NE(info.find("Band " + std::to_string(c.bands) + " "), std::string::npos);
      EXPECT_EQ(info.find("Band " + std::to_string(c.bands + 1) + " "), std::string::npos);
    }
  }
}

// The levels of one access point in one square, heard five times: the statistic picks one.
TEST(CoverageMetrics, TheStatisticChoosesAmongSightingsInOneSquare) {
  TempDir dir;
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  tv::RecordFix(log, kP.latitude, kP.longitude);
  for (int rssi : {-60, -74, -50, -70, -72})
    log.record(
        tv::kApShort,
        tv::ApPayload({.channel = 1, .address = kApA, .rssi = static_cast<int8_t>(rssi)}, false));
  const std::string path = dir.Write("still.tlf", log.bytes());
  struct Case {
    const char* statistic;
    double level;
    const char* named;
  };
  const Case cases[] = {
      {"max", -50, "best (strongest level, dBm)"},
      {"median", -70, "each access point's median"},
      {"p10", -74, "each access point's 10th percentile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statistic);
    const std::string tif = dir.Path(std::string(c.statistic) + ".tif");
    const Outcome r = Coverage(dir, ShellQuote(path) + " -o " + ShellQuote(tif) +
                                        " --metric best --statistic " + c.statistic);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(BandAt(tif, 1, kP), c.level);
    EXPECT_NE(Capture("gdalinfo " + ShellQuote(tif)).find(c.named), std::string::npos);
  }
}

TEST(CoverageMetrics, RatesComeFromTheCapturedFrames) {
  TempDir dir;
  const std::string log = dir.Path("walk.vt3"), tif = dir.Path("rate.tif");
  int status = -1;
  testing::Capture(
      std::string(testing::SynthProgram()) + " vt3 --seed 3 --size 400000 -o " + ShellQuote(log),
      &status);
  ASSERT_EQ(status, 0);
  const Outcome r = Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(tif) + " --metric rate");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Capture("gdalinfo " + ShellQuote(tif)).find("Unit Type: Mbit/s"), std::string::npos);
  std::istringstream xyz(
      Capture("gdal_translate -q -of XYZ -b 1 " + ShellQuote(tif) + " /vsistdout/"));
  int rated = 0, fastest = 0;
  for (double x, y, v; xyz >> x >> y >> v;) {
    if (v == survey::kNoData) continue;
    ++rated;
    // The log's 802.11b rates (1, 2, 5.5 and 11 Mbit/s), interpolated as levels are.
    EXPECT_TRUE(v >= 1 && v <= 11) << v;
    fastest += v == 11;
  }
  EXPECT_GT(rated, 100);
  EXPECT_GT(fastest, 0) << "the highest rate of a square's frames";
}

TEST(CoverageMetrics, PacketErrorRatesComeFromTheReceiversOwnRecords) {
  TempDir dir;
  for (const char* format : {"tovrel", "pernix"}) {
    SCOPED_TRACE(format);
    const std::string log = dir.Path(std::string("walk.") + format), tif = dir.Path("per.tif");
    int status = -1;
    testing::Capture(std::string(testing::SynthProgram()) + " " + format +
                         " --seed 3 --size 100000 -o " + ShellQuote(log),
                     &status);
    ASSERT_EQ(status, 0);
    const Outcome r = Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(tif) + " --metric per");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Capture("gdalinfo " + ShellQuote(tif)).find("Unit Type: %"), std::string::npos);
    std::istringstream xyz(
        Capture("gdal_translate -q -of XYZ -b 1 " + ShellQuote(tif) + " /vsistdout/"));
    int measured = 0;
    double highest = 0;
    for (double x, y, v; xyz >> x >> y >> v;) {
      if (v == survey::kNoData) continue;
      ++measured;
      // The sample logs' rates lie between 0 and 40 %.
      EXPECT_TRUE(v >= 0 && v <= 40) << v;
      highest = std::max(highest, v);
    }
    EXPECT_GT(measured, 100);
    EXPECT_GT(highest, 1);
  }
}

// A rate outside 0 to 100 % is a damaged record: it neither hides the rates measured in its
// square nor stands alone in one.
TEST(CoverageMetrics, ImpossibleErrorRatesAreLeftOut) {
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  auto fix = [&](const Place& p) { tv::RecordFix(log, p.latitude, p.longitude); };
  auto per = [&](double percent) {
    log.record(tv::kPer, tv::PerPayload(1, static_cast<int16_t>(std::lround(percent * 256))));
  };
  // A map needs levels: one access point heard wherever a rate is.
  auto heard = [&] {
    log.record(tv::kApShort, tv::ApPayload({.channel = 1, .address = kApA, .rssi = -50}, false));
  };
  fix(kP);
  heard();
  per(12);
  per(110);
  fix(kQ);
  heard();
  per(-5);
  TempDir dir;
  const std::string path = dir.Write("per.tlf", log.bytes()), tif = dir.Path("per.tif");
  const Outcome r = Coverage(dir, ShellQuote(path) + " -o " + ShellQuote(tif) + " --metric per");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(BandAt(tif, 1, kP), 12);
  EXPECT_EQ(BandAt(tif, 1, kQ), survey::kNoData);
}

TEST(CoverageMetrics, QgisShowsEachBandsNameAndUnit) {
  if (std::system("/usr/bin/python3 -c 'import qgis.core' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "PyQGIS (python3-qgis) is not installed: scripts/install-deps installs it";
  TempDir dir;
  const std::string log = dir.Write("channels.tlf", ChannelsLog());
  const std::string tif = dir.Path("metrics.tif");
  ASSERT_EQ(Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(tif) + " --metric second,count,sir")
                .status,
            0);
  // QGIS lists a band by its description, and shows its metadata in the layer's properties.
  const std::string script = dir.Write("open.py", std::string(R"(import re, sys
from qgis.core import QgsApplication, QgsRasterLayer
app = QgsApplication([], False)
app.initQgis()
layer = QgsRasterLayer(sys.argv[1], "map")
print(layer.isValid(), layer.bandCount())
for b in range(1, layer.bandCount() + 1):
    print(layer.bandName(b))
text = re.sub("<[^>]*>", "\n", layer.htmlMetadata())
print(sorted(set(line for line in text.split("\n") if line.startswith("UNIT="))))
)"));
  int status = -1;
  const std::string out = Capture("QT_QPA_PLATFORM=offscreen /usr/bin/python3 " +
                                      ShellQuote(script) + " " + ShellQuote(tif) + " 2>/dev/null",
                                  &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "True 3\n");
  EXPECT_NE(out.find("\nBand 1: second (second strongest level, dBm)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nBand 2: count (access points at or above -75 dBm)\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\nBand 3: sir (dB"), std::string::npos) << out;
  EXPECT_NE(out.find("['UNIT=access points', 'UNIT=dB', 'UNIT=dBm']"), std::string::npos) << out;
}

TEST(CoverageMetrics, TheQuickLookHasAPanelAndALegendPerMetric) {
  TempDir dir;
  const std::string log = dir.Write("channels.tlf", ChannelsLog());
  const std::string one = dir.Path("one.tif"), three = dir.Path("three.tif");
  ASSERT_EQ(Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(one) + " --metric count").status,
            0);
  ASSERT_EQ(
      Coverage(dir, ShellQuote(log) + " -o " + ShellQuote(three) + " --metric best,channel,count")
          .status,
      0);
  const std::string info = Capture("gdalinfo " + ShellQuote(one));
  survey::CoverageGrid grid;
  ASSERT_EQ(
      std::sscanf(info.c_str() + info.find("Size is"), "Size is %d, %d", &grid.width, &grid.height),
      2);
  const survey::QuickLookLayout l = survey::QuickLookLayoutOf(grid);
  auto size = [](const std::string& png) {
    const std::string pngInfo = Capture("gdalinfo " + ShellQuote(png));
    int w = 0, h = 0;
    std::sscanf(pngInfo.c_str() + pngInfo.find("Size is"), "Size is %d, %d", &w, &h);
    return std::make_pair(w, h);
  };
  // One metric: today's layout. Three: two panels across, two down.
  EXPECT_EQ(size(dir.Path("one.png")), std::make_pair(l.width, l.height));
  EXPECT_EQ(size(dir.Path("three.png")), std::make_pair(2 * l.width, 2 * l.height));
  const std::string png = dir.Path("three.png");
  // The best level's colour bar in the first panel; the channel panel's legend lists the
  // channels heard, the first in its own colour; the count's steps in the third.
  const std::vector<int> top = Pixel(png, l.barLeft + l.barWidth / 2, l.BarRow(-40));
  ASSERT_EQ(top.size(), 3u);
  EXPECT_TRUE(top[1] > 2 * top[0]) << top[0] << " " << top[1];
  EXPECT_EQ(Pixel(png, l.width + l.barLeft + l.barWidth / 2, l.barTop + 8),
            (std::vector<int>{31, 119, 180}));
  const std::vector<int> zero = Pixel(png, l.barLeft + l.barWidth / 2, l.height + l.barTop + 8);
  ASSERT_EQ(zero.size(), 3u);
  EXPECT_TRUE(zero[0] > 2 * zero[1]) << "no access point is red";
}
}  // namespace
}  // namespace orvane
