// The share of the walked area that passes a voice network's requirements, as `orvane coverage
// --require` prints it, against the truth of seeded sample walks: orvane-synth --truth tells
// where each access point stands and its path-loss parameters, so at the centre of every cell
// the walk passed through (those the summary counts), the model gives each access point's
// level and so whether the cell truly passes; in field conditions --truth-levels gives the
// world's levels, shadowing included, along the track. ORVANE_REQUIRE_SEEDS walks more seeds
// per walk, ORVANE_REQUIRE_OPTIONS adds options to the map (such as --radius 5), and
// ORVANE_REQUIRE_REPORT prints the figures, field conditions' walks too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/paths.h"
#include "support/run.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/truth.h"
#include "survey/coverage.h"

namespace orvane {
namespace {

using testing::Capture;
using testing::NumberAfter;
using testing::ReadTruthLevels;
using testing::ShellQuote;
using testing::TempDir;
using testing::TrueSquare;

// A level the sample walks' receivers hear nothing below.
constexpr double kSensitivity = -90.0;
constexpr const char* kRequire = "best>=-67,second>=-75";

struct TrueAp {
  double a = 0, b = 0;  // latitude and longitude, or plan x and y
  double p0 = 0, exponent = 0;
};

std::vector<TrueAp> ReadTruth(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find(",Level at 1 m,Exponent"), std::string::npos) << line;
  std::vector<TrueAp> truth;
  while (std::getline(in, line)) {
    TrueAp t;
    char address[32];
    double closest = 0;
    if (std::sscanf(line.c_str(), "%31[^,],%lf,%lf,%lf,%lf,%lf", address, &t.a, &t.b, &closest,
                    &t.p0, &t.exponent) == 6)
      truth.push_back(t);
    else
      ADD_FAILURE() << line;
  }
  return truth;
}

struct Walk {
  const char* name;
  const char* options;
  bool indoor;
  // In field conditions each access point has shadowing over the ground: the truth is then
  // the world's levels along the walked track (orvane-synth --truth-levels) at the track's
  // square nearest each cell, and such walks are measured for the report only.
  bool field;
};
constexpr Walk kWalks[] = {
    {"lanes", "", false, false},
    {"indoor", "--walk indoor", true, false},
    {"lanes --field", "--field", false, true},
    {"indoor --field", "--walk indoor --field", true, true},
};

struct Shares {
  int64_t cells = 0;
  // Per requirement, then all of them: the cells the map passes, and those the truth does.
  int64_t mapPassed[3] = {}, truePassed[3] = {};
  double printed[3] = {};  // the summary's shares, weighted by cells
};

// How far a walked cell may lie from the walked track's squares and still be judged by them:
// the field walks' fixes stray a few metres.
constexpr double kNearTrackMetres = 8.0;

// Latitudes and longitudes (a, b) into the zone's eastings and northings, in place.
void Project(const TempDir& dir, int epsg, std::vector<std::pair<double*, double*>> places) {
  std::string points;
  for (const auto& [a, b] : places) {
    char line[64];
    std::snprintf(line, sizeof line, "%.9f %.9f\n", *b, *a);
    points += line;
  }
  const std::string file = dir.Write("points.txt", points);
  std::istringstream projected(Capture("gdaltransform -s_srs EPSG:4326 -t_srs EPSG:" +
                                       std::to_string(epsg) + " < " + ShellQuote(file)));
  // Latitude and longitude become easting and northing (and a height, left aside).
  size_t k = 0;
  for (double height = 0;
       k < places.size() && projected >> *places[k].first >> *places[k].second >> height; ++k) {
  }
  EXPECT_EQ(k, places.size());
}

Shares Measure(const TempDir& dir, const Walk& walk, int seed) {
  Shares s;
  const std::string log = dir.Path("walk.tlf"), truthPath = dir.Path("truth.csv"),
                    markers = dir.Path("markers.csv"), tif = dir.Path("judged.tif"),
                    levelsPath = dir.Path("levels.csv");
  int status = -1;
  Capture(std::string(testing::SynthProgram()) + " tovrel " + walk.options + " --seed " +
              std::to_string(seed) + " --size " + (walk.indoor ? "400000" : "120000") + " -o " +
              ShellQuote(log) + " --truth " + ShellQuote(truthPath) +
              (walk.field ? " --truth-levels " + ShellQuote(levelsPath) : std::string()) +
              (walk.indoor ? " --markers-out " + ShellQuote(markers) : std::string()),
          &status);
  EXPECT_EQ(status, 0);
  const std::string placed = walk.indoor ? " --markers " + ShellQuote(markers) : std::string();
  const std::string err = dir.Path("err.txt");
  const char* extra = std::getenv("ORVANE_REQUIRE_OPTIONS");
  // Tiles of one cell: the tiles' layer then lists the cells walked through, one by one.
  Capture(std::string(testing::OrvaneProgram()) + " coverage " + ShellQuote(log) + " -o " +
              ShellQuote(tif) + " --cell 1 --grid 1 " + (extra ? extra : "") + " --require " +
              ShellQuote(kRequire) + placed + " 2>" + ShellQuote(err),
          &status);
  EXPECT_EQ(status, 0);
  const std::string said = testing::ReadFile(err);

  // Bands 1 and 2 are the metrics judged, 3 the verdicts; every cell at its centre.
  std::vector<std::vector<double>> bands;
  std::vector<double> x, y;
  for (int band = 1; band <= 3; ++band) {
    std::istringstream xyz(Capture("gdal_translate -q -of XYZ -b " + std::to_string(band) + " " +
                                   ShellQuote(tif) + " /vsistdout/"));
    bands.emplace_back();
    for (double px, py, v; xyz >> px >> py >> v;) {
      bands.back().push_back(v);
      if (band == 1) {
        x.push_back(px);
        y.push_back(py);
      }
    }
  }
  EXPECT_EQ(bands[2].size(), x.size());
  if (bands[2].size() != x.size()) return s;
  // Each walked cell by its north-west corner, in whole metres.
  std::set<std::pair<long long, long long>> walked;
  {
    std::istringstream corners(
        Capture("ogr2ogr -f CSV /vsistdout/ " + ShellQuote(dir.Path("judged.gpkg")) +
                " -sql 'SELECT ST_MinX(geom) AS x, ST_MaxY(geom) AS y FROM tiles'"));
    std::string line;
    std::getline(corners, line);
    EXPECT_EQ(line, "x,y");
    for (double west, north;
         std::getline(corners, line) && std::sscanf(line.c_str(), "%lf,%lf", &west, &north) == 2;)
      walked.emplace(std::llround(west), std::llround(north));
  }
  EXPECT_NEAR(NumberAfter(said, "over the walked area ("), static_cast<double>(walked.size()), 0.5)
      << said;

  // The access points in the map's metres: the plan's own, or the zone's by GDAL's projection.
  std::vector<TrueAp> truth = ReadTruth(truthPath);
  std::vector<TrueSquare> track =
      walk.field ? ReadTruthLevels(levelsPath) : std::vector<TrueSquare>{};
  if (walk.field && track.empty()) ADD_FAILURE() << "no levels along the track";
  if (!walk.indoor) {
    const std::string info = Capture("gdalinfo " + ShellQuote(tif));
    int epsg = 0;
    if (const size_t id = info.rfind("ID[\"EPSG\","); id != std::string::npos)
      std::sscanf(info.c_str() + id, "ID[\"EPSG\",%d]", &epsg);
    EXPECT_GT(epsg, 32600);
    std::vector<std::pair<double*, double*>> places;
    for (TrueAp& t : truth) places.emplace_back(&t.a, &t.b);
    for (TrueSquare& t : track) places.emplace_back(&t.a, &t.b);
    Project(dir, epsg, places);
  }

  for (size_t i = 0; i < x.size(); ++i) {
    const double verdict = bands[2][i];
    if (!walked.contains({std::llround(x[i] - 0.5), std::llround(y[i] + 0.5)})) continue;
    EXPECT_NE(verdict, survey::kNoData);
    std::vector<double> levels;
    if (walk.field) {
      const TrueSquare* near = nullptr;
      double nearest = kNearTrackMetres;
      for (const TrueSquare& t : track)
        if (const double d = std::hypot(t.a - x[i], t.b - y[i]); d < nearest) {
          nearest = d;
          near = &t;
        }
      if (!near) continue;
      for (const TrueSquare::Level& l : near->levels)
        if (l.dbm >= kSensitivity) levels.push_back(l.dbm);
    } else {
      for (const TrueAp& t : truth) {
        const double metres = std::hypot(x[i] - t.a, y[i] - t.b);
        const double dbm = t.p0 - 10 * t.exponent * std::log10(std::max(metres, 1.0));
        if (dbm >= kSensitivity) levels.push_back(dbm);
      }
    }
    std::sort(levels.rbegin(), levels.rend());
    const bool best = !levels.empty() && levels[0] >= -67;
    const bool second = levels.size() > 1 && levels[1] >= -75;
    ++s.cells;
    s.truePassed[0] += best;
    s.truePassed[1] += second;
    s.truePassed[2] += best && second;
    s.mapPassed[0] += bands[0][i] != survey::kNoData && bands[0][i] >= -67;
    s.mapPassed[1] += bands[1][i] != survey::kNoData && bands[1][i] >= -75;
    s.mapPassed[2] += verdict == 1;
  }
  const char* labels[] = {"best>=-67: ", "second>=-75: ", "all requirements: "};
  for (int k = 0; k < 3; ++k) {
    const size_t at = said.find(labels[k]);
    EXPECT_NE(at, std::string::npos) << said;
    if (at != std::string::npos)
      s.printed[k] = std::strtod(said.c_str() + at + std::string(labels[k]).size(), nullptr) *
                     static_cast<double>(s.cells);
  }
  return s;
}

TEST(RequirementsTruth, TheSharesThatPassFollowTheWalksTruth) {
  const char* seedsText = std::getenv("ORVANE_REQUIRE_SEEDS");
  const int seeds = seedsText ? std::max(1, std::atoi(seedsText)) : 3;
  const bool report = std::getenv("ORVANE_REQUIRE_REPORT") != nullptr;
  TempDir dir;
  for (const Walk& walk : kWalks) {
    if (walk.field && !report) continue;
    SCOPED_TRACE(walk.name);
    Shares all;
    for (int seed = 1; seed <= seeds; ++seed) {
      const Shares one = Measure(dir, walk, seed);
      all.cells += one.cells;
      for (int k = 0; k < 3; ++k) {
        all.mapPassed[k] += one.mapPassed[k];
        all.truePassed[k] += one.truePassed[k];
        all.printed[k] += one.printed[k];
      }
    }
    ASSERT_GT(all.cells, 200);
    const char* names[] = {"best>=-67", "second>=-75", "all"};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(names[k]);
      const double cells = static_cast<double>(all.cells);
      const double map = 100.0 * static_cast<double>(all.mapPassed[k]) / cells;
      const double truth = 100.0 * static_cast<double>(all.truePassed[k]) / cells;
      const double printed = all.printed[k] / cells;
      if (report)
        std::printf("%-15s %-12s %7lld cells  map %5.1f %%  truth %5.1f %%  difference %+5.1f\n",
                    walk.name, names[k], static_cast<long long>(all.cells), map, truth,
                    map - truth);
      // The summary is the map's own share, to its one decimal.
      EXPECT_NEAR(printed, map, 0.1);
      if (walk.field) continue;
      // Over the cells walked through, 20 seeds of each walk pass within 4.6 points of the
      // truth's share, whatever the radius: the cells filled beside the walk (which passed up to
      // 8 points too many) are not counted. Three seeds stray further, a walk indoors having
      // some 110 cells walked: up to 6.9 points for one requirement, 4.8 for both.
      EXPECT_NEAR(map, truth, k < 2 ? 8.0 : 7.0);
    }
  }
}

}  // namespace
}  // namespace orvane
