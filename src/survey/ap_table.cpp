/*
 * Folds position fixes and access-point sightings into a running summary per address, then turns
 * those summaries into estimated places. Fix stores the current position and Sighting uses it for
 * whatever is heard next, so both must be fed in the order they happened, after BeginLog. Sighting
 * keeps sums by signal level and, through Bin, by square of ground. AccessPoints works on copies:
 * it computes the centroid from the level sums, then passes it as the seed to Estimate, which
 * replaces it only when the fit succeeds.
 */
#include "survey/ap_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "survey/ap_fit.h"

namespace orvane::survey {

namespace {

// A square's key: its column and row, each a 32-bit two's complement number.
uint64_t SquareKey(double east, double north, double size) {
  auto index = [size](double metres) {
    // floor, not truncation, keeps the squares on both sides of zero the same size: -0.5 m at size
    // 1 gives -1, not 0. The clamp comes before the cast because converting an out-of-range double
    // to int32_t is undefined.
    const double i = std::clamp(std::floor(metres / size), -2147483648.0, 2147483647.0);
    return static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(i)));
  };
  return index(east) << 32 | index(north);
}

// The key of the square of twice the size that holds a square.
uint64_t Doubled(uint64_t key) {
  // The casts bring back the signs that SquareKey packed away. Square -3 at 1 m covers -3 to -2 m
  // and goes into square -2 at 2 m, which covers -4 to -2 m.
  const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
  const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(key));
  // An arithmetic shift: floor(x / 2) for negatives too.
  return static_cast<uint64_t>(static_cast<uint32_t>(x >> 1)) << 32 | static_cast<uint32_t>(y >> 1);
}

// Days from 0000-03-01 to the date, by the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// `value` is compared as it is and copied only when it is new: a name is heard over and over.
template <class T, class V>
void Count(std::vector<std::pair<T, int64_t>>& counts, const V& value) {
  for (auto& [v, n] : counts) {
    if (v == value) {
      ++n;
      return;
    }
  }
  // New values go at the end, which keeps the first-heard order that the stable sort of names in
  // AccessPoints relies on for ties.
  counts.emplace_back(value, 1);
}

}  // namespace

int64_t Stamp::Key() const {
  return DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
         time.minute * 60 + time.second;
}

void ApTable::BeginLog() {
  ++log_;
  // Without this, sightings before the new log's first fix would be placed where the previous log
  // ended.
  where_ = {};
}

void ApTable::Fix(const FixObservation& fix) {
  // Stored even when invalid, so sightings after a lost fix are not placed at a stale position.
  where_ = fix.where;
  if (!fix.where.valid) return;
  if (fixes_ == 0) walked_ = LocalPlane::At(fix.where.latitude, fix.where.longitude);
  ++fixes_;
  walkedEast_ += walked_.East(fix.where.longitude);
  walkedNorth_ += walked_.North(fix.where.latitude);
}

void ApTable::Sighting(const ApSighting& s) {
  Accumulator& a = aps_[s.bssid];
  AccessPoint& ap = a.ap;
  if (ap.sightings == 0) ap.bssid = s.bssid;
  ++ap.sightings;
  if (a.lastLog != log_) {
    a.lastLog = log_;
    ++ap.logs;
  }
  if (s.hasSsid && !s.ssid.empty()) Count(a.names, s.ssid);
  if (s.channel != 0) Count(a.channels, s.channel);
  if (s.privacy == Privacy::kOpen) ap.seenOpen = true;
  if (s.privacy == Privacy::kEncrypted) ap.seenEncrypted = true;

  // Times by the GPS's clock win over the receiver's: the two need not agree, and a table that
  // mixed them could put "first seen" after "last seen".
  if (s.time.Valid()) {
    const bool gps = s.time.source == ObservedTime::Source::kGps;
    // The first GPS time discards what the receiver's clock had set, and later receiver times are
    // then ignored: 10:05 by the receiver, then 08:00 by GPS, leaves first and last both at 08:00.
    if (gps && !a.gpsTimes) {
      a.gpsTimes = true;
      ap.first = ap.last = s.time;
    } else if (gps == a.gpsTimes || !ap.first.Valid()) {
      const int64_t key = Stamp{s.time}.Key();
      if (!ap.first.Valid() || key < Stamp{ap.first}.Key()) ap.first = s.time;
      if (!ap.last.Valid() || key > Stamp{ap.last}.Key()) ap.last = s.time;
    }
  }

  if (!s.hasRssi) return;
  // Taken even without a fix, so maxWhere may be invalid while the estimate rests on weaker,
  // placed sightings.
  if (!ap.hasRssi || s.rssi > ap.maxRssi) {
    ap.hasRssi = true;
    ap.maxRssi = s.rssi;
    ap.maxWhere = where_;
    ap.maxTime = s.time;
  }
  if (!where_.valid) return;
  // The origin is set once and must not move, since every sum is an offset from it.
  if (!a.hasOrigin) {
    a.hasOrigin = true;
    a.plane = LocalPlane::At(where_.latitude, where_.longitude);
  }
  const double east = a.plane.East(where_.longitude);
  const double north = a.plane.North(where_.latitude);
  // The comparison is reversed because levels run strongest first: with -50, -60 and -70 held, -65
  // finds -70 and is inserted before it.
  auto it = std::lower_bound(a.levels.begin(), a.levels.end(), s.rssi,
                             [](const Level& l, int rssi) { return l.rssi > rssi; });
  if (it == a.levels.end() || it->rssi != s.rssi) it = a.levels.insert(it, Level{.rssi = s.rssi});
  ++it->count;
  it->east += east;
  it->north += north;
  it->east2 += east * east;
  it->north2 += north * north;
  // The lowest a level field holds is a receiver's word for nothing heard, not a level.
  if (s.rssi < kFaintestDbm) return;
  weakest_ = std::min(weakest_, s.rssi);
  Bin(a, east, north, s.rssi);
}

void ApTable::Bin(Accumulator& a, double east, double north, int rssi) {
  const uint64_t key = SquareKey(east, north, a.placeSize);
  // The cached pointer survives insertions, as unordered_map does not move its elements when it
  // rehashes. The null test is needed because key 0 is a real square.
  if (!a.last.place || key != a.last.key) {
    a.last.place = &a.places[key];
    a.last.key = key;
  }
  Place& p = *a.last.place;
  ++p.count;
  p.east += east;
  p.north += north;
  p.level += rssi;
  p.level2 += static_cast<double>(rssi) * rssi;
  if (a.places.size() <= kMostPlaces) return;
  // Sums merge exactly: the coarser squares hold what the finer ones did.
  while (a.places.size() > kMostPlaces / 2) {
    // The size must double along with the keys so that new sightings meet the merged squares: 5.3
    // m is square 5 at 1 m, halved to 2, and also floor(5.3 / 2) = 2.
    a.placeSize *= 2;
    std::unordered_map<uint64_t, Place> coarser;
    coarser.reserve(a.places.size() / 2);
    for (const auto& [k, fine] : a.places) {
      Place& c = coarser[Doubled(k)];
      c.count += fine.count;
      c.east += fine.east;
      c.north += fine.north;
      c.level += fine.level;
      c.level2 += fine.level2;
    }
    a.places.swap(coarser);
  }
  // The pointer refers to a square of the map just replaced.
  a.last.place = nullptr;
}

std::vector<AccessPoint> ApTable::AccessPoints() const {
  std::vector<AccessPoint> out;
  out.reserve(aps_.size());
  for (const auto& [bssid, a] : aps_) {
    AccessPoint ap = a.ap;
    auto names = a.names;
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    for (auto& [name, n] : names) ap.names.push_back(name);
    auto channels = a.channels;
    std::sort(channels.begin(), channels.end(), [](const auto& x, const auto& y) {
      return x.second != y.second ? x.second > y.second : x.first < y.first;
    });
    for (auto& [channel, n] : channels) ap.channels.push_back(channel);

    if (!a.levels.empty()) {
      // The levels are strongest first; the weights are relative to the strongest, which keeps
      // them near 1 whatever the levels.
      const int strongest = a.levels.front().rssi;
      double w = 0, e = 0, n = 0, e2 = 0, n2 = 0;
      int64_t used = 0;
      for (const Level& l : a.levels) {
        if (l.rssi < strongest - kEstimateWindowDb) break;
        // With a strongest level of -50, a sighting at -53 weighs about 0.5 and one at -60 weighs
        // 0.1; -61 ends the loop.
        const double weight = std::pow(10.0, (l.rssi - strongest) / 10.0);
        w += weight * static_cast<double>(l.count);
        e += weight * l.east;
        n += weight * l.north;
        e2 += weight * l.east2;
        n2 += weight * l.north2;
        used += l.count;
      }
      // w is at least 1, as the strongest level weighs 1 and has a sighting.
      const double me = e / w, mn = n / w;
      ap.estimated = true;
      ap.estimateSightings = used;
      ap.method = AccessPoint::Method::kCentroid;
      ap.latitude = ap.centroidLatitude = a.plane.Latitude(mn);
      ap.longitude = ap.centroidLongitude = a.plane.Longitude(me);
      // Mean square less squared mean, per axis: equal sightings at 0 and 10 m east give 50 - 25,
      // so 5 m. Rounding can take the sum just below zero, hence the max.
      ap.uncertainty = std::sqrt(std::max(0.0, e2 / w - me * me + n2 / w - mn * mn));
      ap.radius90 = CentroidRadius90(ap.uncertainty, strongest);
      FitContext context{
          .seedEast = me, .seedNorth = mn, .binMetres = a.placeSize, .floor = weakest_ - 0.5};
      if (fixes_ > 0) {
        const double n = static_cast<double>(fixes_);
        // The walk's mean is relative to the first fix, so it goes through degrees to reach this
        // access point's plane.
        context.middleEast = a.plane.East(walked_.Longitude(walkedEast_ / n));
        context.middleNorth = a.plane.North(walked_.Latitude(walkedNorth_ / n));
      }
      Estimate(a, context, ap);
    }
    out.push_back(std::move(ap));
  }
  return out;
}

void ApTable::Estimate(const Accumulator& a, const FitContext& context, AccessPoint& ap) {
  // In the squares' order, so the same sightings give the same bins and the same fit however
  // the table's buckets fell.
  std::vector<std::pair<uint64_t, const Place*>> squares;
  squares.reserve(a.places.size());
  for (const auto& [key, place] : a.places) squares.emplace_back(key, &place);
  std::sort(squares.begin(), squares.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<PlaceBin> bins;
  bins.reserve(squares.size());
  for (const auto& [key, p] : squares) {
    const double n = static_cast<double>(p->count);
    // Bin counts a sighting in each square it creates, so n is never zero. Levels -60 and -64 give
    // mean -62 and variance 3848 - 3844 = 4.
    const double mean = p->level / n;
    bins.push_back({.east = p->east / n,
                    .north = p->north / n,
                    .count = n,
                    .level = mean,
                    .variance = std::max(0.0, p->level2 / n - mean * mean)});
  }
  const PathLossFit fit = FitPathLoss(bins, context);
  // The centroid's values already in ap stand when there is no fit.
  if (!fit.fitted) return;
  ap.method = AccessPoint::Method::kFit;
  ap.latitude = a.plane.Latitude(fit.north);
  ap.longitude = a.plane.Longitude(fit.east);
  ap.radius90 = fit.radius90;
  ap.levelAt1m = fit.levelAt1m;
  ap.exponent = fit.exponent;
  ap.sideUnknown = fit.sideUnknown;
  if (fit.sideUnknown) {
    ap.otherLatitude = a.plane.Latitude(fit.otherNorth);
    ap.otherLongitude = a.plane.Longitude(fit.otherEast);
  }
}

std::string FormatTime(const ObservedTime& t) {
  if (!t.Valid()) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace orvane::survey
