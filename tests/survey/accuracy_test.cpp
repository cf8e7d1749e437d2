// How well the access-point table finds access points, on seeded sample walks of every format
// whose access points' true places the sample writer tells (orvane-synth --truth): the sample
// levels follow the one path-loss model they claim to, and on walks of every shape (lanes through
// a building, plain and in field conditions; a drive past a block; one straight walk) the
// estimates and their other side hold what bench/aps_accuracy.sh measures over twenty seeds, on
// the three seeds a test has time for, and their Radius 90 on the bench's own twenty.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "logbuild/site.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "survey/ap_table.h"
#include "survey/log_walk.h"

namespace orvane {
namespace {

using Bssid = MacAddress;
using testing::ShellQuote;
using testing::TempDir;

struct Place {
  double latitude = 0, longitude = 0;
};

// Metres between two nearby places.
double Metres(const Place& a, const Place& b) {
  constexpr double kRadian = std::numbers::pi / 180.0;
  const double east = (b.longitude - a.longitude) * kRadian *
                      std::cos((a.latitude + b.latitude) / 2 * kRadian) * kEarthRadius;
  const double north = (b.latitude - a.latitude) * kRadian * kEarthRadius;
  return std::hypot(east, north);
}

struct Truth {
  Place place;
  double closest = 0;
};

// The truth file: a titles line, then "00:0A:95:9D:68:16,-33.8565249,151.2158131,3.6".
std::map<Bssid, Truth> ReadTruth(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  // The first four columns by position; the true parameters follow them.
  EXPECT_EQ(line.rfind("BSSID,Latitude,Longitude,Closest (m),", 0), 0u) << line;
  std::map<Bssid, Truth> truth;
  while (std::getline(in, line)) {
    Bssid b{};
    Truth t;
    unsigned v[6];
    char latitude[32], longitude[32];
    const int n = std::sscanf(line.c_str(), "%2X:%2X:%2X:%2X:%2X:%2X,%31[^,],%31[^,],%lf", &v[0],
                              &v[1], &v[2], &v[3], &v[4], &v[5], latitude, longitude, &t.closest);
    EXPECT_EQ(n, 9) << line;
    for (const char* degrees : {latitude, longitude}) {
      const char* point = std::strchr(degrees, '.');
      EXPECT_TRUE(point && std::strlen(point + 1) == 7) << "seven decimals: " << line;
    }
    for (size_t i = 0; i < 6; ++i) b.octets[i] = static_cast<uint8_t>(v[i]);
    t.place = {std::atof(latitude), std::atof(longitude)};
    truth[b] = t;
  }
  return truth;
}

// Feeds the table, and keeps every sighting with a level and a position for the model's check.
class Recorder final : public Observer {
 public:
  explicit Recorder(survey::ApTable& table) : table_(table) {}
  void Fix(const FixObservation& fix) override {
    table_.Fix(fix);
    if (fix.where.valid) where_ = {fix.where.latitude, fix.where.longitude};
    positioned_ = positioned_ || fix.where.valid;
  }
  void Sighting(const ApSighting& s) override {
    table_.Sighting(s);
    if (s.hasRssi && positioned_) heard.push_back({s.bssid, where_, s.rssi});
  }

  struct Heard {
    Bssid bssid;
    Place where;
    int rssi;
  };
  std::vector<Heard> heard;

 private:
  survey::ApTable& table_;
  Place where_;
  bool positioned_ = false;
};

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t low = static_cast<size_t>(at);
  const size_t high = std::min(low + 1, v.size() - 1);
  return v[low] + (at - static_cast<double>(low)) * (v[high] - v[low]);
}

// Every format, with about five minutes of walking (300 fixes, about one pass of a site's lanes)
// in a log of that size.
struct Format {
  const char* key;
  int bytes;
};
constexpr Format kFormats[] = {
    {"vt3", 830000}, {"quastrel", 855000}, {"vta", 510000}, {"tovrel", 120000}, {"pernix", 98000},
};
constexpr int kSeeds[] = {1, 2, 3};
// A 90 % radius needs the bench's twenty seeds: the hundred access points or so of three cannot
// tell 80 % from 97 %, nor the radius's median from three times the error's.
constexpr int kRadiusSeeds = 20;

TEST(SurveyAccuracy, SampleLevelsFollowThePathLossModelAndEstimatesFallWithinAFewMetres) {
  TempDir dir;
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.key);
    std::vector<double> errors;
    // Least squares of level on log10(distance) over the sightings 2 to 30 m away, where the
    // sensitivity cuts off nothing worth counting.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (int seed : kSeeds) {
      const std::string log = dir.Path(std::string("walk.") + format.key);
      const std::string truthPath = dir.Path("truth.csv");
      const std::string command = std::string(testing::SynthProgram()) + " " + format.key +
                                  " --seed " + std::to_string(seed) + " --size " +
                                  std::to_string(format.bytes) + " -o " + ShellQuote(log) +
                                  " --truth " + ShellQuote(truthPath);
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      const std::map<Bssid, Truth> truth = ReadTruth(truthPath);
      ASSERT_FALSE(truth.empty());

      survey::ApTable table;
      table.BeginLog();
      Recorder recorder(table);
      ASSERT_EQ(survey::WalkLog(log, recorder).status, survey::WalkResult::Status::kDone);

      std::map<Bssid, survey::AccessPoint> found;
      for (const survey::AccessPoint& ap : table.AccessPoints()) found[ap.bssid] = ap;
      for (const auto& [bssid, t] : truth) {
        if (t.closest > 30.0) continue;
        const auto ap = found.find(bssid);
        ASSERT_TRUE(ap != found.end() && ap->second.estimated) << bssid.Text();
        errors.push_back(Metres(t.place, {ap->second.latitude, ap->second.longitude}));
      }
      for (const Recorder::Heard& h : recorder.heard) {
        const auto t = truth.find(h.bssid);
        if (t == truth.end()) continue;
        const double d = Metres(t->second.place, h.where);
        if (d < 2.0 || d > 30.0) continue;
        const double x = std::log10(d), y = h.rssi;
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
      }
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double p0 = (sy - slope * sx) / n;
    const double residual =
        std::sqrt((syy - p0 * sy - slope * sxy) / (n - 2));  // of y - p0 - slope * x
    ASSERT_GT(n, 500);
    EXPECT_NEAR(p0, logbuild::kPathLoss.p0, 2.0);
    EXPECT_NEAR(-slope / 10, logbuild::kPathLoss.exponent, 0.2);
    EXPECT_NEAR(residual, logbuild::kPathLoss.shadowing, 0.5);

    ASSERT_GE(errors.size(), 10u);
    const double median = Quantile(errors, 0.5);
    std::printf(
        "%-9s levels: P0 %.1f dBm, n %.2f, sigma %.1f dB; access points %zu, median "
        "error %.1f m, 90th percentile %.1f m\n",
        format.key, p0, -slope / 10, residual, errors.size(), median, Quantile(errors, 0.9));
    // The fit, where the walk passed close: about 0.7 m at the median on the bench.
    EXPECT_LE(median, 2.0);
    EXPECT_LE(Quantile(errors, 0.9), 5.0);
  }
}

// A walk's shape: orvane-synth's options, and how near the walk must have come to an access point
// for it to count (0: every one heard, as a drive keeps 10 m or more from them all).
struct Shape {
  const char* name;
  const char* options;
  double within;
};
constexpr Shape kLanes{"lanes", "", 30}, kFieldLanes{"field lanes", "--field", 30},
    kDrive{"drive", "--walk drive --field", 0}, kLine{"line", "--walk line --field", 30};

// What the table made of the walks of one shape, every format and seed pooled: per access point
// counted, the estimate's error, the nearer candidate's (the same unless the side is unknown),
// the centroid's, and the radius.
struct Figures {
  std::vector<double> errors, nearer, centroid, radii;
  int inside = 0;  // the truth within Radius 90 of the estimate or its other side
  int sideUnknown = 0;
};

// Seeds 1 to `seeds`. With `everyEstimate`, an access point counted that has no estimate fails;
// without, it is left out (what the radius holds is no matter of whether there is an estimate).
Figures Walk(const Shape& shape, int seeds = std::size(kSeeds), bool everyEstimate = true) {
  TempDir dir;
  // One walk: its own log and truth, so that walks run side by side (the radius's figures need
  // hundreds of them, and the test would otherwise set the pace of the whole suite).
  auto one = [&](const Format& format, int seed) {
    Figures f;
    const std::string stem = std::string(format.key) + "." + std::to_string(seed);
    const std::string log = dir.Path("walk." + stem);
    const std::string truthPath = dir.Path("truth." + stem + ".csv");
    const std::string command = std::string(testing::SynthProgram()) + " " + format.key + " " +
                                shape.options + " --seed " + std::to_string(seed) + " --size " +
                                std::to_string(format.bytes) + " -o " + ShellQuote(log) +
                                " --truth " + ShellQuote(truthPath);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    survey::ApTable table;
    table.BeginLog();
    EXPECT_EQ(survey::WalkLog(log, table).status, survey::WalkResult::Status::kDone);
    std::map<Bssid, survey::AccessPoint> found;
    for (const survey::AccessPoint& ap : table.AccessPoints()) found[ap.bssid] = ap;
    for (const auto& [bssid, t] : ReadTruth(truthPath)) {
      if (shape.within > 0 && t.closest > shape.within) continue;
      const auto it = found.find(bssid);
      if (it == found.end() || !it->second.estimated) {
        if (!everyEstimate) continue;
        ADD_FAILURE() << format.key << " seed " << seed << ": no estimate for " << bssid.Text();
        continue;
      }
      const survey::AccessPoint& ap = it->second;
      const double error = Metres(t.place, {ap.latitude, ap.longitude});
      const double other =
          ap.sideUnknown ? Metres(t.place, {ap.otherLatitude, ap.otherLongitude}) : error;
      f.errors.push_back(error);
      f.nearer.push_back(std::min(error, other));
      f.centroid.push_back(Metres(t.place, {ap.centroidLatitude, ap.centroidLongitude}));
      EXPECT_GE(ap.radius90, 0) << bssid.Text();
      f.radii.push_back(ap.radius90);
      f.inside += std::min(error, other) <= ap.radius90;
      f.sideUnknown += ap.sideUnknown;
    }
    std::remove(log.c_str());
    std::remove(truthPath.c_str());
    return f;
  };
  std::vector<std::future<Figures>> walks;
  for (const Format& format : kFormats)
    for (int seed = 1; seed <= seeds; ++seed)
      walks.push_back(std::async(std::launch::deferred, one, std::cref(format), seed));
  // A few at a time: as many as the machine has cores, at most eight.
  const size_t side = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  Figures f;
  for (size_t from = 0; from < walks.size(); from += side) {
    std::vector<std::future<Figures>> running;
    for (size_t i = from; i < std::min(walks.size(), from + side); ++i)
      running.push_back(std::async(std::launch::async, [&walks, i] { return walks[i].get(); }));
    for (auto& r : running) {
      const Figures part = r.get();
      for (auto [to, add] : {std::pair{&f.errors, &part.errors},
                             {&f.nearer, &part.nearer},
                             {&f.centroid, &part.centroid},
                             {&f.radii, &part.radii}})
        to->insert(to->end(), add->begin(), add->end());
      f.inside += part.inside;
      f.sideUnknown += part.sideUnknown;
    }
  }
  std::printf(
      "%-11s access points %3zu (side unknown %3d): estimate median %5.1f m, 90th %5.1f m; "
      "nearer side %5.1f m, %5.1f m; centroid %5.1f m, %5.1f m; truth within Radius 90 %3.0f %%, "
      "median radius %5.1f m\n",
      shape.name, f.errors.size(), f.sideUnknown, Quantile(f.errors, 0.5), Quantile(f.errors, 0.9),
      Quantile(f.nearer, 0.5), Quantile(f.nearer, 0.9), Quantile(f.centroid, 0.5),
      Quantile(f.centroid, 0.9), 100.0 * f.inside / std::max<size_t>(1, f.errors.size()),
      Quantile(f.radii, 0.5));
  return f;
}

// Radius 90 holds the truth (about the estimate, or about its other side where the side is
// unknown) for 80-97 % of access points, and its median stays within three times the estimate's
// median error, on every walk: over twenty seeds 96 % and 2.1 m against 0.7 m on plain lanes
// (exact fixes, each bin's errors its own), 92 % and 8.8 m against 2.9 m in field lanes, 83 %
// on the drive and 96 % on the line. A radius inflated for correlation the levels do not have
// holds every one on plain lanes, at ten times the error.
void ExpectHonestRadius(const Figures& f) {
  ASSERT_GE(f.errors.size(), 150u);
  const double inside = static_cast<double>(f.inside) / static_cast<double>(f.errors.size());
  EXPECT_GE(inside, 0.78);
  EXPECT_LE(inside, 0.97);
  EXPECT_LE(Quantile(f.radii, 0.5), 3 * Quantile(f.errors, 0.5));
}

// Lanes through a whole site: over twenty seeds the bench gives 0.7 m / 1.9 m (plain) and
// 2.9 m / 8.7 m (field conditions) at the median and 90th percentile, the centroid 4.3 m / 10.3 m
// and 5.1 m / 12.2 m.
TEST(SurveyAccuracy, WholeSiteWalksPlaceAccessPointsWithinAFewMetres) {
  for (const Shape& shape : {kLanes, kFieldLanes}) {
    SCOPED_TRACE(shape.name);
    const Figures f = Walk(shape);
    ASSERT_GE(f.errors.size(), 50u);
    EXPECT_LE(Quantile(f.errors, 0.5), 3.0);
    EXPECT_LE(Quantile(f.errors, 0.9), 10.0);
    EXPECT_LT(Quantile(f.errors, 0.5), Quantile(f.centroid, 0.5) * 0.75);
  }
}

// Along one track the levels say where along it and how far off an access point stands, not on
// which side: the nearer of the two candidates is the measure there. Over twenty seeds the
// line's nearer candidate is 6.9 m at the median against the centroid's 23.5 m, the drive's
// 23.6 m against 32.6 m. The estimate itself takes the side nearer the walk's middle, right about
// six times in ten on the drive: 29.1 m at the median, 95.5 m at the 90th percentile, against the
// centroid's 32.6 m and 100.4 m; on three seeds it may be worse than the centroid at the median,
// so only its 90th percentile is held here.
TEST(SurveyAccuracy, ATrackTellsWhereAlongAndHowFarOffButNotWhichSide) {
  const Figures line = Walk(kLine);
  ASSERT_GE(line.errors.size(), 20u);
  EXPECT_GE(line.sideUnknown * 10, static_cast<int>(line.errors.size()) * 9);
  EXPECT_LE(Quantile(line.nearer, 0.5), Quantile(line.centroid, 0.5) / 2);
  EXPECT_LE(Quantile(line.nearer, 0.9), 15.0);

  const Figures drive = Walk(kDrive);
  ASSERT_GE(drive.errors.size(), 50u);
  EXPECT_LE(Quantile(drive.nearer, 0.5), Quantile(drive.centroid, 0.5) * 0.8);
  EXPECT_LE(Quantile(drive.errors, 0.9), 100.0);
}

TEST(SurveyAccuracy, Radius90HoldsTheTruthNineTimesInTenOnEveryWalk) {
  for (const Shape& shape : {kLanes, kFieldLanes, kDrive, kLine}) {
    SCOPED_TRACE(shape.name);
    ExpectHonestRadius(Walk(shape, kRadiusSeeds, false));
  }
}

// Every sighting with a level, and the position it was told it was heard at.
class Placer final : public Observer {
 public:
  void Fix(const FixObservation& fix) override { where_ = fix.where; }
  void Sighting(const ApSighting& s) override {
    if (s.hasRssi) heard.push_back({s.bssid, s.rssi, where_});
  }
  struct Heard {
    Bssid bssid;
    int rssi;
    Position where;
  };
  std::vector<Heard> heard;

 private:
  Position where_;
};

// The same walk twice, once with the receiver losing the sky for 35 s (it repeats its last
// position with "Acquiring Satellites", as receivers do): the walker, the levels and the
// sightings are the same, so each sighting of the second walk is either where the first heard it
// or nowhere, never at the position the receiver held on to.
TEST(SurveyAccuracy, NothingHeardDuringALostFixIsPlacedWhereTheFixWasLost) {
  TempDir dir;
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.key);
    std::vector<Placer::Heard> walks[2];
    for (const bool lose : {false, true}) {
      const std::string log = dir.Path(std::string(lose ? "lost." : "walk.") + format.key);
      const std::string command = std::string(testing::SynthProgram()) + " " + format.key +
                                  " --seed 2" + " --size " + std::to_string(format.bytes / 2) +
                                  " -o " + ShellQuote(log) + (lose ? " --fix-loss 60,35" : "");
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      Placer placer;
      ASSERT_EQ(survey::WalkLog(log, placer).status, survey::WalkResult::Status::kDone);
      walks[lose] = std::move(placer.heard);
    }
    ASSERT_EQ(walks[0].size(), walks[1].size());
    int lost = 0;
    for (size_t i = 0; i < walks[0].size(); ++i) {
      const Placer::Heard &truly = walks[0][i], &told = walks[1][i];
      ASSERT_EQ(truly.bssid, told.bssid);
      ASSERT_EQ(truly.rssi, told.rssi);
      if (!told.where.valid) {
        lost += truly.where.valid;
        continue;
      }
      ASSERT_TRUE(truly.where.valid);
      EXPECT_EQ(told.where.latitude, truly.where.latitude) << "sighting " << i;
      EXPECT_EQ(told.where.longitude, truly.where.longitude) << "sighting " << i;
    }
    // The loss took the place of what was heard during it, and of nothing else.
    EXPECT_GT(lost, 10);
  }
}

}  // namespace
}  // namespace orvane
