// The path-loss fit on bins of known truth: levels drawn from the model at places laid out as a
// walk would, with a little seeded noise, and what the fit must make of them. And the table that
// bins the sightings: a walk far longer than its squares allow still finds the access point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/geodesy.h"
#include "survey/ap_fit.h"
#include "survey/ap_table.h"

namespace orvane::survey {
namespace {

struct Truth {
  double east, north, p0, exponent;
};

// One bin a metre long every metre of the segment, heard `count` times at the model's level
// plus seeded noise.
void Walk(std::vector<PlaceBin>& bins, const Truth& t, double e0, double n0, double e1, double n1,
          std::mt19937& random, double noise = 2.0, double count = 3) {
  std::normal_distribution<double> error(0.0, noise);
  const double length = std::hypot(e1 - e0, n1 - n0);
  for (double s = 0; s <= length; s += 1.0) {
    const double e = e0 + (e1 - e0) * s / length, n = n0 + (n1 - n0) * s / length;
    const double d = std::max(1.0, std::hypot(e - t.east, n - t.north));
    const double level = t.p0 - 10 * t.exponent * std::log10(d) + error(random);
    if (level < -90) continue;
    bins.push_back({.east = e, .north = n, .count = count, .level = level, .variance = 4.0});
  }
}

FitContext At(const std::vector<PlaceBin>& bins) {
  // The weighted centroid's stand-in: the strongest bin's place.
  FitContext c;
  double loudest = -1e9;
  for (const PlaceBin& b : bins) {
    if (b.level > loudest) {
      loudest = b.level;
      c.seedEast = b.east;
      c.seedNorth = b.north;
    }
  }
  c.floor = -90.5;
  return c;
}

double Off(double e, double n, const Truth& t) {
  return std::hypot(e - t.east, n - t.north);
}

TEST(ApFit, FindsAnAccessPointOffTheTrackAndHoldsItInItsRadius) {
  struct Case {
    const char* what;
    Truth truth;
    std::vector<std::array<double, 4>> legs;  // east0, north0, east1, north1
  };
  const Case cases[] = {
      {"between two lanes", {30, 12, -38, 3.0}, {{0, 0, 60, 0}, {60, 0, 60, 25}, {60, 25, 0, 25}}},
      {"beside an L-shaped walk, strong and open",
       {62, 14, -30, 2.2},
       {{0, 0, 80, 0}, {80, 0, 80, 60}}},
      {"inside a square of corridors, weak and walled",
       {15, 18, -36, 3.6},
       {{0, 0, 30, 0}, {30, 0, 30, 30}, {30, 30, 0, 30}, {0, 30, 0, 0}}},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PlaceBin> bins;
    for (const auto& [e0, n0, e1, n1] : c.legs) Walk(bins, c.truth, e0, n0, e1, n1, random);
    const PathLossFit fit = FitPathLoss(bins, At(bins));
    ASSERT_TRUE(fit.fitted);
    EXPECT_FALSE(fit.sideUnknown);
    // Metres off the walk, found within a couple of metres.
    EXPECT_LT(Off(fit.east, fit.north, c.truth), 2.5);
    EXPECT_LE(Off(fit.east, fit.north, c.truth), fit.radius90);
    EXPECT_NEAR(fit.levelAt1m, c.truth.p0, 5.0);
    EXPECT_NEAR(fit.exponent, c.truth.exponent, 0.5);
  }
}

// Radius 90 follows how the levels' errors are shared between neighbouring places: drawn afresh
// at every place, the fit's precision alone (a fixed allowance for shadowing shared over metres
// would make it many times the error); shared over 15 m of the walk, as shadowing is, wide
// enough to hold the truth all the same. Forty seeded walks between two lanes each.
TEST(ApFit, TheRadiusFollowsHowFarTheLevelsErrTogether) {
  const Truth truth{30, 12, -38, 3.0};
  const std::array<std::array<double, 4>, 3> legs = {
      {{0, 0, 60, 0}, {60, 0, 60, 25}, {60, 25, 0, 25}}};
  double alone = 0;  // the median radius where each place errs alone
  for (const double metres : {0.0, 15.0}) {
    SCOPED_TRACE(metres);
    std::mt19937 random(23);
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<double> errors, radii;
    int inside = 0;
    for (int walk = 0; walk < 40; ++walk) {
      std::vector<PlaceBin> bins;
      for (const auto& [e0, n0, e1, n1] : legs) Walk(bins, truth, e0, n0, e1, n1, random, 0.0);
      // 3 dB of error in all, along the walk from bin to bin as an exponential's correlation.
      const double follow = metres > 0 ? std::exp(-1.0 / metres) : 0.0;
      double shared = 3.0 * unit(random);
      for (PlaceBin& b : bins) {
        shared = follow * shared + std::sqrt(1 - follow * follow) * 3.0 * unit(random);
        b.level += shared;
      }
      const PathLossFit fit = FitPathLoss(bins, At(bins));
      ASSERT_TRUE(fit.fitted);
      errors.push_back(Off(fit.east, fit.north, truth));
      radii.push_back(fit.radius90);
      inside += errors.back() <= fit.radius90;
    }
    std::sort(errors.begin(), errors.end());
    std::sort(radii.begin(), radii.end());
    EXPECT_GE(inside, 32);
    if (metres == 0) {
      EXPECT_LE(radii[20], 3 * errors[20]);
      alone = radii[20];
    } else {
      EXPECT_GE(radii[20], 2 * alone);
    }
  }
}

TEST(ApFit, AStraightLineGivesBothSidesMirroredInAKnownOrder) {
  struct Case {
    const char* what;
    double e0, n0, e1, n1;
    Truth truth;
    double middleEast, middleNorth;  // NaN: none
    bool truthFirst;                 // the true side comes first
  };
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // A line running east: without a middle, the northern candidate first.
      {"north of an east-west line", 0, 0, 120, 0, {50, 20, -40, 3}, kNone, kNone, true},
      {"south of an east-west line", 0, 0, 120, 0, {50, -20, -40, 3}, kNone, kNone, false},
      // A line running north: the eastern candidate first.
      {"west of a north-south line", 0, 0, 0, 120, {-15, 60, -40, 3}, kNone, kNone, false},
      // The middle of the walk (a drive around a block) decides where it is given.
      {"south, with the walk's middle south", 0, 0, 120, 0, {50, -20, -40, 3}, 60, -80, true},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PlaceBin> bins;
    Walk(bins, c.truth, c.e0, c.n0, c.e1, c.n1, random);
    FitContext context = At(bins);
    context.middleEast = c.middleEast;
    context.middleNorth = c.middleNorth;
    const PathLossFit fit = FitPathLoss(bins, context);
    ASSERT_TRUE(fit.fitted);
    ASSERT_TRUE(fit.sideUnknown);
    // Mirror images across the line: the same place along it, opposite offsets across it.
    const bool eastWest = c.n0 == c.n1;
    if (eastWest) {
      EXPECT_NEAR(fit.east, fit.otherEast, 0.5);
      EXPECT_NEAR(fit.north, -fit.otherNorth, 0.5);
    } else {
      EXPECT_NEAR(fit.north, fit.otherNorth, 0.5);
      EXPECT_NEAR(fit.east, -fit.otherEast, 0.5);
    }
    const double first = Off(fit.east, fit.north, c.truth);
    const double other = Off(fit.otherEast, fit.otherNorth, c.truth);
    EXPECT_LT(c.truthFirst ? first : other, 6.0);
    EXPECT_GT(c.truthFirst ? other : first, 25.0);
    EXPECT_LE(std::min(first, other), fit.radius90);
  }
}

TEST(ApFit, PlacesThatCannotSupportAFitGiveTheCentroid) {
  std::mt19937 random(3);
  const Truth truth{10, 10, -40, 3};
  std::vector<PlaceBin> lane;
  Walk(lane, truth, 0, 0, 40, 0, random);
  struct Case {
    const char* what;
    std::vector<PlaceBin> bins;
  };
  std::vector<PlaceBin> four(lane.begin(), lane.begin() + 4);
  std::vector<PlaceBin> onePlace;
  for (int i = 0; i < 12; ++i)
    onePlace.push_back({.east = 3 + 0.02 * i,
                        .north = 0.01 * i,
                        .count = 5,
                        .level = -40.0 - 4 * i,
                        .variance = 1});
  std::vector<PlaceBin> faint;
  for (int i = 0; i < 40; ++i)
    faint.push_back({.east = 2.0 * i, .north = 0, .count = 1, .level = -86.0 - i % 4});
  const Case cases[] = {
      {"no bin", {}},
      {"one bin", {lane.front()}},
      {"four places", four},
      {"levels far apart at one place", onePlace},
      {"heard only near the receiver's floor", faint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(FitPathLoss(c.bins, At(c.bins)).fitted);
  }
}

TEST(ApFit, DamagedBinsNeverCrashOrLoopAndNeverGiveANonFiniteAnswer) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::mt19937 random(5);
  std::vector<PlaceBin> good;
  Walk(good, {20, 10, -40, 3}, 0, 0, 60, 0, random);
  Walk(good, {20, 10, -40, 3}, 60, 0, 60, 30, random);
  struct Case {
    const char* what;
    PlaceBin bad;
  };
  const Case cases[] = {
      {"a position not a number", {.east = kNan, .north = 0, .count = 1, .level = -50}},
      {"an infinite level", {.east = 1, .north = 1, .count = 1, .level = kInf}},
      {"a huge level", {.east = 2, .north = 2, .count = 1, .level = 1e300}},
      {"a level far beyond any receiver", {.east = 3, .north = 3, .count = 1, .level = 5000}},
      {"a place across the world", {.east = 2e7, .north = -9e6, .count = 1, .level = -60}},
      {"no sightings", {.east = 4, .north = 4, .count = 0, .level = -60}},
      {"a negative spread", {.east = 5, .north = 5, .count = 2, .level = -60, .variance = -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const size_t copies : {size_t{1}, good.size()}) {
      std::vector<PlaceBin> bins = good;
      bins.insert(bins.end(), copies, c.bad);
      FitContext context = At(good);
      for (const double floor : {-90.5, kNan, 1e300}) {
        context.floor = floor;
        const PathLossFit fit = FitPathLoss(bins, context);
        if (!fit.fitted) continue;
        for (double v : {fit.east, fit.north, fit.levelAt1m, fit.exponent, fit.radius90})
          EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(fit.exponent, 1.6);
        EXPECT_LE(fit.exponent, 6.0);
        EXPECT_GE(fit.levelAt1m, -70.0);
        EXPECT_LE(fit.levelAt1m, 0.0);
      }
    }
  }
  // A seed that is not a place at all.
  FitContext lost = At(good);
  lost.seedEast = kNan;
  EXPECT_FALSE(FitPathLoss(good, lost).fitted);
}

// A walk of many kilometres, up and down lanes 2 m apart, passes far more squares than an access
// point keeps: the squares double in size as it goes, their sums merged, and the estimate is
// still where the access point stands.
TEST(ApFit, ALongWalkMergesItsSquaresAndStillFindsTheAccessPoint) {
  const LocalPlane plane = LocalPlane::At(48.0, 11.0);
  const Truth truth{150, 61, -40, 3};
  ApTable table;
  table.BeginLog();
  ApSighting s;
  s.bssid = *MacAddress::Parse("00:40:96:01:02:03");
  s.hasRssi = true;
  int fixes = 0;
  for (int lane = 0; lane < 60; ++lane) {
    const double north = 2.0 * lane;
    for (double e = 0; e <= 300; e += 0.7) {
      const double east = lane % 2 ? 300 - e : e;
      FixObservation fix;
      fix.where.valid = true;
      fix.where.latitude = plane.Latitude(north);
      fix.where.longitude = plane.Longitude(east);
      table.Fix(fix);
      ++fixes;
      const double d = std::max(1.0, std::hypot(east - truth.east, north - truth.north));
      // A deterministic ripple of +-3 dB stands in for shadowing.
      const double level = truth.p0 - 10 * truth.exponent * std::log10(d) +
                           3 * std::sin(0.37 * east) * std::cos(0.23 * north);
      if (level < -90) continue;
      s.rssi = static_cast<int>(std::lround(level));
      table.Sighting(s);
    }
  }
  // Far more places than squares kept.
  ASSERT_GT(fixes, static_cast<int>(kMostPlaces) * 4);
  EXPECT_LE(table.Places(s.bssid), kMostPlaces);
  EXPECT_GT(table.Places(s.bssid), kMostPlaces / 8);
  const std::vector<AccessPoint> aps = table.AccessPoints();
  ASSERT_EQ(aps.size(), 1u);
  const AccessPoint& ap = aps.front();
  ASSERT_EQ(ap.method, AccessPoint::Method::kFit);
  const double off =
      std::hypot(plane.East(ap.longitude) - truth.east, plane.North(ap.latitude) - truth.north);
  EXPECT_LT(off, 3.0);
  EXPECT_LE(off, ap.radius90);
}

// A table copied mid-walk goes on with squares of its own: what the copy hears later changes
// nothing in the original.
TEST(ApFit, ACopiedTableKeepsItsOwnSquares) {
  const LocalPlane plane = LocalPlane::At(48.0, 11.0);
  ApTable table;
  table.BeginLog();
  ApSighting s;
  s.bssid = *MacAddress::Parse("00:40:96:01:02:04");
  s.hasRssi = true;
  auto hear = [&](ApTable& t, double east, double north, int rssi) {
    FixObservation fix;
    fix.where.valid = true;
    fix.where.latitude = plane.Latitude(north);
    fix.where.longitude = plane.Longitude(east);
    t.Fix(fix);
    s.rssi = rssi;
    t.Sighting(s);
  };
  for (int i = 0; i < 60; ++i) hear(table, i, i % 2 ? 0 : 20, -45 - i / 3);
  const AccessPoint before = table.AccessPoints().front();
  {
    ApTable copy = table;
    // The copy hears more where the original heard last, at a level far from any it had.
    for (int i = 0; i < 50; ++i) hear(copy, 59, 0, -30);
    EXPECT_NE(copy.AccessPoints().front().latitude, before.latitude);
  }
  const AccessPoint after = table.AccessPoints().front();
  EXPECT_EQ(after.sightings, before.sightings);
  EXPECT_EQ(after.latitude, before.latitude);
  EXPECT_EQ(after.longitude, before.longitude);
  EXPECT_EQ(after.levelAt1m, before.levelAt1m);
}

}  // namespace
}  // namespace orvane::survey
