// The survey pass's products: the cache every map of the Survey view is made from against the
// collector `orvane coverage` maps with, the cache's bound, the marks' one rule, and sites far
// apart through the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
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
#include "survey/coverage_marks.h"
#include "survey/pipeline.h"

namespace orvane::survey {
namespace {

constexpr double kLatitude = 52.5163, kLongitude = 13.3777;

MacAddress Ap(uint8_t last) {
  const uint8_t bytes[6] = {0x00, 0x0A, 0x95, 0x9D, 0x68, last};
  return MacAddress::At(bytes);
}

CoverageChoice OfAp(const MacAddress& ap) {
  CoverageChoice c;
  c.kind = CoverageChoice::Kind::kAccessPoint;
  c.bssid = ap;
  return c;
}

CoverageChoice OfNetwork(const char* ssid) {
  CoverageChoice c;
  c.kind = CoverageChoice::Kind::kNetwork;
  c.ssid = ssid;
  return c;
}

// Observations told to every listener alike.
struct Feed {
  std::vector<Observer*> to;
  void Fix(double east, double north, bool valid = true) {
    FixObservation f;
    f.where.valid = valid;
    f.where.latitude = kLatitude + north / kMetresPerDegree;
    f.where.longitude = kLongitude + east / MetresPerDegreeEast(kLatitude);
    for (Observer* o : to) o->Fix(f);
  }
  void Heard(const MacAddress& ap, int rssi, const char* ssid = nullptr) {
    ApSighting s;
    s.bssid = ap;
    s.hasRssi = rssi != 0;
    s.rssi = rssi;
    if (ssid) {
      s.hasSsid = true;
      s.ssid = ssid;
    }
    for (Observer* o : to) o->Sighting(s);
  }
};

void ExpectSameSamples(const CoverageSamples& a, const CoverageSamples& b) {
  ASSERT_EQ(a.samples.size(), b.samples.size());
  for (size_t i = 0; i < a.samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.samples[i].latitude, b.samples[i].latitude);
    EXPECT_EQ(a.samples[i].longitude, b.samples[i].longitude);
    EXPECT_EQ(a.samples[i].rssi, b.samples[i].rssi);
  }
  ASSERT_EQ(a.track.size(), b.track.size());
  for (size_t i = 0; i < a.track.size(); ++i) {
    EXPECT_EQ(a.track[i].fromLatitude, b.track[i].fromLatitude);
    EXPECT_EQ(a.track[i].toLongitude, b.track[i].toLongitude);
  }
}

// Two logs walked once into the cache and into one collector per choice: every map the cache
// gives is the collector's. The network's access points are named late, one of them under two
// names, one never heard with a level; a lost fix places nothing.
TEST(CoverageCache, EveryMapIsTheCollectorsOfTheSameLogs) {
  const CoverageChoice choices[] = {
      {}, OfAp(Ap(1)), OfAp(Ap(3)), OfNetwork("corp"), OfNetwork("lobby"), OfNetwork("nobody"),
  };
  CoverageCache cache;
  std::vector<CoverageCollector> collectors;
  for (const CoverageChoice& c : choices) collectors.emplace_back(c);
  Feed feed{{&cache}};
  for (CoverageCollector& c : collectors) feed.to.push_back(&c);
  for (int log = 0; log < 2; ++log) {
    cache.BeginLog(static_cast<size_t>(log), "");
    for (CoverageCollector& c : collectors) c.BeginLog();
    for (int step = 0; step < 200; ++step) {
      const double east = log * 7.3 + step * 0.7, north = std::sin(step / 9.0) * 20;
      feed.Fix(east, north, step % 50 != 25);
      feed.Heard(Ap(1), -40 - step % 37);
      feed.Heard(Ap(2), -60 - step % 11);
      if (step % 3 == 0) feed.Heard(Ap(3), -75 + step % 5);
      // Equal levels in a square: the lower address serves.
      if (step % 7 == 0) feed.Heard(Ap(4), -60 - step % 11);
    }
    feed.Heard(Ap(2), 0, "corp");
    feed.Heard(Ap(3), 0, log == 0 ? "lobby" : "corp");
    feed.Heard(Ap(5), 0, "corp");
  }
  for (size_t k = 0; k < std::size(choices); ++k) {
    SCOPED_TRACE(k);
    ExpectSameSamples(cache.Samples(choices[k]), collectors[k].Samples());
    EXPECT_EQ(cache.Counted(choices[k]), collectors[k].Counted());
  }
  // The best server names who served each square, the strongest there.
  const CoverageSamples best = cache.Samples({});
  const CoverageSamples one = cache.Samples(choices[1]);
  ASSERT_FALSE(best.samples.empty());
  size_t served = 0;
  for (const CoverageSample& s : best.samples) {
    EXPECT_NE(s.server, MacAddress{});
    EXPECT_NE(s.server, Ap(4)) << "a tie went to the higher address";
    if (s.server == Ap(1)) ++served;
  }
  EXPECT_GT(served, one.samples.size() / 2);
}

// A survey whose squares pass the cache's budget: they double, memory stays within it, and the
// maps still hold the walk end to end and its strongest level.
TEST(CoverageCache, ASurveyPastTheBudgetCoarsensAndStillMaps) {
  CoverageCache cache;
  Feed feed{{&cache}};
  cache.BeginLog(0, "");
  constexpr int kFixes = 550000;
  for (int i = 0; i < kFixes; ++i) {
    feed.Fix(i + 0.25, 0);
    for (uint8_t ap = 1; ap <= 4; ++ap) feed.Heard(Ap(ap), i == kFixes / 3 && ap == 2 ? -20 : -80);
  }
  EXPECT_LE(cache.Squares(), kMostCacheSquares);
  EXPECT_GT(cache.SquareMetres(), kBinMetres);
  const CoverageSamples two = cache.Samples(OfAp(Ap(2)));
  ASSERT_FALSE(two.samples.empty());
  int strongest = -1000;
  double east = -1e9;
  for (const CoverageSample& s : two.samples) {
    strongest = std::max(strongest, s.rssi);
    east = std::max(east, (s.longitude - kLongitude) * MetresPerDegreeEast(kLatitude));
  }
  EXPECT_EQ(strongest, -20);
  EXPECT_NEAR(east, kFixes - 1, 2 * cache.SquareMetres());
  EXPECT_EQ(cache.Counted({}), 4 * kFixes);
}

// One rule on both front ends: every access point of the map is marked and labelled, however
// many (the renderer keeps the labels apart), by its network's name, the address for a hidden
// network's and on a network's own map.
TEST(MapMarks, EveryAccessPointOfTheMapIsLabelled) {
  std::vector<AccessPoint> aps;
  for (uint8_t k = 1; k <= 15; ++k) {
    AccessPoint ap;
    ap.bssid = Ap(k);
    ap.estimated = k != 15;
    if (k % 5 != 0) ap.names = {k % 2 ? "corp" : "guest"};
    aps.push_back(ap);
  }
  const std::vector<MapMark> best = MarksFor({}, aps);
  ASSERT_EQ(best.size(), 14u);
  EXPECT_EQ(best[0].label, "corp");
  EXPECT_EQ(best[1].label, "guest");
  EXPECT_EQ(best[4].label, Ap(5).Text());
  const std::vector<MapMark> corp = MarksFor(OfNetwork("corp"), aps);
  ASSERT_EQ(corp.size(), 6u);
  for (const MapMark& m : corp) EXPECT_EQ(m.label.size(), 17u) << m.label;
}

}  // namespace
}  // namespace orvane::survey

namespace orvane {
namespace {

namespace tv = logbuild::tovrel;
using testing::ShellQuote;
using testing::TempDir;

// Two sites 50 km apart: the first walked long with "corp" heard, the second briefly with
// "guest".
std::vector<uint8_t> TwoSitesLog() {
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  const logbuild::Mac corp = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
  const logbuild::Mac guest = {0x00, 0x0C, 0x41, 0x4B, 0x8B, 0x3A};
  auto fix = [&](double east, double north) {
    const double lat = 52.5163 + north / kMetresPerDegree;
    const double lon = 13.3777 + east / MetresPerDegreeEast(52.5163);
    tv::RecordFix(log, static_cast<int32_t>(std::lround(lat * 3600000.0)),
                  static_cast<int32_t>(std::lround(lon * 3600000.0)));
  };
  auto heard = [&](const logbuild::Mac& ap, int rssi) {
    log.record(
        tv::kApShort,
        tv::ApPayload({.channel = 6, .address = ap, .rssi = static_cast<int8_t>(rssi)}, false));
  };
  for (int e = 0; e <= 60; e += 2) {
    fix(e, 0);
    heard(corp, -50 - e / 4);
  }
  for (int e = 0; e <= 10; e += 2) {
    fix(e, 50000);
    heard(guest, -60);
  }
  return log.bytes();
}

using testing::Outcome;

Outcome Coverage(const TempDir& dir, const std::string& args) {
  return testing::RunProgram(dir, "coverage -q " + args);
}

// A site's map keeps its own squares' metrics, whichever site it is.
TEST(CoverageSites, EachSitesMetricsAreItsOwn) {
  TempDir dir;
  const std::string log = ShellQuote(dir.Write("two.tlf", TwoSitesLog()));
  auto countAt = [&](const std::string& tif, double east, double north) {
    char place[96];
    std::snprintf(place, sizeof place, " %.9f %.9f", 13.3777 + east / MetresPerDegreeEast(52.5163),
                  52.5163 + north / kMetresPerDegree);
    const std::string out = testing::Capture("gdallocationinfo -valonly -b 2 -wgs84 " +
                                             ShellQuote(tif) + place + " 2>/dev/null");
    return out.empty() ? std::nan("") : std::stod(out);
  };
  struct Case {
    const char* args;
    double east, north, count;
  };
  // "corp" falls from -50 dBm at the first site's start by 1 dB every 4 m; "guest" is -60 dBm
  // at the second site.
  const Case cases[] = {
      {"--threshold -55", 10, 0, 1},
      {"--threshold -55", 40, 0, 0},
      {"--threshold -55 --site 2", 4, 50000, 0},
      {"--threshold -65 --site 2", 4, 50000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string tif = dir.Path("m.tif");
    const Outcome r =
        Coverage(dir, log + " -o " + ShellQuote(tif) + " --metric best,count " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countAt(tif, c.east, c.north), c.count);
  }
}

// One map across both would have had cells of 200 m and said nothing.
TEST(CoverageSites, SitesFarApartAreMappedOneAtATime) {
  TempDir dir;
  const std::string log = ShellQuote(dir.Write("two.tlf", TwoSitesLog()));
  const Outcome busiest = Coverage(dir, log + " -o " + ShellQuote(dir.Path("a.tif")));
  ASSERT_EQ(busiest.status, 0) << busiest.err;
  EXPECT_NE(busiest.err.find("walked 2 sites more than 5 km apart; mapping site 1, where any "
                             "access point was heard at the most places"),
            std::string::npos)
      << busiest.err;
  EXPECT_NE(busiest.err.find("--site N"), std::string::npos) << busiest.err;
  EXPECT_NE(busiest.err.find("site 2: from 52.96"), std::string::npos) << busiest.err;
  // A subject heard at the second site only is mapped there.
  const Outcome guest =
      Coverage(dir, log + " --ap 00:0C:41:4B:8B:3A -o " + ShellQuote(dir.Path("g.tif")));
  ASSERT_EQ(guest.status, 0) << guest.err;
  EXPECT_NE(guest.err.find("mapping site 2"), std::string::npos) << guest.err;
  const Outcome second = Coverage(dir, log + " --site 2 -o " + ShellQuote(dir.Path("b.tif")));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  // Each map is its site's size, in metre cells.
  for (const char* tif : {"a.tif", "b.tif"}) {
    const std::string info = testing::Capture("gdalinfo " + ShellQuote(dir.Path(tif)));
    EXPECT_NE(info.find("Pixel Size = (1.0"), std::string::npos) << tif << info;
  }
  const Outcome beyond = Coverage(dir, log + " --site 3 -o " + ShellQuote(dir.Path("c.tif")));
  EXPECT_EQ(beyond.status, 2);
  EXPECT_NE(beyond.err.find("--site 3"), std::string::npos) << beyond.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("c.tif")));

  // The table stays one inventory over both, and says the logs lie apart.
  int status = -1;
  testing::Capture(std::string(testing::OrvaneProgram()) + " aps -q " + log + " -f csv -o " +
                       ShellQuote(dir.Path("aps.csv")) + " 2>" + ShellQuote(dir.Path("stderr")),
                   &status);
  const std::string err = testing::ReadFile(dir.Path("stderr"));
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("warning: the logs walked 2 sites more than 5 km apart"), std::string::npos)
      << err;
  EXPECT_NE(testing::ReadFile(dir.Path("aps.csv")).find("00:0C:41:4B:8B:3A"), std::string::npos);
}

}  // namespace
}  // namespace orvane
