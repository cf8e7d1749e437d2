// The survey pass: the logs of a survey read one after the other, once, each record's
// observations told to every product asked for (the access-point table, a coverage map, the
// cache every other map is made from afterwards, the sites, a database's store of sightings).
// The command line and the window only choose the products, print and draw; neither loops over
// logs itself.
//
// Each product hears every observation of every log and is told where each log begins and
// ends, so a product that works log by log (a transaction per log) is a product like any other.
// Memory is the products' own: each keeps what it needs in a size that does not grow with the
// logs' length.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/address.h"
#include "base/geodesy.h"
#include "core/observations.h"
#include "survey/ap_table.h"
#include "survey/coverage.h"
#include "survey/log_walk.h"
#include "survey/markers.h"

namespace orvane::survey {

// What the pass feeds. Observations come between a log's BeginLog and its EndLog.
class SurveyProduct : public Observer {
 public:
  // Whether the product wants the log: kSkip leaves it out (a log a database holds already),
  // kEnd ends the pass before it (the product cannot go on).
  enum class Start { kRead, kSkip, kEnd };
  virtual Start BeginLog(size_t index, const std::string& path) {
    (void)index;
    (void)path;
    return Start::kRead;
  }
  // The log's outcome once it was walked; false ends the pass.
  virtual bool EndLog(size_t index, const WalkResult& outcome) {
    (void)index;
    (void)outcome;
    return true;
  }
  // Asked as the walk goes: true ends this log's walk as a stop would (the product failed).
  virtual bool Broken() const { return false; }
  // Whether it listens to captured frames and spectrum sweeps: a log has many, and a product
  // of sightings and fixes is not told of them.
  virtual bool HearsFrames() const { return false; }
  virtual bool HearsSweeps() const { return false; }
};

struct PassHooks {
  // Bytes done and total of the log `index` (0-based, in the order given).
  std::function<void(size_t index, int64_t done, int64_t total)> progress;
  const std::atomic<bool>* stop = nullptr;
  // Told each log's outcome as it ends (also a log every product skipped: kDone, nothing
  // read); false ends the pass there. The command line ends at the first failure, the window
  // reads on.
  std::function<bool(size_t index, const WalkResult& outcome, bool skipped)> ended;
  // Positions from marker presses (both or neither): the file, and the scan of these logs.
  const MarkerFile* markerFile = nullptr;
  const MarkerScan* markers = nullptr;
};

struct PassResult {
  std::vector<WalkResult> logs;  // each log walked (or skipped), in order
  bool stopped = false;          // the stop flag ended the pass
};

// The first reading of `logs`. A listed value that occurs more than once in the file takes its
// rows in order within each log: the first press of it the first row, the next the second.
MarkerScan ScanMarkers(const MarkerFile& file, const std::vector<std::string>& logs,
                       const std::atomic<bool>* stop = nullptr);

// Reads `logs` in order into `products`.
PassResult RunSurveyPass(const std::vector<std::string>& logs,
                         const std::vector<SurveyProduct*>& products, const PassHooks& hooks);

// The access-point table as a product of the pass.
class TableProduct final : public SurveyProduct {
 public:
  Start BeginLog(size_t, const std::string&) override {
    table.BeginLog();
    return Start::kRead;
  }
  void Fix(const FixObservation& f) override { table.Fix(f); }
  void Sighting(const ApSighting& s) override { table.Sighting(s); }
  ApTable table;
};

// A coverage map of one choice as a product of the pass.
class MapProduct final : public SurveyProduct {
 public:
  explicit MapProduct(CoverageChoice choice) : collector(std::move(choice)) {}
  Start BeginLog(size_t, const std::string&) override {
    collector.BeginLog();
    return Start::kRead;
  }
  void Fix(const FixObservation& f) override { collector.Fix(f); }
  void Sighting(const ApSighting& s) override { collector.Sighting(s); }
  CoverageCollector collector;
};

// Fixes farther than this from every site found before begin a site of their own: a map
// across two of them would be mostly empty cells too coarse for either.
inline constexpr double kSiteMetres = 5000.0;
// Sites told apart at most; fixes beyond go to the nearest site.
inline constexpr size_t kMostSites = 64;

// One place a survey walked: where its first fix was, and what was heard there.
struct Site {
  double latitude = 0, longitude = 0;  // the first fix's
  int64_t fixes = 0;
  int64_t sightings = 0;  // sightings with a level heard while at the site
};

// Tells the sites of a survey apart: each fix belongs to the first site whose first fix lies
// within kSiteMetres of it, or begins a site.
class SiteFinder final : public SurveyProduct {
 public:
  void Fix(const FixObservation& f) override;
  void Sighting(const ApSighting& s) override;
  const std::vector<Site>& Sites() const { return sites_; }

 private:
  std::vector<Site> sites_;
  std::vector<LocalPlane> planes_;
  long current_ = -1;  // the site of the latest fix; -1 while the fix is lost
};

// The site of a place among `sites`: the first within kSiteMetres, else the nearest (`near`,
// when given, tells which).
size_t SiteOf(const std::vector<Site>& sites, double latitude, double longitude,
              bool* near = nullptr);

// What lies at site `site` of `sites` only: its samples, track and marks. A mark far from
// every site (an access point heard at two, placed between them) is at none.
CoverageSamples AtSite(const CoverageSamples& all, const std::vector<Site>& sites, size_t site);
// The samples (places heard at with a level) at each site, and the site a map of `all` shows
// unless told: the one with the most (the first of equals).
std::vector<int64_t> SamplesBySite(const CoverageSamples& all, const std::vector<Site>& sites);
size_t BusiestSite(const CoverageSamples& all, const std::vector<Site>& sites);

// Squares kept in all by the cache, over every access point, before they double in size.
inline constexpr size_t kMostCacheSquares = size_t{1} << 21;

// What any coverage map of the survey is made from after the pass, without reading a log
// again: per access point its strongest level in each square (kBinMetres on a side to begin
// with), the network names it was heard under, and the walked track once. Past
// kMostCacheSquares squares in all, every access point's squares double in size together, so
// memory stays bounded whatever the survey; the maps are then coarser than the command line's
// of the same logs.
//
// For the metrics of a map (MetricSamples) it keeps more when asked at its start: for a statistic
// other than the strongest, each access point's levels per square as a LevelHistogram (in a
// quarter of the squares: each weighs more), for `rate` the highest rate a frame was received
// at per square, and for `per` the highest packet error rate measured per square.
class CoverageCache final : public SurveyProduct {
 public:
  CoverageCache();
  // A cache keeping what `metrics` need beyond the levels (their statistic, rates, error rates).
  explicit CoverageCache(const MetricChoice& metrics);
  Start BeginLog(size_t, const std::string&) override;
  void Fix(const FixObservation& f) override;
  void Sighting(const ApSighting& s) override;
  void Frame(const CapturedFrame& f) override;
  void Per(const PerObservation& p) override;
  bool HearsFrames() const override { return rates_; }

  // The squares of `choice`'s access points with every metric of `metrics` (those the cache
  // keeps what they need of): each sample is at a square, its level the best server's, and
  // each metric's value is at the sample's index. `channels` gives an access point's channel
  // (its most heard one); one not listed is on no channel. Metrics the logs hold nothing for
  // are left out of the result's `metrics`.
  CoverageSamples MetricSamples(const CoverageChoice& choice, const MetricChoice& metrics,
                                const std::map<MacAddress, int>& channels) const;
  // Whether the logs held anything `metric` is made of (frames with a rate for `rate`, packet
  // error rates for `per`).
  bool Holds(Metric metric) const;

  // The map of `choice` as a CoverageCollector over the same logs gives it, the serving
  // access point of each square on the best server's; no marks.
  CoverageSamples Samples(const CoverageChoice& choice) const;
  // Sightings with a level and a position of `choice`.
  int64_t Counted(const CoverageChoice& choice) const;
  double SquareMetres() const { return binSize_; }
  size_t Squares() const { return squares_; }

 private:
  using Bins = std::unordered_map<uint64_t, int16_t>;
  struct Heard {
    Bins bins;
    std::unordered_map<uint64_t, LevelHistogram> spread;  // with a statistic only
    std::vector<std::string> names;
    int64_t counted = 0;
  };
  // The level of `h` in the square `key` by the cache's statistic.
  int LevelOf(const Heard& h, uint64_t key, int strongest) const;
  void Coarser();
  bool Covers(const CoverageChoice& choice, const MacAddress& bssid, const Heard& h) const;

  // The track is the collector's own: one collector of nothing but fixes.
  CoverageCollector track_;
  double binSize_ = kBinMetres;
  bool hasOrigin_ = false;
  LocalPlane plane_;
  bool hasFix_ = false;
  uint64_t binKey_ = 0;
  std::map<MacAddress, Heard> aps_;
  size_t squares_ = 0;
  Statistic statistic_ = Statistic::kMax;
  size_t mostSquares_ = kMostCacheSquares;
  bool rates_ = false, errorRates_ = false;
  std::unordered_map<uint64_t, uint16_t> rateBins_;  // 100 kbit/s, the highest per square
  std::unordered_map<uint64_t, float> perBins_;      // %, the highest per square
};

}  // namespace orvane::survey
