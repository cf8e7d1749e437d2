// The sample writer's walks of other shapes and in field conditions, read back through the
// readers: every format converts cleanly, a seed always writes the same bytes, the truth file
// carries each access point's true parameters, a drive keeps its access points off the road
// and a line walk's fixes lie on one line unless field conditions scatter them. An indoor walk
// has no fix, records its marker presses as each receiver does, and comes with the markers file,
// the true track and a floor plan picture that agree with the log and with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/geodesy.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "survey/log_walk.h"

namespace orvane {
namespace {

using testing::ShellQuote;
using testing::TempDir;

// Every format, with about 150 s of lanes in a log of that size.
struct Format {
  const char* key;
  int bytes;
};
constexpr Format kFormats[] = {
    {"vt3", 415000}, {"quastrel", 428000}, {"vta", 255000}, {"tovrel", 60000}, {"pernix", 49000},
};

void Synth(const std::string& arguments) {
  const std::string command = std::string(testing::SynthProgram()) + " " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct Fix {
  bool valid;
  double latitude, longitude;
  int second;  // of the day
};

class Fixes final : public Observer {
 public:
  void Fix(const FixObservation& fix) override {
    const ObservedTime& t = fix.time;
    fixes.push_back({fix.where.valid, fix.where.latitude, fix.where.longitude,
                     t.hour * 3600 + t.minute * 60 + t.second});
  }
  std::vector<struct Fix> fixes;
};

std::vector<Fix> ReadFixes(const std::string& log) {
  Fixes observer;
  EXPECT_EQ(survey::WalkLog(log, observer).status, survey::WalkResult::Status::kDone) << log;
  return observer.fixes;
}

struct Truth {
  std::string bssid;
  double latitude, longitude, closest, p0, exponent;
};

std::vector<Truth> ReadTruth(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "BSSID,Latitude,Longitude,Closest (m),Level at 1 m,Exponent");
  std::vector<Truth> truth;
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream row(line);
    Truth t;
    row >> t.bssid >> t.latitude >> t.longitude >> t.closest >> t.p0 >> t.exponent;
    EXPECT_TRUE(row && (row >> std::ws).eof()) << line;
    truth.push_back(t);
  }
  return truth;
}

struct Metres {
  double east, north;
};

// Distance from p to the segment a-b, and on which side of it p lies (positive: left).
double SegmentDistance(const Metres& a, const Metres& b, const Metres& p, double* side) {
  const double de = b.east - a.east, dn = b.north - a.north;
  const double length2 = de * de + dn * dn;
  const double t =
      length2 > 0
          ? std::clamp(((p.east - a.east) * de + (p.north - a.north) * dn) / length2, 0.0, 1.0)
          : 0.0;
  *side = de * (p.north - a.north) - dn * (p.east - a.east);
  return std::hypot(a.east + t * de - p.east, a.north + t * dn - p.north);
}

LocalPlane AtFirstFix(const std::vector<Fix>& fixes) {
  for (const Fix& f : fixes)
    if (f.valid) return LocalPlane::At(f.latitude, f.longitude);
  return {};
}

// The valid fixes as metres in the plane.
std::vector<Metres> Track(const std::vector<Fix>& fixes, const LocalPlane& plane) {
  std::vector<Metres> track;
  for (const Fix& f : fixes)
    if (f.valid) track.push_back({plane.East(f.longitude), plane.North(f.latitude)});
  return track;
}

TEST(SampleWalks, EveryShapeInFieldConditionsIsACleanLogOfEveryFormatAndTheSameForItsSeed) {
  TempDir dir;
  for (const char* shape : {"lanes", "drive", "line"}) {
    for (const Format& format : kFormats) {
      SCOPED_TRACE(std::string(shape) + " " + format.key);
      const std::string log = dir.Path(std::string("walk.") + format.key);
      const std::string again = dir.Path(std::string("again.") + format.key);
      const std::string truthPath = dir.Path("truth.csv");
      const std::string common = std::string(format.key) + " --walk " + shape +
                                 " --field --seed 7 --size " + std::to_string(format.bytes);
      ASSERT_NO_FATAL_FAILURE(
          Synth(common + " -o " + ShellQuote(log) + " --truth " + ShellQuote(truthPath)));
      ASSERT_NO_FATAL_FAILURE(Synth(common + " -o " + ShellQuote(again)));
      EXPECT_EQ(testing::ReadFile(log), testing::ReadFile(again));

      int status = -1;
      const std::string said =
          testing::Capture(std::string(testing::OrvaneProgram()) + " convert " + ShellQuote(log) +
                               " -o " + ShellQuote(dir.Path("walk.txt")) + " 2>&1",
                           &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(said, "") << "no notes";

      // Once the receiver had a fix it loses it at least once: a fix without a position, or
      // seconds without any message.
      const std::vector<Fix> fixes = ReadFixes(log);
      ASSERT_GT(fixes.size(), 100u);
      const auto first =
          std::find_if(fixes.begin(), fixes.end(), [](const Fix& f) { return f.valid; });
      ASSERT_NE(first, fixes.end());
      bool lost = false;
      for (auto f = first + 1; f != fixes.end(); ++f)
        lost = lost || !f->valid || f->second - (f - 1)->second > 3;
      EXPECT_TRUE(lost);

      const std::vector<Truth> truth = ReadTruth(truthPath);
      ASSERT_FALSE(truth.empty());
      double lowest = 0, highest = -100;
      for (const Truth& t : truth) {
        EXPECT_GE(t.p0, -45.0);
        EXPECT_LE(t.p0, -30.0);
        EXPECT_GE(t.exponent, 2.5);
        EXPECT_LE(t.exponent, 3.5);
        lowest = std::min(lowest, t.p0), highest = std::max(highest, t.p0);
      }
      if (truth.size() > 2) {
        EXPECT_GT(highest - lowest, 1.0) << "each access point its own";
      }
    }
  }
}

TEST(SampleWalks, TheTruthOfAWalkWithoutFieldConditionsGivesTheOneModel) {
  TempDir dir;
  for (const char* shape : {"lanes", "drive", "line"}) {
    SCOPED_TRACE(shape);
    const std::string truthPath = dir.Path("truth.csv");
    ASSERT_NO_FATAL_FAILURE(Synth(std::string("tovrel --size 60000 --walk ") + shape + " -o " +
                                  ShellQuote(dir.Path("walk.tlf")) + " --truth " +
                                  ShellQuote(truthPath)));
    const std::vector<Truth> truth = ReadTruth(truthPath);
    ASSERT_FALSE(truth.empty());
    for (const Truth& t : truth) {
      EXPECT_EQ(t.p0, -35.0);
      EXPECT_EQ(t.exponent, 3.0);
    }
  }
}

// Without field conditions the fixes are the true road, so the truth's distances can be checked
// against the log itself.
TEST(SampleWalks, ADrivesAccessPointsStandTenToOneHundredFiftyMetresOffTheRoadOnBothSides) {
  TempDir dir;
  int left = 0, right = 0;
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    const std::string log = dir.Path("drive.vta"), truthPath = dir.Path("truth.csv");
    ASSERT_NO_FATAL_FAILURE(Synth("vta --walk drive --size 400000 --seed " + std::to_string(seed) +
                                  " -o " + ShellQuote(log) + " --truth " + ShellQuote(truthPath)));
    const std::vector<Fix> fixes = ReadFixes(log);
    const LocalPlane plane = AtFirstFix(fixes);
    const std::vector<Metres> road = Track(fixes, plane);
    ASSERT_GT(road.size(), 150u) << "the whole road, there and back";
    std::vector<double> steps;
    for (size_t i = 1; i < road.size(); ++i)
      steps.push_back(
          std::hypot(road[i].east - road[i - 1].east, road[i].north - road[i - 1].north));
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    EXPECT_NEAR(steps[steps.size() / 2], 5.0, 0.6) << "metres a second";

    const std::vector<Truth> truth = ReadTruth(truthPath);
    ASSERT_GE(truth.size(), 6u);
    for (const Truth& t : truth) {
      SCOPED_TRACE(t.bssid);
      const Metres at{plane.East(t.longitude), plane.North(t.latitude)};
      double nearest = std::numeric_limits<double>::infinity(), side = 0;
      for (size_t i = 1; i < road.size(); ++i) {
        double s = 0;
        const double d = SegmentDistance(road[i - 1], road[i], at, &s);
        if (d < nearest) nearest = d, side = s;
      }
      EXPECT_GE(t.closest, 10.0);
      EXPECT_LE(t.closest, 150.0);
      // The fixes cut the corner by at most a second's drive.
      EXPECT_NEAR(nearest, t.closest, 2.0);
      (side > 0 ? left : right) += 1;
    }
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
}

TEST(SampleWalks, ALineWalksFixesAreCollinearAndFieldConditionsScatterThemOverMetres) {
  TempDir dir;
  int left = 0, right = 0;
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    std::vector<Metres> tracks[2];
    std::vector<Truth> truths[2];
    LocalPlane plane;
    // The walk in field conditions second, in the plane of the one without.
    for (const bool field : {false, true}) {
      const std::string log = dir.Path("line.vta"), truthPath = dir.Path("truth.csv");
      ASSERT_NO_FATAL_FAILURE(Synth("vta --walk line --size 600000 --seed " + std::to_string(seed) +
                                    (field ? " --field" : "") + " -o " + ShellQuote(log) +
                                    " --truth " + ShellQuote(truthPath)));
      const std::vector<Fix> fixes = ReadFixes(log);
      if (!field) plane = AtFirstFix(fixes);
      tracks[field] = Track(fixes, plane);
      truths[field] = ReadTruth(truthPath);
    }
    // The line: from the first fix to the one farthest from it.
    const std::vector<Metres>& line = tracks[false];
    ASSERT_GT(line.size(), 200u);
    const Metres start = line.front();
    Metres end = start;
    for (const Metres& p : line) {
      if (std::hypot(p.east - start.east, p.north - start.north) >
          std::hypot(end.east - start.east, end.north - start.north))
        end = p;
    }
    const double length = std::hypot(end.east - start.east, end.north - start.north);
    EXPECT_GE(length, 195.0);
    EXPECT_LE(length, 400.0);
    auto offLine = [&](const Metres& p) {
      return std::fabs((end.east - start.east) * (p.north - start.north) -
                       (end.north - start.north) * (p.east - start.east)) /
             length;
    };
    double widest = 0;
    for (const Metres& p : line) widest = std::max(widest, offLine(p));
    EXPECT_LT(widest, 0.1) << "metres off the line";

    // In field conditions the same walk's fixes wander off it, by metres, not tens of metres.
    std::vector<double> off;
    for (const Metres& p : tracks[true]) off.push_back(offLine(p));
    ASSERT_GT(off.size(), 150u);
    std::sort(off.begin(), off.end());
    EXPECT_GT(off.back(), 1.0);
    EXPECT_LT(off[off.size() / 2], 5.0);

    for (const Truth& t : truths[false]) {
      EXPECT_GE(t.closest, 5.0 - 0.05) << t.bssid;
      EXPECT_LE(t.closest, 80.0 + 0.05) << t.bssid;
      const Metres at{plane.East(t.longitude), plane.North(t.latitude)};
      ((end.east - start.east) * (at.north - start.north) -
                   (end.north - start.north) * (at.east - start.east) >
               0
           ? left
           : right) += 1;
    }
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
}

// Every sighting with a level at a valid fix, in metres around the first fix.
class Levels final : public Observer {
 public:
  void Fix(const FixObservation& fix) override {
    positioned_ = fix.where.valid;
    if (!positioned_) return;
    if (fixes_++ == 0) plane_ = LocalPlane::At(fix.where.latitude, fix.where.longitude);
    here_ = {plane_.East(fix.where.longitude), plane_.North(fix.where.latitude)};
  }
  void Sighting(const ApSighting& s) override {
    if (s.hasRssi && positioned_) heard.push_back({s.bssid.Text(), fixes_, here_, s.rssi});
  }
  const LocalPlane& Plane() const { return plane_; }

  struct Heard {
    std::string bssid;
    int fix;
    Metres where;
    int rssi;
  };
  std::vector<Heard> heard;

 private:
  LocalPlane plane_;
  Metres here_{};
  int fixes_ = 0;
  bool positioned_ = false;
};

double Correlation(const std::vector<std::pair<double, double>>& pairs) {
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (const auto& [x, y] : pairs)
    n += 1, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
  return (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
}

// The level less the access point's true model, for the sightings 15 to 40 m away (where the
// fixes' error moves the distance little and the sensitivity cuts off little). Within one fix the
// walker stands still, so two frames there differ only by their own fading; fixes a few metres
// apart share most of a field's shadowing, fixes 50 m apart none of it. The plain model draws
// all of it afresh for every frame.
TEST(SampleWalks, FieldShadowingHoldsOverMetresAndOnlyTheFadingIsFreshPerFrame) {
  TempDir dir;
  for (const bool field : {false, true}) {
    SCOPED_TRACE(field ? "field" : "plain");
    std::vector<std::pair<double, double>> sameFix, near, far;
    double sum = 0, squares = 0, count = 0;
    for (int seed : {1, 2, 3}) {
      const std::string log = dir.Path("walk.vt3"), truthPath = dir.Path("truth.csv");
      ASSERT_NO_FATAL_FAILURE(Synth("vt3 --size 830000 --seed " + std::to_string(seed) +
                                    (field ? " --field" : "") + " -o " + ShellQuote(log) +
                                    " --truth " + ShellQuote(truthPath)));
      Levels levels;
      ASSERT_EQ(survey::WalkLog(log, levels).status, survey::WalkResult::Status::kDone);
      // Per access point, one residual per frame, and their mean per fix.
      struct PerFix {
        Metres where;
        double sum = 0;
        int n = 0;
        double first = 0, second = 0;
      };
      for (const Truth& t : ReadTruth(truthPath)) {
        const Metres at{levels.Plane().East(t.longitude), levels.Plane().North(t.latitude)};
        std::map<int, PerFix> fixes;
        for (const Levels::Heard& h : levels.heard) {
          if (h.bssid != t.bssid) continue;
          const double d = std::hypot(h.where.east - at.east, h.where.north - at.north);
          if (d < 15 || d > 40) continue;
          const double residual = h.rssi - (t.p0 - 10 * t.exponent * std::log10(d));
          PerFix& f = fixes[h.fix];
          f.where = h.where;
          (f.n == 0 ? f.first : f.second) = residual;
          f.sum += residual, ++f.n;
          sum += residual, squares += residual * residual, ++count;
        }
        double mean = 0;
        for (auto& [fix, f] : fixes) mean += f.sum / f.n / static_cast<double>(fixes.size());
        for (auto i = fixes.begin(); i != fixes.end(); ++i) {
          if (i->second.n >= 2) sameFix.push_back({i->second.first, i->second.second});
          for (auto j = std::next(i); j != fixes.end(); ++j) {
            const double apart = std::hypot(i->second.where.east - j->second.where.east,
                                            i->second.where.north - j->second.where.north);
            const std::pair<double, double> pair{i->second.sum / i->second.n - mean,
                                                 j->second.sum / j->second.n - mean};
            if (apart >= 2 && apart <= 6) near.push_back(pair);
            if (apart >= 50) far.push_back(pair);
          }
        }
      }
    }
    ASSERT_GT(sameFix.size(), 200u);
    ASSERT_GT(near.size(), 200u);
    ASSERT_GT(far.size(), 200u);
    const double sd = std::sqrt(squares / count - (sum / count) * (sum / count));
    const double within = Correlation(sameFix), nearby = Correlation(near),
                 apart = Correlation(far);
    std::printf(
        "%s: residual sd %.1f dB; correlation within a fix %.2f, 2-6 m apart %.2f, 50 m "
        "or more %.2f\n",
        field ? "field" : "plain", sd, within, nearby, apart);
    EXPECT_GT(sd, 3.5);
    EXPECT_LT(sd, 6.0);
    EXPECT_LT(std::fabs(apart), 0.2);
    if (field) {
      // 4 dB of field against 2 dB of fading: about 0.8 within a fix.
      EXPECT_GT(within, 0.6);
      EXPECT_LT(within, 0.95);
      EXPECT_GT(nearby, 0.35);
    } else {
      EXPECT_LT(std::fabs(within), 0.2);
      EXPECT_LT(std::fabs(nearby), 0.2);
    }
  }
}

std::vector<std::vector<std::string>> ReadCsv(const std::string& path, const std::string& titles) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, titles) << path;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> row(1);
    for (char c : line) {
      if (c == ',')
        row.emplace_back();
      else
        row.back().push_back(c);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Trimmed(const std::string& text) {
  const size_t from = text.find_first_not_of(' '), to = text.find_last_not_of(" \r");
  return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

// The truth along the track is the model at each walked square plus, in field conditions, the
// shadowing field there (4 dB, never fresh per frame), and asking for it changes no byte of the
// log.
TEST(SampleWalks, TheTruthLevelsAreEachAccessPointsModelAndItsShadowingAlongTheTrack) {
  TempDir dir;
  const struct {
    const char* options;
    bool plan, field;
  } walks[] = {
      {"", false, false},
      {" --field", false, true},
      {" --walk indoor --field", true, true},
  };
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.options);
    double sum = 0, squares = 0, count = 0;
    for (int seed : {1, 2}) {
      const std::string log = dir.Path("walk.tlf"), plain = dir.Path("plain.tlf"),
                        truthPath = dir.Path("truth.csv"), levelsPath = dir.Path("levels.csv");
      const std::string common =
          std::string("tovrel --size 60000 --seed ") + std::to_string(seed) + walk.options;
      ASSERT_NO_FATAL_FAILURE(Synth(common + " -o " + ShellQuote(log) + " --truth " +
                                    ShellQuote(truthPath) + " --truth-levels " +
                                    ShellQuote(levelsPath)));
      ASSERT_NO_FATAL_FAILURE(Synth(common + " -o " + ShellQuote(plain)));
      EXPECT_EQ(testing::ReadFile(log), testing::ReadFile(plain));

      struct Ap {
        double a, b, p0, exponent;
      };
      std::map<std::string, Ap> aps;
      for (const auto& row : ReadCsv(truthPath, walk.plan ? "BSSID,X (m),Y (m),Closest (m),"
                                                            "Level at 1 m,Exponent"
                                                          : "BSSID,Latitude,Longitude,Closest "
                                                            "(m),Level at 1 m,Exponent")) {
        ASSERT_EQ(row.size(), 6u);
        aps[row[0]] = {std::stod(row[1]), std::stod(row[2]), std::stod(row[4]), std::stod(row[5])};
      }
      const auto rows =
          ReadCsv(levelsPath, walk.plan ? "X (m),Y (m),BSSID,Level (dBm),Shadowing (dB)"
                                        : "Latitude,Longitude,BSSID,Level (dBm),"
                                          "Shadowing (dB)");
      ASSERT_GT(rows.size(), 100u);
      for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        const auto ap = aps.find(row[2]);
        ASSERT_NE(ap, aps.end()) << "only access points the walk heard: " << row[2];
        const double a = std::stod(row[0]), b = std::stod(row[1]);
        const double level = std::stod(row[3]), shadowing = std::stod(row[4]);
        double metres;
        if (walk.plan) {
          metres = std::hypot(a - ap->second.a, b - ap->second.b);
        } else {
          const LocalPlane plane = LocalPlane::At(ap->second.a, ap->second.b);
          metres = std::hypot(plane.East(b), plane.North(a));
        }
        EXPECT_GE(level, -90.0);
        if (metres > 3) {
          const double model =
              ap->second.p0 - 10 * ap->second.exponent * std::log10(metres) + shadowing;
          EXPECT_NEAR(level, model, 0.1) << row[2] << " " << metres << " m";
        }
        sum += shadowing, squares += shadowing * shadowing, ++count;
      }
    }
    const double sd = std::sqrt(squares / count - (sum / count) * (sum / count));
    if (walk.field) {
      EXPECT_GT(sd, 2.5);
      EXPECT_LT(sd, 5.5);
    } else {
      EXPECT_EQ(squares, 0) << "the plain model's shadowing is fresh for every frame";
    }
  }
}

// The marker values a log records, as `orvane convert` writes the marker field, each time it
// becomes another (the receivers that hold a marker in effect repeat it on every record).
std::vector<std::string> Presses(const std::string& log, const char* types) {
  int status = -1;
  const std::string text =
      testing::Capture(std::string(testing::OrvaneProgram()) + " convert " + ShellQuote(log) + " " +
                           types + " --no-titles --eol lf -o -",
                       &status);
  EXPECT_EQ(status, 0) << log;
  std::vector<std::string> presses;
  std::istringstream lines(text);
  std::string line, last = "0";
  while (std::getline(lines, line)) {
    const std::string value = Trimmed(line.substr(line.rfind(',') + 1));
    if (value != last && !value.empty() && value != "0") presses.push_back(value);
    last = value;
  }
  return presses;
}

TEST(SampleWalks, AnIndoorWalkHasNoFixAndEveryFormatRecordsThePressesTheMarkersFileLists) {
  // The field selections that write the marker in effect: a line every second or on every
  // marker record.
  const std::map<std::string, const char*> markerTypes = {
      {"tovrel", "-t 'Other Fields=Marker'"},
      {"pernix", "-t 'Other Fields=Marker'"},
      {"vt3", "-t 'Channel Spectrum=0' -t 'RTC Data=Marker'"},
      {"quastrel", "-t 'Channel Spectrum=0' -t 'RTC Data=Marker'"},
      {"vta", "-t 'Full Spectrum=0' -t 'Channel Spectrum=0' -t 'RTC Data=Marker'"},
  };
  TempDir dir;
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.key);
    const std::string log = dir.Path(std::string("indoor.") + format.key);
    const std::string markers = dir.Path("markers.csv"), track = dir.Path("track.csv"),
                      truthPath = dir.Path("truth.csv");
    ASSERT_NO_FATAL_FAILURE(Synth(std::string(format.key) + " --walk indoor --field --seed 5 " +
                                  "--size " + std::to_string(format.bytes) + " -o " +
                                  ShellQuote(log) + " --markers-out " + ShellQuote(markers) +
                                  " --track-out " + ShellQuote(track) + " --truth " +
                                  ShellQuote(truthPath)));
    int status = -1;
    const std::string said =
        testing::Capture(std::string(testing::OrvaneProgram()) + " convert " + ShellQuote(log) +
                             " -o " + ShellQuote(dir.Path("indoor.txt")) + " 2>&1",
                         &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(said, "") << "no notes";

    const std::vector<Fix> fixes = ReadFixes(log);
    // Position messages without a position tell the survey nothing until a fix comes.
    EXPECT_TRUE(std::none_of(fixes.begin(), fixes.end(), [](const Fix& f) { return f.valid; }));

    // The presses in the log are the markers file's rows, in order, repeats and all; the file
    // may list one more, pressed in a last second the log's size cut off.
    const std::vector<std::vector<std::string>> rows = ReadCsv(markers, "marker,x,y");
    const std::vector<std::string> pressed = Presses(log, markerTypes.at(format.key));
    ASSERT_GE(pressed.size(), 8u);
    ASSERT_GE(rows.size(), pressed.size());
    EXPECT_LE(rows.size() - pressed.size(), 1u);
    std::map<std::string, int> times;
    for (size_t i = 0; i < pressed.size(); ++i) {
      EXPECT_EQ(pressed[i], rows[i][0]) << "press " << i;
      ++times[rows[i][0]];
    }
    EXPECT_TRUE(std::any_of(times.begin(), times.end(), [](const auto& t) { return t.second > 1; }))
        << "a door is pressed on the way in and on the way out";
    if (std::string(format.key) == "vta") {
      EXPECT_EQ(rows[0][0], "M1");
    }

    // Between two presses the walker goes straight at a steady pace, so the place in any second
    // is the presses' places interpolated by the clock; each press at its row's place.
    const std::vector<std::vector<std::string>> seconds =
        ReadCsv(track, "Second,Time,X (m),Y (m),Marker");
    ASSERT_FALSE(seconds.empty());
    std::vector<size_t> at;  // the track's rows with a press
    for (size_t i = 0; i < seconds.size(); ++i) {
      EXPECT_EQ(seconds[i][0], std::to_string(i));
      if (!seconds[i][4].empty()) at.push_back(i);
    }
    ASSERT_EQ(at.size(), rows.size());
    EXPECT_EQ(at.front(), 0u) << "the walk starts with a press";
    for (size_t p = 0; p < at.size(); ++p) {
      EXPECT_EQ(seconds[at[p]][4], rows[p][0]);
      EXPECT_NEAR(std::stod(seconds[at[p]][2]), std::stod(rows[p][1]), 0.01);
      EXPECT_NEAR(std::stod(seconds[at[p]][3]), std::stod(rows[p][2]), 0.01);
      if (p + 1 == at.size()) break;
      const double x0 = std::stod(rows[p][1]), y0 = std::stod(rows[p][2]);
      const double x1 = std::stod(rows[p + 1][1]), y1 = std::stod(rows[p + 1][2]);
      const double legSeconds = static_cast<double>(at[p + 1] - at[p]);
      EXPECT_LT(std::hypot(x1 - x0, y1 - y0) / legSeconds, 1.6) << "metres a second";
      for (size_t i = at[p]; i < at[p + 1]; ++i) {
        const double t = static_cast<double>(i - at[p]) / legSeconds;
        EXPECT_NEAR(std::stod(seconds[i][2]), x0 + (x1 - x0) * t, 0.01) << "second " << i;
        EXPECT_NEAR(std::stod(seconds[i][3]), y0 + (y1 - y0) * t, 0.01) << "second " << i;
      }
    }

    // The access points stand on the floor, in plan metres.
    const std::vector<std::vector<std::string>> truth =
        ReadCsv(truthPath, "BSSID,X (m),Y (m),Closest (m),Level at 1 m,Exponent");
    ASSERT_FALSE(truth.empty());
    double width = 0;
    for (const auto& row : seconds) width = std::max(width, std::stod(row[2]) + 6.0);
    for (const auto& row : truth) {
      EXPECT_GE(std::stod(row[1]), 0.0) << row[0];
      EXPECT_LE(std::stod(row[1]), width) << row[0];
      EXPECT_GE(std::stod(row[2]), 0.0) << row[0];
      EXPECT_LE(std::stod(row[2]), 40.0) << row[0];
    }
  }
}

TEST(SampleWalks, AnIndoorWalksPlanIsTheFloorAtItsStatedScaleAndTheWalkNeverCrossesAWall) {
  if (std::system("command -v gdalinfo gdallocationinfo >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "GDAL's tools are not installed (scripts/install-deps installs them)";
  TempDir dir;
  for (int seed : {2, 9}) {
    SCOPED_TRACE(seed);
    const std::string plan = dir.Path("plan.png"), track = dir.Path("track.csv");
    ASSERT_NO_FATAL_FAILURE(Synth("tovrel --walk indoor --size 60000 --seed " +
                                  std::to_string(seed) + " -o " +
                                  ShellQuote(dir.Path("indoor.tlf")) + " --plan-out " +
                                  ShellQuote(plan) + " --track-out " + ShellQuote(track)));
    // The corridor loop runs 6 m inside the outer walls, and its far corner is pressed.
    const std::vector<std::vector<std::string>> seconds =
        ReadCsv(track, "Second,Time,X (m),Y (m),Marker");
    ASSERT_GT(seconds.size(), 60u);
    double right = 0, top = 0;
    for (const auto& row : seconds) right = std::max(right, std::stod(row[2]));
    for (const auto& row : seconds)
      if (std::stod(row[2]) == right) top = std::max(top, std::stod(row[3]));
    const int width = static_cast<int>(std::lround((right + 6) * 20));
    const int height = static_cast<int>(std::lround((top + 6) * 20));

    int status = -1;
    const std::string info = testing::Capture("gdalinfo " + ShellQuote(plan), &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Driver: PNG/"), std::string::npos) << info;
    EXPECT_NE(info.find("Size is " + std::to_string(width) + ", " + std::to_string(height)),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("20 pixels per metre; plan (0, 0) at the bottom left corner"),
              std::string::npos)
        << info;

    // Every second's place is on the floor's white, and a wall's pixels are dark: the walker
    // goes through doors, never along or across a wall.
    std::ostringstream points;
    for (const auto& row : seconds) {
      points << static_cast<int>(std::stod(row[2]) * 20) << ' '
             << static_cast<int>((top + 6 - std::stod(row[3])) * 20) << '\n';
    }
    points << "0 0\n" << width / 2 << ' ' << height - 1 << '\n';  // the outer walls
    const std::string input = dir.Path("points.txt");
    { std::ofstream(input) << points.str(); }
    const std::string values = testing::Capture(
        "gdallocationinfo -valonly " + ShellQuote(plan) + " < " + ShellQuote(input), &status);
    ASSERT_EQ(status, 0);
    std::istringstream read(values);
    std::vector<int> levels{std::istream_iterator<int>(read), std::istream_iterator<int>()};
    ASSERT_EQ(levels.size(), seconds.size() + 2);
    for (size_t i = 0; i < seconds.size(); ++i) EXPECT_EQ(levels[i], 255) << "second " << i;
    EXPECT_LT(levels[seconds.size()], 128);
    EXPECT_LT(levels[seconds.size() + 1], 128);
  }

  // The files of a floor need a floor.
  EXPECT_NE(std::system((std::string(testing::SynthProgram()) + " tovrel -o " +
                         ShellQuote(dir.Path("lanes.tlf")) + " --plan-out " +
                         ShellQuote(dir.Path("lanes.png")) + " 2>/dev/null")
                            .c_str()),
            0);
}

}  // namespace
}  // namespace orvane
