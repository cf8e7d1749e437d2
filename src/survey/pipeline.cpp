/*
 * Runs survey logs through WalkLog and gathers positions and levels into sites and squares.
 * RunSurveyPass reads a log once for all products that want it, through a Fan when several do, and
 * through a MarkerPlacer when it is given the result of ScanMarkers, which must run before it.
 * SiteFinder groups the fixes into sites, and AtSite, SamplesBySite and BusiestSite divide
 * finished samples by the same distance rule. CoverageCache keeps values on a square grid while
 * the logs run, so that Samples and MetricSamples can answer one choice after another without
 * reading the logs again.
 */
#include "survey/pipeline.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <string_view>
#include <tuple>

namespace orvane::survey {

namespace {

// Tells every observation to the products reading the log that listen to its kind.
class Fan final : public Observer {
 public:
  // The listeners for frames and sweeps are picked once here, not asked at each record. The list
  // itself is held by reference and must outlive the Fan.
  explicit Fan(const std::vector<SurveyProduct*>& to) : to_(to) {
    for (SurveyProduct* p : to) {
      if (p->HearsFrames()) frames_.push_back(p);
      if (p->HearsSweeps()) sweeps_.push_back(p);
    }
  }
  void Fix(const FixObservation& f) override {
    for (SurveyProduct* p : to_) p->Fix(f);
  }
  void Sighting(const ApSighting& s) override {
    for (SurveyProduct* p : to_) p->Sighting(s);
  }
  void Frame(const CapturedFrame& f) override {
    for (SurveyProduct* p : frames_) p->Frame(f);
  }
  void Sweep(const SpectrumSweep& s) override {
    for (SurveyProduct* p : sweeps_) p->Sweep(s);
  }
  void Marker(const MarkerObservation& m) override {
    for (SurveyProduct* p : to_) p->Marker(m);
  }
  void Per(const PerObservation& m) override {
    for (SurveyProduct* p : to_) p->Per(m);
  }

 private:
  const std::vector<SurveyProduct*>& to_;
  std::vector<SurveyProduct*> frames_, sweeps_;
};

bool Within(const LocalPlane& plane, double latitude, double longitude) {
  const double east = plane.East(longitude), north = plane.North(latitude);
  // Comparing squares saves the root. A point at exactly kSiteMetres is inside, as it is in the
  // loops that use hypot.
  return east * east + north * north <= kSiteMetres * kSiteMetres;
}

bool Asked(const std::atomic<bool>* stop) {
  return stop && stop->load(std::memory_order_relaxed);
}

// Tells the events of one log: a marker that becomes another value.
class EventCollector final : public Observer {
 public:
  EventCollector(const std::map<std::string, std::vector<size_t>, std::less<>>& rows,
                 std::vector<bool>& recorded, LogMarkers& out)
      : rows_(rows), recorded_(recorded), out_(out) {}
  void Fix(const FixObservation& f) override {
    // This count must advance for the same calls as MarkerPlacer's, or presses would be matched to
    // the wrong observations. A new kind of observation has to be counted in both or in neither.
    ++ordinal_;
    if (f.where.valid) ++out_.fixes;
  }
  void Sighting(const ApSighting&) override { ++ordinal_; }
  void Frame(const CapturedFrame&) override { ++ordinal_; }
  void Sweep(const SpectrumSweep&) override { ++ordinal_; }
  void Marker(const MarkerObservation& m) override {
    ++ordinal_;
    const std::string_view value = MarkerValue(m.value);
    // A value repeated while it is in effect is not a new press. inEffect_ tells an empty first
    // value from no value heard yet.
    if (inEffect_ && value == current_) return;
    inEffect_ = true;
    current_.assign(value);
    size_t row = MarkerEvent::kNoRow;
    if (auto it = rows_.find(value); it != rows_.end()) {
      // A marker listed on rows 0 and 4 takes row 0 at its first press, row 4 at its second, and
      // at a third becomes a break. The count is per log, because each log has its own collector.
      size_t& used = used_[it->first];
      // One press marks all rows of the value as recorded, so a marker listed twice but pressed
      // once is not reported as missing.
      for (size_t r : it->second) recorded_[r] = true;
      if (used < it->second.size()) row = it->second[used++];
    }
    // Breaks in a row are one break: the log's marker noise costs no memory.
    if (row == MarkerEvent::kNoRow &&
        (out_.events.empty() || out_.events.back().row == MarkerEvent::kNoRow))
      return;
    out_.events.push_back({.row = row, .ordinal = ordinal_, .clock = m.clock});
  }

 private:
  const std::map<std::string, std::vector<size_t>, std::less<>>& rows_;
  std::vector<bool>& recorded_;
  LogMarkers& out_;
  std::map<std::string, size_t, std::less<>> used_;
  std::string current_;
  bool inEffect_ = false;
  int64_t ordinal_ = 0;
};

}  // namespace

PassResult RunSurveyPass(const std::vector<std::string>& logs,
                         const std::vector<SurveyProduct*>& products, const PassHooks& hooks) {
  PassResult result;
  std::vector<SurveyProduct*> reading;
  for (size_t i = 0; i < logs.size(); ++i) {
    if (Asked(hooks.stop)) {
      result.stopped = true;
      break;
    }
    reading.clear();
    bool end = false;
    // Every product is asked even after one answers kEnd. The pass then ends before this log, with
    // no EndLog for it and no entry in the result.
    for (SurveyProduct* p : products) {
      switch (p->BeginLog(i, logs[i])) {
        case SurveyProduct::Start::kRead:
          reading.push_back(p);
          break;
        case SurveyProduct::Start::kSkip:
          break;
        case SurveyProduct::Start::kEnd:
          end = true;
          break;
      }
    }
    if (end) break;
    // With no products at all the log is still walked, for its outcome alone; it counts as skipped
    // only when there are products and none of them reads it.
    const bool skipped = reading.empty() && !products.empty();
    WalkResult outcome;
    if (!skipped) {
      // A product that broke ends the walk as a stop would; the product tells it apart.
      std::atomic<bool> halt = Asked(hooks.stop);
      // Told after every record, passed on in steps of a thousandth: a gauge shows no finer,
      // and the front ends' words cost more than a record.
      int64_t next = 0;
      auto progress = [&](int64_t done, int64_t total) {
        // WalkLog watches halt, not the caller's flag, so a stop asked for during the walk takes
        // effect by being copied here after a record.
        if (Asked(hooks.stop)) halt = true;
        if (done < next && done < total) return;
        // For a log of 50,000 bytes the step is 50: after a report at 1,200 the next comes at
        // 1,250 or later. Below 1,000 bytes the share rounds to zero, so the step is at least 1.
        // The last report, where done reaches total, gets through in any case.
        next = done + std::max<int64_t>(1, total / 1000);
        if (hooks.progress) hooks.progress(i, done, total);
        if (std::any_of(reading.begin(), reading.end(), [](auto* p) { return p->Broken(); }))
          halt = true;
      };
      try {
        // One product hears the log directly: the table alone costs no relay.
        Fan fan(reading);
        // A lone product is called for frames and sweeps too, whatever its HearsFrames and
        // HearsSweeps answer, because only Fan sorts by them.
        Observer& to = reading.size() == 1 ? *reading.front() : static_cast<Observer&>(fan);
        // A scan that ended early has fewer entries than there are logs; a log beyond them is read
        // without placing.
        if (hooks.markers && hooks.markerFile && i < hooks.markers->logs.size()) {
          MarkerPlacer placer(*hooks.markerFile, hooks.markers->logs[i], to);
          outcome = WalkLog(logs[i], placer, progress, &halt);
        } else {
          outcome = WalkLog(logs[i], to, progress, &halt);
        }
      } catch (const std::bad_alloc&) {
        // The counts of the broken walk are dropped and the log is reported as unreadable. The
        // products still get their EndLog below, and they decide whether the pass goes on.
        outcome = WalkResult{};
        outcome.status = WalkResult::Status::kCannotRead;
        outcome.reason = "out of memory";
      }
    }
    // A skipped log adds a default outcome, so that result.logs keeps the same index as logs.
    result.logs.push_back(outcome);
    bool go = true;
    // EndLog stands before go in the condition: the other way round, the products after the first
    // refusal would not be told that the log ended.
    for (SurveyProduct* p : reading) go = p->EndLog(i, outcome) && go;
    if (hooks.ended && !hooks.ended(i, outcome, skipped)) go = false;
    // A product that broke also ends the walk as kStopped, so the caller's own flag decides
    // whether the pass counts as stopped.
    if (outcome.status == WalkResult::Status::kStopped && Asked(hooks.stop)) {
      result.stopped = true;
      break;
    }
    if (!go) break;
  }
  return result;
}

MarkerScan ScanMarkers(const MarkerFile& file, const std::vector<std::string>& logs,
                       const std::atomic<bool>* stop) {
  MarkerScan scan;
  std::map<std::string, std::vector<size_t>, std::less<>> rows;
  // Rows of equal value are kept in file order, the order in which EventCollector hands them out
  // to repeated presses.
  for (size_t r = 0; r < file.rows.size(); ++r) rows[file.rows[r].value].push_back(r);
  std::vector<bool> recorded(file.rows.size(), false);
  bool pressed = false;
  int64_t fixes = 0;
  for (const std::string& log : logs) {
    LogMarkers& out = scan.logs.emplace_back();
    EventCollector collector(rows, recorded, out);
    const WalkResult walked = WalkLog(log, collector, {}, stop);
    if (walked.status == WalkResult::Status::kStopped) {
      scan.stopped = true;
      return scan;
    }
    // The survey's pass tells the log's fault in its own words.
    if (walked.status != WalkResult::Status::kDone) return scan;
    fixes += out.fixes;
    pressed = pressed || std::any_of(out.events.begin(), out.events.end(),
                                     [](const MarkerEvent& e) { return e.row != e.kNoRow; });
  }
  // Judged over all logs together: a marker may be pressed in just one of them. The first missing
  // row in file order gives the message.
  for (size_t r = 0; r < file.rows.size(); ++r) {
    if (!recorded[r]) {
      scan.problem = "line " + std::to_string(file.rows[r].line) + ": marker \"" +
                     file.rows[r].value + "\" is recorded in no log";
      return scan;
    }
  }
  // A file with no rows has nothing missing in the loop above and ends here.
  if (!pressed) {
    scan.problem = "no log records a marker the file lists";
  } else if (fixes > 0 && !file.geographic) {
    scan.problem =
        "the logs have GPS fixes but the markers have no latitude and longitude: a survey "
        "cannot be partly on the globe and partly in plan metres";
  }
  return scan;
}

void SiteFinder::Fix(const FixObservation& f) {
  if (!f.where.valid) {
    // Without a site, the sightings up to the next valid fix are not counted.
    current_ = -1;
    return;
  }
  const double lat = f.where.latitude, lon = f.where.longitude;
  // A fix at the first site, the common case, costs a comparison of squares.
  if (!sites_.empty() && Within(planes_[0], lat, lon)) {
    current_ = 0;
    ++sites_[0].fixes;
    return;
  }
  // The size of the list stands for no site found yet. The first site in reach wins, even if a
  // later one is nearer, which is also how SiteOf chooses. A new site is centred on the fix that
  // opened it and stays there.
  size_t at = sites_.size();
  double nearest = INFINITY;
  size_t nearestAt = 0;
  for (size_t k = 0; k < sites_.size(); ++k) {
    const double d = std::hypot(planes_[k].East(lon), planes_[k].North(lat));
    if (d <= kSiteMetres) {
      at = k;
      break;
    }
    if (d < nearest) {
      nearest = d;
      nearestAt = k;
    }
  }
  if (at == sites_.size()) {
    if (sites_.size() < kMostSites) {
      sites_.push_back({.latitude = lat, .longitude = lon});
      planes_.push_back(LocalPlane::At(lat, lon));
    } else {
      // With the list full, a fix far from all sites is given to the nearest, so the number of
      // sites stays bounded on a long journey.
      at = nearestAt;
    }
  }
  current_ = static_cast<long>(at);
  ++sites_[at].fixes;
}

void SiteFinder::Sighting(const ApSighting& s) {
  if (current_ >= 0 && s.hasRssi) ++sites_[static_cast<size_t>(current_)].sightings;
}

size_t SiteOf(const std::vector<Site>& sites, double latitude, double longitude, bool* near) {
  // A point in reach of no site still gets the nearest one, with near set to false. An empty list
  // gives 0, which is then no valid index.
  if (near) *near = true;
  double nearest = INFINITY;
  size_t nearestAt = 0;
  for (size_t k = 0; k < sites.size(); ++k) {
    const LocalPlane plane = LocalPlane::At(sites[k].latitude, sites[k].longitude);
    const double d = std::hypot(plane.East(longitude), plane.North(latitude));
    if (d <= kSiteMetres) return k;
    if (d < nearest) {
      nearest = d;
      nearestAt = k;
    }
  }
  if (near) *near = false;
  return nearestAt;
}

CoverageSamples AtSite(const CoverageSamples& all, const std::vector<Site>& sites, size_t site) {
  // With one site nothing is divided, so points and marks beyond its reach stay in.
  if (sites.size() <= 1) return all;
  CoverageSamples out;
  // The samples keep their index into the metrics' values.
  out.choice = all.choice;
  out.metrics = all.metrics;
  for (const CoverageSample& s : all.samples)
    if (SiteOf(sites, s.latitude, s.longitude) == site) out.samples.push_back(s);
  // A step belongs to the site it starts from, so one that crosses between two sites is not drawn
  // on both.
  for (const TrackStep& t : all.track)
    if (SiteOf(sites, t.fromLatitude, t.fromLongitude) == site) out.track.push_back(t);
  for (const MapMark& m : all.marks) {
    // Samples in reach of no site go to the nearest, but such a mark is left out: it would lie off
    // the map.
    bool near = false;
    if (SiteOf(sites, m.latitude, m.longitude, &near) == site && near) out.marks.push_back(m);
  }
  return out;
}

std::vector<int64_t> SamplesBySite(const CoverageSamples& all, const std::vector<Site>& sites) {
  std::vector<int64_t> counts(sites.size());
  // The same shortcut as in AtSite, so this count agrees with the number of samples that function
  // returns.
  if (sites.size() <= 1) {
    if (!counts.empty()) counts[0] = static_cast<int64_t>(all.samples.size());
    return counts;
  }
  for (const CoverageSample& s : all.samples) ++counts[SiteOf(sites, s.latitude, s.longitude)];
  return counts;
}

size_t BusiestSite(const CoverageSamples& all, const std::vector<Site>& sites) {
  const std::vector<int64_t> counts = SamplesBySite(all, sites);
  // Of equal counts the first wins: 5, 9, 9 gives site 1. With no sites the result is 0.
  return counts.empty()
             ? 0
             : static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

CoverageCache::CoverageCache() : track_(CoverageChoice{}) {}

// Statistics other than the highest keep a histogram beside each level, so they are allowed a
// quarter of the squares. Rates and error rates are gathered only if a metric asks for them; they
// cannot be had later without reading the logs again.
CoverageCache::CoverageCache(const MetricChoice& metrics)
    : track_(CoverageChoice{}),
      statistic_(metrics.statistic),
      mostSquares_(metrics.statistic == Statistic::kMax ? kMostCacheSquares
                                                        : kMostCacheSquares / 4) {
  for (Metric m : metrics.metrics) {
    rates_ = rates_ || m == Metric::kRate;
    errorRates_ = errorRates_ || m == Metric::kPer;
  }
}

// The range test is written as a negation so that a value that is not a number fails it too.
void CoverageCache::Per(const PerObservation& p) {
  // The record holds any 16-bit count of 1/256 percent: one outside 0 to 100 % is a damaged
  // record, and kept as a square's highest it would hide every rate measured there.
  if (!errorRates_ || !hasFix_ || !(p.percent >= 0 && p.percent <= 100)) return;
  const auto percent = static_cast<float>(p.percent);
  // This pattern is shared with Sighting and Frame: a known square keeps the higher value, and a
  // new one is counted in squares_, which covers all the maps together. Past the limit Coarser
  // rebuilds the maps, so the iterator must not be used after that call.
  auto [at, made] = perBins_.try_emplace(binKey_, percent);
  if (!made)
    at->second = std::max(at->second, percent);
  else if (++squares_ > mostSquares_)
    Coarser();
}

SurveyProduct::Start CoverageCache::BeginLog(size_t, const std::string&) {
  track_.BeginLog();
  // Until its own first fix, a new log must not put sightings at the place where the last log
  // ended. The origin and the squares stay, so all logs share one grid.
  hasFix_ = false;
  return Start::kRead;
}

void CoverageCache::Fix(const FixObservation& f) {
  // The track's collector hears fixes only: it keeps no level.
  track_.Fix(f);
  if (!f.where.valid) {
    hasFix_ = false;
    return;
  }
  // The first valid fix of the pass sets the origin for good; moving it later would make the keys
  // already stored mean other places.
  if (!hasOrigin_) {
    hasOrigin_ = true;
    plane_ = LocalPlane::At(f.where.latitude, f.where.longitude);
  }
  // Worked out once per fix and used for what is heard until the next one.
  binKey_ = SquareKey(plane_.East(f.where.longitude), plane_.North(f.where.latitude), binSize_);
  hasFix_ = true;
}

void CoverageCache::Sighting(const ApSighting& s) {
  // Names a map can be asked by; a corrupt log naming an address endlessly keeps a few.
  constexpr size_t kMostNames = 32;
  // The entry and the names are kept even without a level or a fix, because a name heard now may
  // be what selects levels stored at other times.
  Heard& h = aps_[s.bssid];
  if (s.hasSsid && !s.ssid.empty() && h.names.size() < kMostNames &&
      std::find(h.names.begin(), h.names.end(), s.ssid) == h.names.end())
    h.names.emplace_back(s.ssid);
  if (!s.hasRssi || !hasFix_) return;
  ++h.counted;
  // Clamped before narrowing: 40000 would otherwise wrap round to a negative level.
  const int16_t level = static_cast<int16_t>(std::clamp(s.rssi, -32768, 32767));
  // The histogram takes in each reading, while bins holds only the highest. It is not counted in
  // squares_.
  if (statistic_ != Statistic::kMax) h.spread[binKey_].Add(level);
  auto [at, made] = h.bins.try_emplace(binKey_, level);
  if (!made)
    at->second = std::max(at->second, level);
  else if (++squares_ > mostSquares_)
    Coarser();
}

void CoverageCache::Frame(const CapturedFrame& f) {
  if (!rates_ || !hasFix_ || !f.good || f.rate <= 0) return;
  // Kept as the log gives it, capped to fit 16 bits; MetricSamples divides it by ten.
  const uint16_t rate = static_cast<uint16_t>(std::min(f.rate, 65535));
  auto [at, made] = rateBins_.try_emplace(binKey_, rate);
  if (!made)
    at->second = std::max(at->second, rate);
  else if (++squares_ > mostSquares_)
    Coarser();
}

// Doubles the side of the squares, so up to four old ones become one that keeps their highest
// value: levels of -60 and -55 give -55. Detail is lost, but memory stays bounded however far the
// survey goes. If the squares are too scattered to merge, the count can stay over the limit, and
// the next new square calls this again.
void CoverageCache::Coarser() {
  binSize_ *= 2;
  squares_ = 0;
  for (auto& [address, h] : aps_) {
    Bins coarser;
    coarser.reserve(h.bins.size() / 2);
    for (const auto& [key, level] : h.bins) {
      auto [at, made] = coarser.try_emplace(DoubledSquare(key), level);
      if (!made) at->second = std::max(at->second, level);
    }
    h.bins.swap(coarser);
    squares_ += h.bins.size();
    if (!h.spread.empty()) {
      std::unordered_map<uint64_t, LevelHistogram> wider;
      wider.reserve(h.spread.size() / 2);
      for (const auto& [key, histogram] : h.spread) {
        auto [at, made] = wider.try_emplace(DoubledSquare(key), histogram);
        // Merging keeps the readings of the joined squares, so a median is taken over them all and
        // not over medians.
        if (!made) at->second.Merge(histogram);
      }
      h.spread.swap(wider);
    }
  }
  if (!rateBins_.empty()) {
    std::unordered_map<uint64_t, uint16_t> coarser;
    for (const auto& [key, rate] : rateBins_) {
      auto [at, made] = coarser.try_emplace(DoubledSquare(key), rate);
      if (!made) at->second = std::max(at->second, rate);
    }
    rateBins_.swap(coarser);
    squares_ += rateBins_.size();
  }
  if (!perBins_.empty()) {
    std::unordered_map<uint64_t, float> coarser;
    for (const auto& [key, percent] : perBins_) {
      auto [at, made] = coarser.try_emplace(DoubledSquare(key), percent);
      if (!made) at->second = std::max(at->second, percent);
    }
    perBins_.swap(coarser);
    squares_ += perBins_.size();
  }
  // The current key belongs to the old grid; left as it was, what is heard before the next fix
  // would land in the wrong square.
  binKey_ = DoubledSquare(binKey_);
}

bool CoverageCache::Covers(const CoverageChoice& choice, const MacAddress& bssid,
                           const Heard& h) const {
  switch (choice.kind) {
    case CoverageChoice::Kind::kBestServer:
      return true;
    case CoverageChoice::Kind::kAccessPoint:
      return bssid == choice.bssid;
    case CoverageChoice::Kind::kNetwork:
      // Levels are not kept by name, so an address heard under two names gives all its levels to
      // either network.
      return std::find(h.names.begin(), h.names.end(), choice.ssid) != h.names.end();
  }
  return false;
}

// Levels here are the highest heard, whatever statistic_ says; MetricSamples is where it is
// applied. Each square keeps its strongest access point, and its sample is put at the square's
// centre.
CoverageSamples CoverageCache::Samples(const CoverageChoice& choice) const {
  struct Best {
    int16_t level;
    MacAddress server;
  };
  // Addresses in order: of equal levels the lower address serves, whatever the hash's order.
  std::unordered_map<uint64_t, Best> squares;
  for (const auto& [bssid, h] : aps_) {
    if (!Covers(choice, bssid, h)) continue;
    for (const auto& [key, level] : h.bins) {
      auto [at, made] = squares.try_emplace(key, Best{level, bssid});
      if (!made && level > at->second.level) at->second = {level, bssid};
    }
  }
  CoverageSamples out;
  out.samples.reserve(squares.size());
  for (const auto& [key, best] : squares) {
    CoverageSample s;
    double east, north;
    SquareCentre(key, binSize_, east, north);
    s.longitude = plane_.Longitude(east);
    s.latitude = plane_.Latitude(north);
    s.rssi = best.level;
    if (choice.kind == CoverageChoice::Kind::kBestServer) s.server = best.server;
    out.samples.push_back(s);
  }
  // As the collector orders them: the same logs give the same map, and the same bytes.
  std::sort(out.samples.begin(), out.samples.end(), [](const auto& a, const auto& b) {
    return a.latitude != b.latitude ? a.latitude > b.latitude : a.longitude < b.longitude;
  });
  out.track = track_.Samples().track;
  return out;
}

// Counts the sightings that had both a level and a fix, not the squares they fell in.
int64_t CoverageCache::Counted(const CoverageChoice& choice) const {
  int64_t counted = 0;
  for (const auto& [bssid, h] : aps_)
    if (Covers(choice, bssid, h)) counted += h.counted;
  return counted;
}

// The median is the 0.5 quantile, and the remaining statistic the 0.1 quantile. Without a
// histogram for the square the highest level serves.
int CoverageCache::LevelOf(const Heard& h, uint64_t key, int strongest) const {
  if (statistic_ == Statistic::kMax) return strongest;
  const auto it = h.spread.find(key);
  if (it == h.spread.end()) return strongest;
  return it->second.Quantile(statistic_ == Statistic::kMedian ? 0.5 : 0.1, strongest);
}

// Rates and error rates exist only if some were recorded; a metric without them is left out of the
// result, which may so hold fewer metrics than were asked for. The others come from the levels.
bool CoverageCache::Holds(Metric metric) const {
  switch (metric) {
    case Metric::kRate:
      return !rateBins_.empty();
    case Metric::kPer:
      return !perBins_.empty();
    default:
      return true;
  }
}

// Works in three steps: smooths each access point's levels over nearby squares, sorts them so that
// each square's access points stand together, then works out the metrics square by square.
CoverageSamples CoverageCache::MetricSamples(const CoverageChoice& choice,
                                             const MetricChoice& metrics,
                                             const std::map<MacAddress, int>& channels) const {
  struct Heard1 {
    uint64_t key;
    float level;        // the mean of the access point's squares near it
    int16_t strongest;  // the square's own, as a map of levels has it
    uint32_t ap;        // in address order: of equal levels the lower address serves
  };
  std::vector<const MacAddress*> addresses;
  std::vector<int> channelOf;
  std::vector<Heard1> heard;
  // The radius in whole squares: 5 m over squares of 2 m would give 2. Once the squares are larger
  // than the smoothing distance it is 0, and each level stands alone.
  const int reach = static_cast<int>(std::floor(kMetricSmoothingMetres / binSize_));
  std::unordered_map<uint64_t, int16_t> own;
  for (const auto& [bssid, h] : aps_) {
    if (!Covers(choice, bssid, h)) continue;
    const auto ap = static_cast<uint32_t>(addresses.size());
    addresses.push_back(&bssid);
    const auto channel = channels.find(bssid);
    // Zero stands for an unknown channel.
    channelOf.push_back(channel == channels.end() ? 0 : channel->second);
    // The levels are copied out first, so that each mean is made from unsmoothed values and does
    // not depend on the order of the squares.
    own.clear();
    own.reserve(h.bins.size());
    for (const auto& [key, level] : h.bins)
      own.emplace(key, static_cast<int16_t>(LevelOf(h, key, level)));
    for (const auto& [key, level] : own) {
      double sum = 0;
      // The square itself is always found at offset 0, 0, so n is at least 1 at the division.
      // Levels of -50, -56 and -62 give -56; squares where the access point was not heard are left
      // out, not counted as silence.
      int n = 0;
      int32_t column, row;
      SquarePlace(key, column, row);
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
          // Keeps the area round: with a reach of 2, the offset 1, 1 is in (2 against 4) and 2, 1
          // is out (5 against 4).
          if (dx * dx + dy * dy > reach * reach) continue;
          const auto near = own.find(SquareOf(column + dx, row + dy));
          if (near == own.end()) continue;
          sum += near->second;
          ++n;
        }
      heard.push_back({key, static_cast<float>(sum / n), level, ap});
    }
  }
  // Each square's access points together, the strongest first.
  std::sort(heard.begin(), heard.end(), [](const Heard1& a, const Heard1& b) {
    // The two levels are swapped between the sides, which sorts them downwards while keys and
    // addresses go upwards.
    return std::tie(a.key, b.level, a.ap) < std::tie(b.key, a.level, b.ap);
  });
  CoverageSamples out;
  out.choice = metrics;
  for (Metric m : metrics.metrics)
    if (Holds(m)) out.metrics.push_back({.metric = m, .values = {}});
  for (size_t from = 0; from < heard.size();) {
    size_t to = from;
    while (to < heard.size() && heard[to].key == heard[from].key) ++to;
    const Heard1& best = heard[from];
    CoverageSample s;
    double east, north;
    SquareCentre(best.key, binSize_, east, north);
    s.longitude = plane_.Longitude(east);
    s.latitude = plane_.Latitude(north);
    int16_t strongest = best.strongest;
    // The order is by smoothed level, so the strongest own level need not come first. With A at
    // -60 smoothed and -62 of its own, and B at -63 and -50, A is the server but the sample's
    // level is -50.
    for (size_t k = from; k < to; ++k) strongest = std::max(strongest, heard[k].strongest);
    s.rssi = strongest;
    if (choice.kind == CoverageChoice::Kind::kBestServer) s.server = *addresses[best.ap];
    // The sample's place in each metric's values. The sort at the end moves the samples but not
    // the values, so this index is what still joins them.
    s.index = static_cast<uint32_t>(out.samples.size());
    const int channel = channelOf[best.ap];
    for (MetricValues& v : out.metrics) {
      float value = kNoData;
      switch (v.metric) {
        case Metric::kBest:
          value = strongest;
          break;
        case Metric::kSecond:
          // With a single access point in the square the value stays kNoData.
          if (to - from > 1) value = heard[from + 1].level;
          break;
        case Metric::kThird:
          if (to - from > 2) value = heard[from + 2].level;
          break;
        case Metric::kCount:
          value = static_cast<float>(
              std::count_if(heard.begin() + static_cast<std::ptrdiff_t>(from),
                            heard.begin() + static_cast<std::ptrdiff_t>(to),
                            [&](const Heard1& e) { return e.level >= metrics.threshold; }));
          break;
        case Metric::kChannel:
          if (channel > 0) value = static_cast<float>(channel);
          break;
        case Metric::kOverlap:
        case Metric::kSir: {
          // Without a channel nothing is known to share it.
          if (channel <= 0) break;
          // The server itself counts among those sharing if its level reaches kOverlapDbm.
          int sharing = 0;
          float strongestOther = -INFINITY;
          for (size_t k = from; k < to; ++k) {
            if (channelOf[heard[k].ap] != channel) continue;
            if (heard[k].level >= kOverlapDbm) ++sharing;
            // The server, at from, is not its own interferer. With it at -50 and others on its
            // channel at -60 and -80, the ratio is 10 dB. With no other on the channel it is
            // kNoCoChannelSir, which also caps the rest.
            if (k != from) strongestOther = std::max(strongestOther, heard[k].level);
          }
          if (v.metric == Metric::kOverlap)
            value = static_cast<float>(sharing);
          else
            value = std::isinf(strongestOther)
                        ? kNoCoChannelSir
                        : std::min(kNoCoChannelSir, best.level - strongestOther);
          break;
        }
        case Metric::kRate:
          // Rates are kept by square and not by access point, so the choice does not narrow them;
          // the error rates below are the same.
          if (const auto r = rateBins_.find(best.key); r != rateBins_.end())
            value = static_cast<float>(r->second) / 10.0f;
          break;
        case Metric::kPer:
          if (const auto e = perBins_.find(best.key); e != perBins_.end()) value = e->second;
          break;
      }
      // Pushed even when it is kNoData: leaving one out would shift the values of all later
      // squares.
      v.values.push_back(value);
    }
    out.samples.push_back(s);
    from = to;
  }
  // As the collector orders them: the same logs give the same map, and the same bytes.
  std::sort(out.samples.begin(), out.samples.end(), [](const auto& a, const auto& b) {
    return a.latitude != b.latitude ? a.latitude > b.latitude : a.longitude < b.longitude;
  });
  out.track = track_.Samples().track;
  return out;
}

}  // namespace orvane::survey
