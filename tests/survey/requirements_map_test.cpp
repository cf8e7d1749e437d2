// Requirements through the real program: `orvane coverage --require` on a walk whose two halves
// meet a requirement and miss it, the pass band read back with GDAL's tools and the tiles'
// GeoPackage with ogrinfo (what QGIS sees), and the requirements and outputs it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "logbuild/gps_message.h"
#include "logbuild/lengthframed.h"
#include "logbuild/tovrel.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "survey/coverage.h"
#include "survey/coverage_module.h"
#include "survey/requirements.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
namespace tv = logbuild::tovrel;
using testing::Capture;
using testing::NumberAfter;
using testing::ShellQuote;
using testing::TempDir;

constexpr double kLatitude = 52.5163, kLongitude = 13.3777;  // UTM zone 33 north
const logbuild::Mac kNear = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
const logbuild::Mac kFar = {0x00, 0x0C, 0x41, 0x4B, 0x8B, 0x3A};

// Degrees of a place `east` metres east of the walk's start, as a receiver logs them (whole
// milliarcseconds).
int32_t Milli(double degrees) {
  return static_cast<int32_t>(std::lround(degrees * 3600000.0));
}
double Longitude(double east) {
  const double perDegree = 6371008.8 * std::numbers::pi / 180.0;
  return kLongitude + east / (perDegree * std::cos(kLatitude * std::numbers::pi / 180));
}

// A walk 60 m east, a fix every metre. Over the first 25 m two access points are heard, at -50
// and -70 dBm; over the last 25 m only the second, at -60. So "best>=-67" holds everywhere and
// "second>=-75" only where the first half's cells reach.
std::vector<uint8_t> HalvesLog() {
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  for (int east = 0; east <= 60; ++east) {
    tv::RecordFix(log, Milli(kLatitude), Milli(Longitude(east)));
    auto heard = [&](const logbuild::Mac& ap, int channel, int rssi) {
      tv::RecordHeard(log, ap, channel, rssi);
    };
    if (east <= 25) {
      heard(kNear, 1, -50);
      heard(kFar, 6, -70);
    } else if (east >= 35) {
      heard(kFar, 6, -60);
    }
  }
  return log.bytes();
}

using testing::Outcome;

Outcome Coverage(const TempDir& dir, const std::string& args) {
  return testing::RunProgram(dir, "coverage " + args);
}

// The value of band `band` at a place on the walk's line, as GDAL reads it.
double ValueAt(const std::string& tif, int band, double east, double northMetres = 0) {
  std::ostringstream cmd;
  cmd.precision(12);
  const double lat = kLatitude + northMetres / (6371008.8 * std::numbers::pi / 180.0);
  cmd << "gdallocationinfo -valonly -b " << band << " -wgs84 " << ShellQuote(tif) << " "
      << Milli(Longitude(east)) / 3600000.0 << " " << Milli(lat) / 3600000.0 << " 2>/dev/null";
  const std::string out = Capture(cmd.str());
  char* end = nullptr;
  const double v = std::strtod(out.c_str(), &end);
  return end == out.c_str() ? std::nan("") : v;
}

TEST(RequirementMap, ThePassBandTheTilesAndTheSummaryAgree) {
  TempDir dir;
  const std::string log = dir.Write("walk.tlf", HalvesLog());
  const std::string tif = dir.Path("site.tif"), gpkg = dir.Path("site.gpkg");
  const Outcome r = Coverage(
      dir, ShellQuote(log) + " -o " + ShellQuote(tif) + " --require 'best >= -67, second>=-75'");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(gpkg)) << r.err;

  // The pass band comes last, after the metrics it judged (which --metric did not name).
  const std::string info = Capture("gdalinfo -stats " + ShellQuote(tif));
  int bands = 0;
  for (size_t at = 0; (at = info.find("\nBand ", at + 1)) != std::string::npos;) ++bands;
  ASSERT_GE(bands, 3) << info;
  const size_t last = info.find("\nBand " + std::to_string(bands));
  EXPECT_NE(info.find("Description = pass (1 pass, 0 fail: best>=-67, second>=-75)", last),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("Description = best", 0), std::string::npos) << info;
  EXPECT_NE(info.find("Description = second", 0), std::string::npos) << info;
  EXPECT_EQ(ValueAt(tif, bands, 10), 1);  // -50 and -70
  EXPECT_EQ(ValueAt(tif, bands, 50), 0);  // -60 and no second access point
  // 11 m from the nearest place heard, beyond the radius: walked past, but not judged.
  EXPECT_EQ(ValueAt(tif, bands, 30, 10), survey::kNoData);

  // The quick-look's third panel is the verdicts': its legend's first entry, pass, is green, and
  // the map is green over the first half of the walk and red over the second.
  {
    survey::CoverageGrid grid;
    ASSERT_EQ(std::sscanf(info.c_str() + info.find("Size is"), "Size is %d, %d", &grid.width,
                          &grid.height),
              2);
    const survey::QuickLookLayout l = survey::QuickLookLayoutOf(grid);
    const std::string png = dir.Path("site.png");
    auto pixel = [&](int x, int y) {
      std::istringstream out(Capture("gdallocationinfo -valonly " + ShellQuote(png) + " " +
                                     std::to_string(x) + " " + std::to_string(y)));
      std::vector<int> rgb;
      for (int v; out >> v;) rgb.push_back(v);
      return rgb.size() == 3 ? rgb : std::vector<int>{0, 0, 0};
    };
    auto green = [](const std::vector<int>& c) { return c[1] > 2 * c[0] && c[1] > 2 * c[2]; };
    auto red = [](const std::vector<int>& c) { return c[0] > 2 * c[1] && c[0] > 2 * c[2]; };
    EXPECT_TRUE(green(pixel(l.barLeft + l.barWidth / 2, l.height + l.barTop + 8)));
    double west = 0, north = 0;
    ASSERT_EQ(
        std::sscanf(info.c_str() + info.find("Origin = ("), "Origin = (%lf,%lf)", &west, &north),
        2);
    const double scale = static_cast<double>(l.mapWidth) / grid.width;  // pixels a 1 m cell
    auto at = [&](double east) {
      std::ostringstream cmd;
      cmd.precision(12);
      cmd << "echo " << Milli(Longitude(east)) / 3600000.0 << " " << Milli(kLatitude) / 3600000.0
          << " 3 | gdaltransform -s_srs EPSG:4326 -t_srs EPSG:32633";
      double x = 0, y = 0;
      std::istringstream(Capture(cmd.str())) >> x >> y;
      // A few pixels south of the track drawn over the line walked.
      return pixel(l.mapLeft + static_cast<int>((x - west) * scale),
                   l.height + l.mapTop + static_cast<int>((north - y) * scale) + 20);
    };
    EXPECT_TRUE(green(at(10)));
    EXPECT_TRUE(red(at(50)));
  }

  // The summary: every walked cell has a best server of -67 dBm or more, so every requirement
  // together passes where the second one does.
  // Judged by the level a place keeps, unless --statistic says otherwise.
  EXPECT_NE(r.err.find("judged by each access point's median level"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("best>=-67: 100.0 % of the walked area passes"), std::string::npos) << r.err;
  const double secondShare = NumberAfter(r.err, "second>=-75: ");
  EXPECT_EQ(NumberAfter(r.err, "all requirements: "), secondShare) << r.err;
  // The walked area is the cells the walk went through: one row of 1 m cells along the 60 m
  // line (two where the line runs on a cells' edge), the 9 m between the two stretches heard at
  // too, all within the radius of the first stretch's second access point; not the 20 m wide
  // band the gridding filled beside the line. So 26 + 9 of its 61 m have a second access point.
  const double walkedArea = NumberAfter(r.err, "over the walked area (");
  EXPECT_NE(r.err.find(" m² in cells walked through)"), std::string::npos) << r.err;
  EXPECT_GE(walkedArea, 35) << r.err;
  EXPECT_LE(walkedArea, 110) << r.err;
  EXPECT_NEAR(secondShare, 100.0 * 35 / 61, 3) << r.err;
  const double mean = NumberAfter(info.substr(last), "STATISTICS_MEAN=");

  // The tiles: a layer of squares in the map's zone, with plain columns.
  const std::string layer = Capture("ogrinfo -so " + ShellQuote(gpkg) + " tiles");
  EXPECT_NE(layer.find("Geometry: Polygon"), std::string::npos) << layer;
  EXPECT_NE(layer.find("DESCRIPTION=Tiles of 5 m judged by best>=-67, second>=-75; best in dBm, "
                       "second in dBm"),
            std::string::npos)
      << layer;
  EXPECT_NE(layer.find("ID[\"EPSG\",32633]"), std::string::npos) << layer;
  for (const char* column :
       {"samples: Integer64", "best_min: Real", "best_median: Real", "best_max: Real",
        "second_min: Real", "second_median: Real", "second_max: Real", "best_ge_minus67: String",
        "second_ge_minus75: String", "verdict: String", "pass_percent: Real"})
    EXPECT_NE(layer.find(column), std::string::npos) << column << "\n" << layer;
  const double tiles = NumberAfter(layer, "Feature Count: ");
  // Every walked cell is in one tile: the walk's two stretches of 26 m are some 11 tiles of 5 m
  // (twice as many where the line runs on the tiles' edge).
  EXPECT_GE(tiles, 10);
  EXPECT_LE(tiles, 24);
  EXPECT_NE(r.err.find(std::to_string(static_cast<int>(tiles)) + " tiles of 5 m"),
            std::string::npos)
      << r.err;
  auto sql = [&](const std::string& query) {
    return Capture("ogrinfo -q -sql " + ShellQuote(query) + " " + ShellQuote(gpkg));
  };
  const std::string sums =
      sql("SELECT SUM(samples) AS walked, SUM(samples * pass_percent) / 100 AS passing, "
          "SUM(verdict = 'pass') AS passed, SUM(best_ge_minus67 = 'fail') AS bestfails, "
          "MIN(samples) AS fewest FROM tiles");
  const double walked = NumberAfter(sums, "walked (Integer) = ");
  const double valid = NumberAfter(info.substr(last), "STATISTICS_VALID_PERCENT=");
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(info.c_str() + info.find("Size is"), "Size is %d, %d", &width, &height), 2);
  // The tiles hold the walked cells alone, far fewer than the pass band's mapped cells, and
  // pass as the summary says.
  EXPECT_EQ(walked, walkedArea) << sums;
  EXPECT_GT(valid / 100 * width * height, 5 * walked) << sums;
  EXPECT_NEAR(100 * NumberAfter(sums, "passing (Real) = ") / walked, secondShare, 0.06) << sums;
  // The pass band over the cells filled beside the walk as well: its second half fails, beside
  // the walk as on it.
  EXPECT_GT(mean, 0.2);
  EXPECT_LT(mean, 0.8);
  EXPECT_EQ(NumberAfter(sums, "bestfails (Integer) = "), 0) << sums;
  EXPECT_GE(NumberAfter(sums, "fewest (Integer) = "), 1) << sums;
  // Tiles over the first half pass; over the second they fail the second requirement only.
  const std::string passing = sql("SELECT COUNT(*) AS n FROM tiles WHERE verdict = 'pass'");
  const std::string failing =
      sql("SELECT COUNT(*) AS n FROM tiles WHERE verdict = 'fail' AND second_ge_minus75 = 'fail' "
          "AND best_ge_minus67 = 'pass'");
  EXPECT_GT(NumberAfter(passing, "n (Integer) = "), 5) << passing;
  EXPECT_GT(NumberAfter(failing, "n (Integer) = "), 5) << failing;
  // A tile's statistics are of its cells: the best server's level never passes -50 dBm.
  const std::string extremes = sql("SELECT MAX(best_max) AS top, MIN(best_min) AS low FROM tiles");
  EXPECT_EQ(NumberAfter(extremes, "top (Real) = "), -50) << extremes;
  EXPECT_GE(NumberAfter(extremes, "low (Real) = "), -60) << extremes;

  // The same again gives the same bytes; another tile size other tiles.
  const std::string first = testing::ReadFile(gpkg);
  ASSERT_EQ(Coverage(dir, ShellQuote(log) + " -q -o " + ShellQuote(tif) +
                              " --require 'best >= -67, second>=-75'")
                .status,
            0);
  EXPECT_EQ(testing::ReadFile(gpkg), first);
  const Outcome q = Coverage(
      dir, ShellQuote(log) + " -q -o " + ShellQuote(tif) + " --require 'second>=-75' --grid 10");
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.err, "");
  const double larger =
      NumberAfter(Capture("ogrinfo -so " + ShellQuote(gpkg) + " tiles"), "Feature Count: ");
  EXPECT_LT(larger, 0.75 * tiles);

  // count's threshold goes with a requirement on count as with --metric count.
  const Outcome counted = Coverage(
      dir, ShellQuote(log) + " -q -o " + ShellQuote(tif) + " --require 'count>=2' --threshold -65");
  ASSERT_EQ(counted.status, 0) << counted.err;
  EXPECT_NE(Capture("gdalinfo " + ShellQuote(tif))
                .find("Description = count (access points at or above -65 dBm"),
            std::string::npos);
}

TEST(RequirementMap, RefusalsWriteNothing) {
  TempDir dir;
  const std::string log = dir.Write("walk.tlf", HalvesLog());
  fs::create_directory(dir.Path("taken.gpkg"));
  const std::string copy = dir.Write("mine.gpkg", HalvesLog());
  const std::string q = ShellQuote(log);
  const std::string tif = " -o " + ShellQuote(dir.Path("map.tif"));
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      // Told before any log is looked at: the missing one would be status 4.
      {ShellQuote(dir.Path("missing.tlf")) + tif + " --require 'best>=-67, bestt>=-75'", 2,
       "--require: 'bestt>=-75': no metric 'bestt'"},
      {q + tif + " --require 'best>=-67,'", 2, "--require"},
      {q + tif + " --require best", 2, "no comparison"},
      {q + tif + " --grid 5", 2, "--grid requires --require"},
      {q + tif + " --require 'best>=-67' --grid 0", 2, "--grid"},
      {q + tif + " --require 'best>=-67' --grid -5", 2, "--grid"},
      {q + " -o " + ShellQuote(dir.Path("map.gpkg")) + " --require 'best>=-67'", 2, "GeoTIFF"},
      // A folder where the tiles go, and a log where they go.
      {q + " -o " + ShellQuote(dir.Path("taken.tif")) + " --require 'best>=-67'", 4, "taken.gpkg"},
      {ShellQuote(copy) + " -o " + ShellQuote(dir.Path("mine.tif")) + " --require 'best>=-67'", 4,
       "it is the input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Coverage(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    for (const auto& entry : fs::directory_iterator(dir.Root())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "walk.tlf" || name == "mine.gpkg" || name == "taken.gpkg" ||
                  name == "stderr")
          << name;
    }
  }
  // Without requirements the tiles' name is nobody's business.
  EXPECT_EQ(Coverage(dir, q + " -q -o " + ShellQuote(dir.Path("taken.tif"))).status, 0);
  EXPECT_TRUE(fs::is_directory(dir.Path("taken.gpkg")));
}

// The tiles are one of the map's files: when they cannot be written whole (here a file-size
// limit below the GeoPackage's size and above the other two), none of the three is put in
// place, and the map made before stays as it was.
TEST(RequirementMap, TilesThatCannotBeWrittenLeaveTheEarlierMap) {
  TempDir dir;
  const std::string log = dir.Write("walk.tlf", HalvesLog());
  const std::string tif = dir.Path("site.tif");
  const std::string args =
      ShellQuote(log) + " -q -o " + ShellQuote(tif) + " --require 'best>=-67,second>=-75'";
  // The sizes of the files the limited run would write, then an earlier map of other
  // requirements.
  ASSERT_EQ(Coverage(dir, args).status, 0);
  const size_t largestOther = std::max(fs::file_size(tif), fs::file_size(dir.Path("site.png")));
  const size_t tiles = fs::file_size(dir.Path("site.gpkg"));
  ASSERT_EQ(Coverage(dir, ShellQuote(log) + " -q -o " + ShellQuote(tif) +
                              " --require 'best>=-55,second>=-65' --grid 10")
                .status,
            0);
  const std::string before[] = {testing::ReadFile(tif), testing::ReadFile(dir.Path("site.png")),
                                testing::ReadFile(dir.Path("site.gpkg"))};
  if (tiles < largestOther + 8192)
    GTEST_SKIP() << "the GeoPackage is no larger than the map's other files";
  // bash counts the limit in KiB.
  const size_t limit = (largestOther + tiles) / 2 / 1024;
  const std::string err = dir.Path("stderr");
  int status = -1;
  Capture("/bin/bash -c " +
              ShellQuote("trap '' XFSZ; ulimit -f " + std::to_string(limit) + " || exit 99; " +
                         ShellQuote(testing::OrvaneProgram()) + " coverage " + args) +
              " 2>" + ShellQuote(err),
          &status);
  if (status == 99) GTEST_SKIP() << "the shell could not limit the file size";
  EXPECT_EQ(status, 4) << testing::ReadFile(err);
  EXPECT_NE(testing::ReadFile(err).find("cannot write output " + ShellQuote(tif) +
                                        ": the tiles' GeoPackage: "),
            std::string::npos)
      << testing::ReadFile(err);
  EXPECT_EQ(testing::ReadFile(tif), before[0]);
  EXPECT_EQ(testing::ReadFile(dir.Path("site.png")), before[1]);
  EXPECT_EQ(testing::ReadFile(dir.Path("site.gpkg")), before[2]);
  for (const auto& entry : fs::directory_iterator(dir.Root()))
    EXPECT_NE(entry.path().filename().string().rfind(".orvane-", 0), 0u) << entry.path();
}

// A map of a floor plan's metres has its tiles in the plan's metres too: the engineering system
// the map names, the tiles' edges on whole multiples of their side from the plan's origin.
TEST(RequirementMap, TilesOfAPlanMapAreInThePlansMetres) {
  TempDir dir;
  survey::CoverageSamples in;
  in.planMetres = true;
  in.choice.metrics = {survey::Metric::kBest};
  in.metrics.push_back({.metric = survey::Metric::kBest, .values = {}});
  // x 0 to 20, y 0 to 10 every metre: -60 dBm west of x = 10, -70 from there on.
  for (int x = 0; x <= 20; ++x)
    for (int y = 0; y <= 10; ++y) {
      const int rssi = x < 10 ? -60 : -70;
      in.samples.push_back({.longitude = PlanMetres::ToDegrees(x),
                            .latitude = PlanMetres::ToDegrees(y),
                            .rssi = rssi,
                            .server = {},
                            .index = static_cast<uint32_t>(in.metrics[0].values.size())});
      in.metrics[0].values.push_back(static_cast<float>(rssi));
    }
  std::string error;
  const survey::MakeCoverageFn make = survey::LoadCoverageModule(error);
  ASSERT_NE(make, nullptr) << error;
  survey::CoverageWork work;
  work.samples = &in;
  work.tifPath = dir.Path("floor.tif");
  work.pngPath = dir.Path("floor.png");
  work.tilesPath = dir.Path("floor.gpkg");
  survey::RequirementError parseError;
  ASSERT_TRUE(survey::ParseRequirements("best>=-65", std::vector<std::string_view>{"best"},
                                        work.requirements, parseError));
  work.tileMetres = 4;
  ASSERT_TRUE(make(&work)) << work.error;
  EXPECT_EQ(work.tileSide, 4);
  const std::string layer = Capture("ogrinfo -so " + ShellQuote(work.tilesPath) + " tiles");
  EXPECT_TRUE(layer.find("ENGCRS[\"Floor plan\"") != std::string::npos ||
              layer.find("LOCAL_CS[\"Floor plan\"") != std::string::npos)
      << layer;
  EXPECT_EQ(layer.find("EPSG\",326"), std::string::npos) << layer;
  // The cells reach 10 m about the samples, but the tiles hold the cells walked through alone:
  // those of the samples, x 0 to 21 and y -1 to 10 (a place on cells' edge is in the cell east
  // and south of it), in tiles of 4 m from x 0 to 24 and y -4 to 12.
  EXPECT_NE(layer.find("Extent: (0.000000, -4.000000) - (24.000000, 12.000000)"), std::string::npos)
      << layer;
  EXPECT_EQ(NumberAfter(layer, "Feature Count: "), static_cast<double>(work.tiles));
  // A tile wholly west of x = 8 passes, one wholly east of x = 12 fails.
  const std::string west = Capture("ogrinfo -q -sql " +
                                   ShellQuote("SELECT verdict FROM tiles WHERE ST_MaxX(geom) <= 8 "
                                              "AND ST_MinY(geom) >= 0 GROUP BY verdict") +
                                   " " + ShellQuote(work.tilesPath));
  EXPECT_NE(west.find("verdict (String) = pass"), std::string::npos) << west;
  EXPECT_EQ(west.find("fail"), std::string::npos) << west;
  const std::string east = Capture("ogrinfo -q -sql " +
                                   ShellQuote("SELECT verdict FROM tiles WHERE ST_MinX(geom) >= 12 "
                                              "GROUP BY verdict") +
                                   " " + ShellQuote(work.tilesPath));
  EXPECT_NE(east.find("verdict (String) = fail"), std::string::npos) << east;
  EXPECT_EQ(east.find("pass"), std::string::npos) << east;
}

// QGIS opens the tiles as a layer of polygons in the map's zone, and its expressions take the
// columns' names as they are.
TEST(RequirementMap, TheTilesOpenInQgis) {
  if (std::system("/usr/bin/python3 -c 'import qgis.core' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "PyQGIS (python3-qgis) is not installed: scripts/install-deps installs it";
  TempDir dir;
  const std::string log = dir.Write("walk.tlf", HalvesLog());
  const std::string tif = dir.Path("site.tif"), gpkg = dir.Path("site.gpkg");
  ASSERT_EQ(Coverage(dir, ShellQuote(log) + " -q -o " + ShellQuote(tif) +
                              " --require 'best>=-67,second>=-75'")
                .status,
            0);
  const std::string script = dir.Write("open.py", std::string(R"(import sys
from qgis.core import QgsApplication, QgsVectorLayer, QgsFeatureRequest, QgsWkbTypes
app = QgsApplication([], False)
app.initQgis()
layer = QgsVectorLayer(sys.argv[1] + "|layername=tiles", "tiles", "ogr")
failing = QgsFeatureRequest().setFilterExpression(
    "\"second_ge_minus75\" = 'fail' AND \"verdict\" = 'fail' AND \"best_median\" >= -60")
print(layer.isValid(), QgsWkbTypes.displayString(layer.wkbType()), layer.crs().authid(),
      layer.featureCount(), sum(1 for _ in layer.getFeatures(failing)) > 0)
print(",".join(f.name() for f in layer.fields()))
)"));
  int status = -1;
  const std::string out = Capture("QT_QPA_PLATFORM=offscreen /usr/bin/python3 " +
                                      ShellQuote(script) + " " + ShellQuote(gpkg) + " 2>/dev/null",
                                  &status);
  EXPECT_EQ(status, 0);
  const double tiles =
      NumberAfter(Capture("ogrinfo -so " + ShellQuote(gpkg) + " tiles"), "Feature Count: ");
  EXPECT_EQ(out, "True Polygon EPSG:32633 " + std::to_string(static_cast<int>(tiles)) +
                     " True\n"
                     "fid,samples,best_min,best_median,best_max,second_min,second_median,"
                     "second_max,best_ge_minus67,second_ge_minus75,verdict,pass_percent\n");
}

}  // namespace
}  // namespace orvane
