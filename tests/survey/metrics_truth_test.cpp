// The requirement maps' metrics against the truth of seeded sample walks: orvane-synth
// --truth-levels tells each access point's level along the walked track as the world made it
// (its path loss and, in field conditions, the shadowing field there; not each frame's own
// draw), so at every walked cell the levels of the track's nearest square give the expected
// count, second level, overlap and best server. The map is made by the real program and its
// GeoTIFF bands read back with GDAL's tools; the best server is the map's own at each walked
// square, from the pass's cache as the window shows it. bench/metrics_accuracy.sh runs the same
// check over more seeds (ORVANE_METRICS_SEEDS) and prints the figures (ORVANE_METRICS_REPORT).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/geodesy.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/truth.h"
#include "survey/ap_table.h"
#include "survey/markers.h"
#include "survey/pipeline.h"

namespace orvane {
namespace {

using testing::Capture;
using testing::ReadTruthLevels;
using testing::ShellQuote;
using testing::TempDir;
using testing::TrueSquare;

// A level the sample walks' receivers hear nothing below.
constexpr double kSensitivity = -90.0;

// How far a map's square may lie from the walked track and still be measured against it: the
// field walks' fixes stray a few metres.
constexpr double kNearTrackMetres = 8.0;

// A GeoTIFF's grid as gdalinfo tells it and one band's cells, north row first.
struct Band {
  double west = 0, north = 0, cell = 0;
  int width = 0, height = 0, epsg = 0;
  std::vector<double> values;
  // Rows count down from the north edge, so the row comes from north minus northing. With west
  // 100, north 50 and cell 1, the point 102.5, 47.2 falls in column 2 and row 2. A point outside
  // the grid gives NAN, which callers must test apart from the map's own no-data value.
  double At(double east, double northing) const {
    const auto column = static_cast<long>(std::floor((east - west) / cell));
    const auto row = static_cast<long>(std::floor((north - northing) / cell));
    if (column < 0 || row < 0 || column >= width || row >= height) return NAN;
    return values[static_cast<size_t>(row * width + column)];
  }
};

// Takes the grid from gdalinfo's text and the cells from a second GDAL call. EXPECT does not end a
// function, so missing grid lines need the explicit return of an empty band.
Band ReadBand(const std::string& tif, int band) {
  Band b;
  const std::string info = Capture("gdalinfo " + ShellQuote(tif));
  const size_t size = info.find("Size is ");
  const size_t origin = info.find("Origin = (");
  const size_t pixel = info.find("Pixel Size = (");
  EXPECT_TRUE(size != info.npos && origin != info.npos && pixel != info.npos) << info;
  if (size == info.npos || origin == info.npos || pixel == info.npos) return b;
  std::sscanf(info.c_str() + size, "Size is %d, %d", &b.width, &b.height);
  std::sscanf(info.c_str() + origin, "Origin = (%lf,%lf)", &b.west, &b.north);
  std::sscanf(info.c_str() + pixel, "Pixel Size = (%lf", &b.cell);
  // The text nests further EPSG codes inside the coordinate system's description; its own comes
  // last, hence rfind. Without one epsg stays 0, which the indoor walk never reads.
  if (const size_t id = info.rfind("ID[\"EPSG\","); id != info.npos)
    std::sscanf(info.c_str() + id, "ID[\"EPSG\",%d]", &b.epsg);
  // XYZ output is one "x y value" line per cell, a row at a time from the top, so appending the
  // values gives the order At() indexes.
  std::istringstream xyz(Capture("gdal_translate -q -of XYZ -b " + std::to_string(band) + " " +
                                 ShellQuote(tif) + " /vsistdout/"));
  // The loop ends at the first token that does not parse as a number, so a broken or short listing
  // shows up as a wrong count in the check below.
  for (double x, y, v; xyz >> x >> y >> v;) b.values.push_back(v);
  EXPECT_EQ(b.values.size(), static_cast<size_t>(b.width) * static_cast<size_t>(b.height));
  return b;
}

struct Figures {
  int cells = 0, countWithinOne = 0;
  int led = 0, serverRight = 0;  // cells where the truth's best leads by 3 dB or more
  // Absolute errors in dB, kept one by one because a median cannot be put together from sums.
  std::vector<double> secondError;
  int overlapCells = 0, overlapWithinOne = 0;
  // Adds raw counts and joins the error lists, so the shares and the median are taken over all
  // seeds' cells together and a seed with more cells weighs more.
  void Add(const Figures& o) {
    cells += o.cells;
    countWithinOne += o.countWithinOne;
    led += o.led;
    serverRight += o.serverRight;
    secondError.insert(secondError.end(), o.secondError.begin(), o.secondError.end());
    overlapCells += o.overlapCells;
    overlapWithinOne += o.overlapWithinOne;
  }
  // With nothing counted the share is 0, which fails a lower bound instead of dividing by zero.
  double Share(int of, int in) const { return in > 0 ? static_cast<double>(of) / in : 0; }
  double SecondMedian() const {
    if (secondError.empty()) return NAN;
    // nth_element reorders what it is given, so it works on a copy. An even count gives the upper
    // middle value: 1, 2, 3, 4 gives 3.
    std::vector<double> v = secondError;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
};

struct Walk {
  const char* name;
  const char* options;
  bool indoor;
};
constexpr Walk kWalks[] = {
    {"lanes", "", false},
    {"lanes --field", "--field", false},
    {"indoor --field", "--walk indoor --field", true},
};

// Makes one sample walk, maps it with the program, runs the survey pass on the same log in this
// process, then compares both with the truth cell by cell. Failed expectations are recorded, and
// the figures gathered so far are returned.
Figures Measure(const TempDir& dir, const Walk& walk, int seed, const std::string& statistic) {
  Figures f;
  // The names are the same for every walk and seed, so each call writes over the last one's files
  // and calls must not overlap.
  const std::string log = dir.Path("walk.tlf"), truthPath = dir.Path("levels.csv"),
                    markers = dir.Path("markers.csv"), tif = dir.Path("metrics.tif");
  int status = -1;
  Capture(std::string(testing::SynthProgram()) + " tovrel " + walk.options + " --seed " +
              std::to_string(seed) + " --size " + (walk.indoor ? "400000" : "120000") + " -o " +
              ShellQuote(log) + " --truth-levels " + ShellQuote(truthPath) +
              (walk.indoor ? " --markers-out " + ShellQuote(markers) : std::string()),
          &status);
  EXPECT_EQ(status, 0);
  const std::string placed = walk.indoor ? " --markers " + ShellQuote(markers) : std::string();
  Capture(std::string(testing::OrvaneProgram()) + " coverage -q " + ShellQuote(log) + " -o " +
              ShellQuote(tif) + " --cell 1 --metric count,second,overlap --statistic " + statistic +
              placed + " 2>&1",
          &status);
  EXPECT_EQ(status, 0);
  // Band numbers follow the order of the names given to --metric above; change the two together.
  const Band count = ReadBand(tif, 1), second = ReadBand(tif, 2), overlap = ReadBand(tif, 3);

  // The map's best server at each walked square, from the same pass.
  survey::MarkerFile markerFile;
  // Declared outside the block below because hooks keeps pointers to both until the pass has run.
  survey::MarkerScan scan;
  survey::PassHooks hooks;
  if (walk.indoor) {
    std::string error;
    EXPECT_TRUE(survey::ReadMarkers(markers, markerFile, error)) << error;
    scan = survey::ScanMarkers(markerFile, {log});
    EXPECT_TRUE(scan.problem.empty()) << scan.problem;
    hooks.markerFile = &markerFile;
    hooks.markers = &scan;
  }
  survey::MetricChoice levels;
  // The same statistic as the program was given, so that the cache's best server and the map's
  // bands are comparable.
  levels.statistic = *survey::StatisticNamed(statistic);
  survey::CoverageCache cache(levels);
  survey::TableProduct table;
  // One pass fills both products. It must come before MetricSamples, which needs the channels read
  // from the table.
  survey::RunSurveyPass({log}, {&cache, &table}, hooks);
  std::map<MacAddress, int> channels;
  for (const survey::AccessPoint& ap : table.table.AccessPoints())
    if (!ap.channels.empty()) channels.emplace(ap.bssid, ap.channels.front());
  survey::MetricChoice best;
  best.metrics = {survey::Metric::kBest};
  best.statistic = *survey::StatisticNamed(statistic);
  const survey::CoverageSamples samples = cache.MetricSamples({}, best, channels);

  std::vector<TrueSquare> truth = ReadTruthLevels(truthPath);
  EXPECT_FALSE(truth.empty());
  if (truth.empty()) return f;
  auto channelOf = [&](const MacAddress& bssid) {
    const auto c = channels.find(bssid);
    // Zero stands for a channel not known; the overlap check leaves such a best server out.
    return c == channels.end() ? 0 : c->second;
  };

  // Each square in the map's metres: the plan's own, or the zone's by GDAL's projection.
  std::vector<double> east, north;
  if (walk.indoor) {
    for (const survey::CoverageSample& s : samples.samples) {
      east.push_back(PlanMetres::ToMetres(s.longitude));
      north.push_back(PlanMetres::ToMetres(s.latitude));
    }
    // Indoors the truth's a and b are already the plan's east and north in metres. Outdoors they
    // are latitude and longitude.
    for (TrueSquare& t : truth) {
      t.east = t.a;
      t.north = t.b;
    }
  } else {
    const std::string points = dir.Path("points.txt");
    {
      // The block closes the stream, so the points are all on disk before gdaltransform reads
      // them.
      std::ofstream out(points);
      // The default six digits would turn a latitude of 52.516312 into 52.5163, and steps of
      // 0.0001 degree are about 11 m, more than kNearTrackMetres.
      out.precision(12);
      for (const survey::CoverageSample& s : samples.samples)
        out << s.longitude << " " << s.latitude << "\n";
    }
    std::istringstream projected(Capture("gdaltransform -s_srs EPSG:4326 -t_srs EPSG:" +
                                         std::to_string(count.epsg) + " < " + ShellQuote(points)));
    for (double e, n, z; projected >> e >> n >> z;) {
      east.push_back(e);
      north.push_back(n);
    }
    {
      std::ofstream out(points);
      out.precision(12);
      // gdaltransform takes x before y, so longitude goes first.
      for (const TrueSquare& t : truth) out << t.b << " " << t.a << "\n";
    }
    std::istringstream track(Capture("gdaltransform -s_srs EPSG:4326 -t_srs EPSG:" +
                                     std::to_string(count.epsg) + " < " + ShellQuote(points)));
    size_t k = 0;
    // Output lines come in input order, so k pairs each with its truth square; a shortfall is told
    // by the check after the loop.
    for (double e, n, z; k < truth.size() && track >> e >> n >> z; ++k) {
      truth[k].east = e;
      truth[k].north = n;
    }
    EXPECT_EQ(k, truth.size());
  }
  EXPECT_EQ(east.size(), samples.samples.size());
  // east[i] and north[i] must belong to samples[i], so a partial projection cannot be used.
  if (east.size() != samples.samples.size()) return f;

  std::set<std::pair<long, long>> seen;
  for (size_t i = 0; i < samples.samples.size(); ++i) {
    const survey::CoverageSample& s = samples.samples[i];
    const std::pair<long, long> cell{std::lround(std::floor(east[i] / count.cell)),
                                     std::lround(std::floor(north[i] / count.cell))};
    // Several samples can share a map cell: with 1 m cells, east 10.2 and 10.7 both give 10. Only
    // the first is judged, and the cell is marked seen even if a later check skips it.
    if (!seen.insert(cell).second) continue;
    // The world's levels at the walked track's nearest square.
    const TrueSquare* near = nullptr;
    // Starting at the limit makes the search reject squares at 8 m or farther, leaving near null.
    double nearest = kNearTrackMetres;
    for (const TrueSquare& t : truth) {
      const double d = std::hypot(t.east - east[i], t.north - north[i]);
      if (d < nearest) {
        nearest = d;
        near = &t;
      }
    }
    if (!near) continue;
    struct Level {
      double dbm;
      MacAddress bssid;
      int channel;
    };
    std::vector<Level> levels;
    for (const TrueSquare::Level& l : near->levels)
      if (l.dbm >= kSensitivity) levels.push_back({l.dbm, l.bssid, channelOf(l.bssid)});
    if (levels.empty()) continue;
    // Strongest first: from here levels[0] is the true best server and levels[1] the second level.
    std::sort(levels.begin(), levels.end(),
              [](const Level& a, const Level& b) { return a.dbm > b.dbm; });
    const double mapCount = count.At(east[i], north[i]);
    // Cells the map leaves blank or does not reach are left out of the figures, not counted as
    // wrong.
    if (std::isnan(mapCount) || mapCount == survey::kNoData) continue;
    ++f.cells;
    // The command above passes no --threshold, so this relies on kCountThresholdDbm being the
    // level the map counts from.
    const auto trueCount = std::count_if(levels.begin(), levels.end(), [](const Level& l) {
      return l.dbm >= survey::kCountThresholdDbm;
    });
    f.countWithinOne += std::abs(mapCount - static_cast<double>(trueCount)) <= 1;
    // A lone audible access point leads by default. Levels of -60 and -64 dBm count as led; -60
    // and -62 do not, since a small error could swap them.
    if (levels.size() == 1 || levels[0].dbm - levels[1].dbm >= 3) {
      ++f.led;
      f.serverRight += s.server == levels[0].bssid;
    }
    const double mapSecond = second.At(east[i], north[i]);
    if (levels.size() > 1 && mapSecond != survey::kNoData && !std::isnan(mapSecond))
      f.secondError.push_back(std::abs(mapSecond - levels[1].dbm));
    const double mapOverlap = overlap.At(east[i], north[i]);
    // Needs a known channel, or access points without one would all match each other as 0. The
    // best server is itself in the count when it reaches kOverlapDbm.
    if (levels[0].channel > 0 && mapOverlap != survey::kNoData && !std::isnan(mapOverlap)) {
      const auto trueOverlap = std::count_if(levels.begin(), levels.end(), [&](const Level& l) {
        return l.channel == levels[0].channel && l.dbm >= survey::kOverlapDbm;
      });
      ++f.overlapCells;
      f.overlapWithinOne += std::abs(mapOverlap - static_cast<double>(trueOverlap)) <= 1;
    }
  }
  return f;
}

TEST(MetricsTruth, CountSecondAndBestServerFollowTheWalksTruth) {
  const char* seedsText = std::getenv("ORVANE_METRICS_SEEDS");
  // Text that is no number reads as 0 and is raised to one seed. Seeds run from 1 upwards, so the
  // default covers 1, 2 and 3.
  const int seeds = seedsText ? std::max(1, std::atoi(seedsText)) : 3;
  const bool report = std::getenv("ORVANE_METRICS_REPORT") != nullptr;
  const char* statisticText = std::getenv("ORVANE_METRICS_STATISTIC");
  const std::string statistic = statisticText ? statisticText : "median";
  TempDir dir;
  for (const Walk& walk : kWalks) {
    SCOPED_TRACE(walk.name);
    Figures all;
    for (int seed = 1; seed <= seeds; ++seed) all.Add(Measure(dir, walk, seed, statistic));
    // Guards against bounds met by a handful of cells. A failed ASSERT ends the whole test, so the
    // remaining walks are not run.
    ASSERT_GT(all.cells, 50);
    ASSERT_GT(all.led, 20);
    ASSERT_GT(all.secondError.size(), 20u);
    // Printed before the bounds are checked, so the figures are there even when a bound fails.
    if (report)
      std::printf(
          "%-15s %-7s %6d cells  count within one %5.1f %%  best server right %5.1f %% (of %d "
          "led by 3 dB)  second median |error| %4.1f dB  overlap within one %5.1f %%\n",
          walk.name, statistic.c_str(), all.cells, 100 * all.Share(all.countWithinOne, all.cells),
          100 * all.Share(all.serverRight, all.led), all.led, all.SecondMedian(),
          100 * all.Share(all.overlapWithinOne, all.overlapCells));
    // Bounds apply to all seeds together, not to each. The overlap share has no bound and appears
    // only in the report.
    EXPECT_GE(all.Share(all.countWithinOne, all.cells), 0.9);
    EXPECT_GE(all.Share(all.serverRight, all.led), 0.9);
    EXPECT_LE(all.SecondMedian(), 4.0);
  }
}

}  // namespace
}  // namespace orvane
