/*
 * Gathers the strongest levels and the walked track of a survey into hashed squares of ground, and
 * supplies the cell sizes, colours, layout, metric bands and level histograms a map is made with.
 * BeginLog separates logs; within one, a fix selects the current square and the sightings after it
 * raise that square's level until the next fix. Origin, squares and track carry over from log to
 * log, so several logs build one map, and Samples turns them into sorted degrees. When squares or
 * steps pass their bound, the grid doubles in size, and every key held elsewhere must be doubled
 * with it.
 */
#include "survey/coverage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <tuple>

namespace orvane::survey {

namespace {

// The column goes in the high half and the row in the low half. Each passes through uint32_t so
// that a negative row does not spread its sign bits over the column: (-1, 2) becomes
// 0xFFFFFFFF00000002.
uint64_t Pack(int64_t x, int64_t y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(x))) << 32 |
         static_cast<uint32_t>(static_cast<int32_t>(y));
}

}  // namespace

// Rounds down rather than towards zero, so the squares on either side of the origin stay apart:
// with 0.5 m squares, 0.3 m east is column 0 and -0.3 m is column -1.
uint64_t SquareKey(double east, double north, double size) {
  return Pack(static_cast<int64_t>(std::floor(east / size)),
              static_cast<int64_t>(std::floor(north / size)));
}

// `size` must be the size the key was made with, as the key does not carry it. Column -1 of 0.5 m
// squares has its centre at -0.25 m.
void SquareCentre(uint64_t key, double size, double& east, double& north) {
  east = (static_cast<int32_t>(static_cast<uint32_t>(key >> 32)) + 0.5) * size;
  north = (static_cast<int32_t>(static_cast<uint32_t>(key)) + 0.5) * size;
}

uint64_t SquareOf(int32_t column, int32_t row) {
  return Pack(column, row);
}

void SquarePlace(uint64_t key, int32_t& column, int32_t& row) {
  column = static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
  row = static_cast<int32_t>(static_cast<uint32_t>(key));
}

// Gives the key SquareKey would give the same ground at twice the size, since both grids start at
// the origin: column -3 goes to -2, and columns 2 and 3 both go to 1.
uint64_t DoubledSquare(uint64_t key) {
  const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
  const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(key));
  return Pack(x >> 1, y >> 1);  // an arithmetic shift: floor(x / 2) for negatives too
}

CoverageCollector::CoverageCollector(CoverageChoice choice) : choice_(std::move(choice)) {}

// Leaves the origin, the squares and the steps alone, so the next log adds to the same map. Until
// its first valid fix, sightings have no place and are not counted.
void CoverageCollector::BeginLog() {
  hasFix_ = false;
  hasTrackSquare_ = false;
  bin_ = nullptr;
}

uint64_t CoverageCollector::SquareKey(double size) const {
  return survey::SquareKey(east_, north_, size);
}

void CoverageCollector::Fix(const FixObservation& fix) {
  if (!fix.where.valid) {
    // The fix is lost: nothing heard now has a place, and the track does not join across it.
    hasFix_ = false;
    return;
  }
  // The first valid fix of the whole run sets the plane once; moving it later would shift the
  // ground under the keys already kept.
  if (!hasOrigin_) {
    hasOrigin_ = true;
    plane_ = LocalPlane::At(fix.where.latitude, fix.where.longitude);
  }
  const double previousEast = east_, previousNorth = north_;
  const bool joined = hasFix_;
  east_ = plane_.East(fix.where.longitude);
  north_ = plane_.North(fix.where.latitude);
  hasFix_ = true;
  // Within the same square bin_ stays good and saves a lookup. Otherwise it is cleared, and Keep
  // finds or makes the square only if something is heard there.
  if (const uint64_t key = SquareKey(binSize_); key != binKey_ || !bin_) {
    binKey_ = key;
    bin_ = nullptr;
  }
  const uint64_t square = SquareKey(trackSize_);
  // Moves within one square add no step, but east_ and north_ are already updated, so the gap
  // below is measured between consecutive fixes and not from where the square was entered.
  if (hasTrackSquare_ && square == trackSquare_) return;
  const bool near =
      joined && std::hypot(east_ - previousEast, north_ - previousNorth) <= kTrackGapMetres;
  hasTrackSquare_ = true;
  // Holds a real square whenever `near` is true: hasFix_ was then set by an earlier fix of this
  // log, which also set the track square.
  const uint64_t from = trackSquare_;
  trackSquare_ = square;
  if (near) {
    // The smaller key goes first, so a path walked there and back is one step. trackSquare_ is
    // already the new square here, because CoarserTrack doubles it along with the steps.
    steps_.insert({std::min(from, square), std::max(from, square)});
    if (steps_.size() > kMostSteps) CoarserTrack();
  }
}

namespace {

uint64_t Doubled(uint64_t key) {
  return DoubledSquare(key);
}

// Up to four squares fall into one, which keeps their strongest level. The map's elements are
// replaced, so pointers into the old one must be dropped by the caller.
void DoubleBins(std::unordered_map<uint64_t, int16_t>& bins) {
  std::unordered_map<uint64_t, int16_t> coarser;
  coarser.reserve(bins.size() / 2);
  for (const auto& [key, level] : bins) {
    auto [at, made] = coarser.try_emplace(Doubled(key), level);
    if (!made) at->second = std::max(at->second, level);
  }
  bins.swap(coarser);
}

}  // namespace

// Doubles until at most half the bound is used, leaving room before the next coarsening. Steps
// whose two ends fall into one larger square disappear.
void CoverageCollector::CoarserTrack() {
  while (steps_.size() > kMostSteps / 2) {
    trackSize_ *= 2;
    decltype(steps_) coarser;
    for (const auto& [a, b] : steps_) {
      const uint64_t from = Doubled(a), to = Doubled(b);
      if (from != to) coarser.insert({std::min(from, to), std::max(from, to)});
    }
    steps_.swap(coarser);
    trackSquare_ = Doubled(trackSquare_);
  }
}

// The waiting access points are doubled too, because their squares are later merged into bins_ by
// key and must be of the same size. squares_ is counted afresh, since each map shrinks by its own
// amount.
void CoverageCollector::CoarserSquares() {
  binSize_ *= 2;
  DoubleBins(bins_);
  squares_ = bins_.size();
  for (auto& [address, w] : waiting_) {
    DoubleBins(w.bins);
    squares_ += w.bins.size();
  }
  // The current fix has not moved, but its key must match the new size, or the next sighting would
  // land on other ground.
  binKey_ = Doubled(binKey_);
  bin_ = nullptr;
}

// Records a level at the current fix's square; the caller has checked that there is a fix. Only
// bins_ has the bin_ shortcut, which survives insertions because an unordered_map does not move
// its elements when it rehashes.
void CoverageCollector::Keep(Bins& bins, int rssi) {
  const int16_t level = static_cast<int16_t>(std::clamp(rssi, -32768, 32767));
  if (&bins == &bins_) {
    // Many sightings share a fix: the square is looked up once per fix.
    if (!bin_) {
      auto [at, made] = bins_.try_emplace(binKey_, level);
      bin_ = &at->second;
      if (made) {
        if (++squares_ > kMostSquares) CoarserSquares();
        // The new square already holds this level, and CoarserSquares may just have cleared bin_,
        // so going on to the write below could follow a null pointer.
        return;
      }
    }
    *bin_ = std::max(*bin_, level);
    return;
  }
  auto [at, made] = bins.try_emplace(binKey_, level);
  if (!made)
    at->second = std::max(at->second, level);
  else if (++squares_ > kMostSquares)
    CoarserSquares();
}

// For a network, an access point's levels wait under its address until a record carries the chosen
// name, then join bins_; from then on its sightings go there directly.
void CoverageCollector::Sighting(const ApSighting& s) {
  switch (choice_.kind) {
    case CoverageChoice::Kind::kBestServer:
      break;
    case CoverageChoice::Kind::kAccessPoint:
      if (s.bssid != choice_.bssid) return;
      break;
    case CoverageChoice::Kind::kNetwork: {
      // Comes before the level and fix checks, so a record without either still names its access
      // point. An empty name never does, even if the chosen name is empty.
      if (s.hasSsid && s.ssid == choice_.ssid && !s.ssid.empty() &&
          members_.insert(s.bssid).second) {
        // Named at last: what it was heard at before counts.
        if (auto w = waiting_.find(s.bssid.Key()); w != waiting_.end()) {
          // Takes the waiting squares off the total, then adds back only those new to bins_: three
          // waiting squares with one already there change the total by -3 + 2. The total cannot
          // grow, so no bound check is needed.
          squares_ -= w->second.bins.size();
          for (const auto& [key, level] : w->second.bins) {
            auto [at, made] = bins_.try_emplace(key, level);
            if (made)
              ++squares_;
            else
              at->second = std::max(at->second, level);
          }
          counted_ += w->second.counted;
          waiting_.erase(w);
          bin_ = nullptr;
        }
      }
      if (!s.hasRssi || !hasFix_) return;
      if (!members_.count(s.bssid)) {
        // Counted apart, so Counted() leaves these sightings out unless the access point is named
        // later.
        Waiting& w = waiting_[s.bssid.Key()];
        ++w.counted;
        Keep(w.bins, s.rssi);
        return;
      }
      break;
    }
  }
  if (!s.hasRssi || !hasFix_) return;
  Keep(bins_, s.rssi);
  ++counted_;
}

void CoverageCollector::LocalToDegrees(double east, double north, double& longitude,
                                       double& latitude) const {
  longitude = plane_.Longitude(east);
  latitude = plane_.Latitude(north);
}

// Access points still waiting for their name are left out. Centres are taken at the present sizes,
// which may have doubled since the walk began.
CoverageSamples CoverageCollector::Samples() const {
  CoverageSamples out;
  out.samples.reserve(bins_.size());
  for (const auto& [key, level] : bins_) {
    CoverageSample s;
    double east, north;
    SquareCentre(key, binSize_, east, north);
    LocalToDegrees(east, north, s.longitude, s.latitude);
    s.rssi = level;
    out.samples.push_back(s);
  }
  // The order of a hash table is no order: the same logs give the same map, and the same bytes.
  std::sort(out.samples.begin(), out.samples.end(), [](const auto& a, const auto& b) {
    // North to south, then west to east. Latitude is computed from the northing alone, so squares
    // of one row compare equal exactly.
    return a.latitude != b.latitude ? a.latitude > b.latitude : a.longitude < b.longitude;
  });
  out.track.reserve(steps_.size());
  // A step runs from its smaller key to its larger, which need not be the way it was walked.
  for (const auto& [from, to] : steps_) {
    TrackStep step;
    double east, north;
    SquareCentre(from, trackSize_, east, north);
    LocalToDegrees(east, north, step.fromLongitude, step.fromLatitude);
    SquareCentre(to, trackSize_, east, north);
    LocalToDegrees(east, north, step.toLongitude, step.toLatitude);
    out.track.push_back(step);
  }
  std::sort(out.track.begin(), out.track.end(), [](const TrackStep& a, const TrackStep& b) {
    return std::tie(a.fromLatitude, a.fromLongitude, a.toLatitude, a.toLongitude) <
           std::tie(b.fromLatitude, b.fromLongitude, b.toLatitude, b.toLongitude);
  });
  return out;
}

// For 2000 m, wanted is 3.9 and the power 1, so the cell is 5 m; for 10000 m, 19.5 and 10 give 20
// m. The negated test also sends NaN to 1 m, and the small tolerance keeps a rounding error from
// pushing an exact step up to the next.
double DefaultCellMetres(double extent) {
  const double wanted = extent / 512.0;
  if (!(wanted > 1.0)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(wanted)));
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= wanted * (1 - 1e-9)) return step * power;
  return 10.0 * power;
}

double DefaultRadiusMetres(double cell) {
  return std::max(10.0, 3.0 * cell);
}

std::array<uint8_t, 3> LevelColour(double dbm) {
  static constexpr std::array<std::array<double, 3>, 3> kStops = {{
      {215, 40, 35},   // kWorstDbm: red
      {250, 215, 50},  // half way: yellow
      {35, 165, 70},   // kBestDbm: green
  }};
  // Scales the level to 0..2, one unit per pair of stops: -90 gives 0, -65 gives 1 and -40 gives
  // 2. NaN is made 0 first, since clamp would let it through, and so comes out red.
  double t = (dbm - kWorstDbm) / static_cast<double>(kBestDbm - kWorstDbm);
  t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0) * 2;
  // Stops at 1 so that from + 1 stays inside the table; at the strong end f is then 1, which gives
  // the last stop itself.
  const size_t from = t >= 1 ? 1 : 0;
  const double f = t - static_cast<double>(from);
  std::array<uint8_t, 3> rgb{};
  for (size_t c = 0; c < 3; ++c)
    rgb[c] = static_cast<uint8_t>(
        std::lround(kStops[from][c] + (kStops[from + 1][c] - kStops[from][c]) * f));
  return rgb;
}

// Uses barHeight - 1 so that the weakest level falls on the bar's last row: with the top at 52 and
// a height of 250, -40 dBm is row 52 and -90 dBm row 301.
int QuickLookLayout::BarRow(double dbm) const {
  const double t =
      std::clamp((kBestDbm - dbm) / static_cast<double>(kBestDbm - kWorstDbm), 0.0, 1.0);
  return barTop + static_cast<int>(std::lround(t * (barHeight - 1)));
}

QuickLookLayout QuickLookLayoutOf(const CoverageGrid& grid) {
  QuickLookLayout l;
  // The 1 keeps an empty grid from dividing by zero. A 400 x 100 grid gets a scale of 2 and a map
  // of 800 x 200 pixels; the sides below are at least one pixel, so a very thin grid still shows.
  const int longer = std::max({grid.width, grid.height, 1});
  const double scale = static_cast<double>(QuickLookLayout::kMapPixels) / longer;
  l.mapWidth = std::max(1, static_cast<int>(std::lround(grid.width * scale)));
  l.mapHeight = std::max(1, static_cast<int>(std::lround(grid.height * scale)));
  l.mapLeft = QuickLookLayout::kMargin;
  l.mapTop = QuickLookLayout::kMargin;
  l.width = l.mapLeft + l.mapWidth + QuickLookLayout::kMargin + QuickLookLayout::kLegendWidth;
  l.height = QuickLookLayout::kMargin * 2 + std::max(l.mapHeight, QuickLookLayout::kLegendHeight);
  l.barLeft = l.mapLeft + l.mapWidth + QuickLookLayout::kMargin + 16;
  l.barTop = QuickLookLayout::kMargin + 40;
  l.barWidth = 28;
  l.barHeight = 250;
  l.swatchTop = l.barTop + l.barHeight + 30;
  return l;
}

}  // namespace orvane::survey

namespace orvane::survey {

namespace {

struct MetricRow {
  Metric metric;
  std::string_view name;
};
// Serves both directions of the name lookup and the list in ParseMetrics' error, so a new metric
// needs a row here as well as a case in BandOf.
constexpr MetricRow kMetrics[] = {
    {Metric::kBest, "best"},   {Metric::kSecond, "second"},   {Metric::kThird, "third"},
    {Metric::kCount, "count"}, {Metric::kChannel, "channel"}, {Metric::kOverlap, "overlap"},
    {Metric::kSir, "sir"},     {Metric::kRate, "rate"},       {Metric::kPer, "per"},
};

}  // namespace

std::string_view MetricName(Metric metric) {
  for (const MetricRow& row : kMetrics)
    if (row.metric == metric) return row.name;
  return "?";
}

std::optional<Metric> MetricNamed(std::string_view name) {
  for (const MetricRow& row : kMetrics)
    if (row.name == name) return row.metric;
  return std::nullopt;
}

// Spaces around a name are dropped, and case matters. On failure `out` still holds the names read
// before the bad one.
bool ParseMetrics(std::string_view text, std::vector<Metric>& out, std::string& error) {
  out.clear();
  size_t from = 0;
  // The <= lets an empty last name be seen: "best," comes round again with from = 5, equal to the
  // size, and fails, as does an empty text. After the last name, from is size + 1 and the loop
  // ends.
  while (from <= text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    std::string_view name = text.substr(from, comma - from);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const std::optional<Metric> metric = MetricNamed(name);
    if (!metric) {
      std::string known;
      for (const MetricRow& row : kMetrics)
        known += (known.empty() ? "" : ", ") + std::string(row.name);
      error = name.empty() ? "an empty metric name" : "'" + std::string(name) + "' is not a metric";
      error += " (the metrics are: " + known + ")";
      return false;
    }
    // Asked twice, mapped once: a second band of the same values says nothing new.
    if (std::find(out.begin(), out.end(), *metric) == out.end()) out.push_back(*metric);
    from = comma + 1;
  }
  return true;
}

std::string_view StatisticName(Statistic statistic) {
  switch (statistic) {
    case Statistic::kMax:
      return "max";
    case Statistic::kMedian:
      return "median";
    case Statistic::kP10:
      return "p10";
  }
  return "?";
}

// Tries each listed value against StatisticName, so a new statistic must be added to this list
// too.
std::optional<Statistic> StatisticNamed(std::string_view name) {
  for (Statistic s : {Statistic::kMax, Statistic::kMedian, Statistic::kP10})
    if (StatisticName(s) == name) return s;
  return std::nullopt;
}

// With a threshold of -75 and the median, count is described as "count (access points at or above
// -75 dBm, each access point's median)". Channel, rate and per do not mention the statistic.
GridBand BandOf(Metric metric, const MetricChoice& choice) {
  GridBand band;
  band.metric = std::string(MetricName(metric));
  // Which of an access point's sightings in a square its level is, when not the strongest.
  const std::string of =
      choice.statistic == Statistic::kMax
          ? ""
          : std::string(", each access point's ") +
                (choice.statistic == Statistic::kMedian ? "median" : "10th percentile");
  switch (metric) {
    case Metric::kBest:
      band.description = "best (strongest level" + of + ", dBm)";
      band.unit = "dBm";
      break;
    case Metric::kSecond:
      band.description = "second (second strongest level" + of + ", dBm)";
      band.unit = "dBm";
      break;
    case Metric::kThird:
      band.description = "third (third strongest level" + of + ", dBm)";
      band.unit = "dBm";
      break;
    case Metric::kCount:
      band.description = "count (access points at or above " + std::to_string(choice.threshold) +
                         " dBm" + of + ")";
      band.unit = "access points";
      band.categorical = true;
      break;
    case Metric::kChannel:
      band.description = "channel (best server's channel)";
      band.unit = "channel";
      band.categorical = true;
      break;
    case Metric::kOverlap:
      band.description = "overlap (access points on the best server's channel at or above " +
                         std::to_string(kOverlapDbm) + " dBm" + of + ")";
      band.unit = "access points";
      band.categorical = true;
      break;
    case Metric::kSir:
      band.description =
          "sir (dB, best server over the strongest other access point on its channel" + of + "; " +
          std::to_string(static_cast<int>(kNoCoChannelSir)) + ": no co-channel access point heard)";
      band.unit = "dB";
      break;
    case Metric::kRate:
      band.description = "rate (highest data rate received, Mbit/s)";
      band.unit = "Mbit/s";
      break;
    case Metric::kPer:
      band.description = "per (packet error rate, %)";
      band.unit = "%";
      break;
  }
  return band;
}

// -75 dBm goes to bin (-75 + 110) / 2 = 17, which covers -76 and -75. Levels off either end go
// into the end bins.
void LevelHistogram::Add(int dbm) {
  const int bin = std::clamp((dbm - kHistogramLowDbm) / kHistogramStepDb, 0, kHistogramBins - 1);
  // Makes room before the increment, which would otherwise wrap to 0. Halving rounds up, so a bin
  // with a single sighting is not lost, and 255 becomes 128.
  if (counts[static_cast<size_t>(bin)] == 255) {
    // Halved together, the shares stay what they were: a square stood in for an hour costs no
    // more than one walked through.
    for (uint8_t& c : counts) c = static_cast<uint8_t>((c + 1) / 2);
  }
  ++counts[static_cast<size_t>(bin)];
}

void LevelHistogram::Merge(const LevelHistogram& other) {
  int most = 0;
  for (size_t i = 0; i < counts.size(); ++i) most = std::max(most, counts[i] + other.counts[i]);
  // All bins are halved together or none, to keep their proportions. The largest possible sum,
  // 510, becomes 255 and still fits; rounding up keeps a lone sighting at 1.
  const int halve = most > 255 ? 2 : 1;
  for (size_t i = 0; i < counts.size(); ++i)
    counts[i] = static_cast<uint8_t>((counts[i] + other.counts[i] + halve - 1) / halve);
}

int LevelHistogram::Quantile(double share, int strongest) const {
  int total = 0;
  for (uint8_t c : counts) total += c;
  if (total == 0) return strongest;
  // The k-th weakest of n, k = ceil(share * n): the median of an even count is the lower one.
  const int k = std::max(1, static_cast<int>(std::ceil(share * total - 1e-9)));
  // Walks up from the weakest bin until k sightings are passed: for four sightings the median has
  // k = 2, and for ten the tenth percentile has k = 1.
  int seen = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    seen += counts[i];
    if (seen >= k) {
      // A bin's weaker edge: never more than the sightings' own, at most a step below.
      const int weaker = kHistogramLowDbm + static_cast<int>(i) * kHistogramStepDb;
      // The limit matters for levels below the histogram: sightings no stronger than -115 dBm sit
      // in bin 0, whose edge of -110 would be too strong.
      return std::min(weaker, strongest);
    }
  }
  // Reached only when `share` is above 1 and k exceeds the number of sightings.
  return strongest;
}

}  // namespace orvane::survey
