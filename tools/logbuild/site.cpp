#include "logbuild/site.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvane::logbuild {

namespace {

// The mean Earth radius. The walks of known truth keep their own copy of the figure rather than
// the product's: a test measures the product against them.
constexpr double kEarthRadius = 6371008.8;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
// How near the lanes come to the site's walls.
constexpr double kWallGap = 2.0;

double SegmentDistance(double n0, double e0, double n1, double e1, double n, double e) {
  const double dn = n1 - n0, de = e1 - e0;
  const double length2 = dn * dn + de * de;
  double t = length2 > 0 ? ((n - n0) * dn + (e - e0) * de) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(n0 + t * dn - n, e0 + t * de - e);
}

}  // namespace

double PathLoss::Mean(double metres) const {
  return p0 - 10.0 * exponent * std::log10(std::max(1.0, metres));
}

SiteWalk::SiteWalk(uint64_t seed, FixLoss loss) : walk_(seed), loss_(loss) {
  originLatitude_ = walk_.Current().latitude / 3600000.0;
  originLongitude_ = walk_.Current().longitude / 3600000.0;
  auto& random = walk_.Random();
  // An office block or a warehouse floor, walked in corridors or aisles.
  width_ = 60.0 + static_cast<double>(random() % 41);
  depth_ = 40.0 + static_cast<double>(random() % 31);
  spacing_ = 15.0 + static_cast<double>(random() % 11);
  PlanPass();
  here_ = route_.front();
  route_.pop_front();
  walk_.Place(static_cast<int32_t>(std::llround(Latitude(here_.north) * 3600000.0)),
              static_cast<int32_t>(std::llround(Longitude(here_.east) * 3600000.0)));
}

double SiteWalk::Latitude(double north) const {
  return originLatitude_ + north / kEarthRadius * kDegreesPerRadian;
}

double SiteWalk::Longitude(double east) const {
  const double scale = std::cos(originLatitude_ / kDegreesPerRadian);
  return originLongitude_ + east / (kEarthRadius * scale) * kDegreesPerRadian;
}

void SiteWalk::PlanPass() {
  // The lanes are the site's corridors or aisles: every pass walks the same ones, up the site
  // and then back down.
  std::vector<double> lanes;
  for (double north = spacing_ / 2; north <= depth_ - kWallGap; north += spacing_)
    lanes.push_back(north);
  if (lanes.empty()) lanes.push_back(depth_ / 2);
  if (pass_ % 2) std::reverse(lanes.begin(), lanes.end());
  ++pass_;
  double east = pass_ == 1 ? kWallGap : here_.east;
  for (double north : lanes) {
    const double across = east < width_ / 2 ? width_ - kWallGap : kWallGap;
    route_.push_back({north, east});
    route_.push_back({north, across});
    east = across;
  }
}

void SiteWalk::MoveTo(const Point& p) {
  for (Mounted& ap : aps_) {
    ap.closest = std::min(ap.closest, SegmentDistance(here_.north, here_.east, p.north, p.east,
                                                      ap.at.north, ap.at.east));
  }
  here_ = p;
}

GpsFix SiteWalk::Next() {
  auto& random = walk_.Random();
  const double metres = 1.2 + static_cast<double>(random() % 60) / 100.0;
  double left = metres;
  double heading = walk_.Current().heading / 10.0;
  while (left > 1e-9) {
    if (route_.empty()) PlanPass();
    const Point& target = route_.front();
    const double dn = target.north - here_.north, de = target.east - here_.east;
    const double d = std::hypot(dn, de);
    if (d > 1e-9) heading = std::atan2(de, dn) * kDegreesPerRadian;
    if (d <= left) {
      MoveTo(target);
      route_.pop_front();
      left -= d;
    } else {
      MoveTo({here_.north + dn / d * left, here_.east + de / d * left});
      left = 0;
    }
  }
  GpsFix fix = walk_.Step(static_cast<int32_t>(std::llround(Latitude(here_.north) * 3600000.0)),
                          static_cast<int32_t>(std::llround(Longitude(here_.east) * 3600000.0)),
                          metres, heading);
  const uint64_t second = second_++;
  if (second >= loss_.from && second - loss_.from < loss_.seconds) {
    fix.status = 0x60;  // Acquiring Satellites, at the last position the receiver knew
    fix.latitude = heldLatitude_;
    fix.longitude = heldLongitude_;
  } else {
    heldLatitude_ = fix.latitude;
    heldLongitude_ = fix.longitude;
  }
  return fix;
}

size_t SiteWalk::Mount(const Mac& bssid) {
  std::uniform_real_distribution<double> north(0.0, depth_), east(0.0, width_);
  Mounted ap{.bssid = bssid, .at = {}, .closest = std::numeric_limits<double>::infinity()};
  ap.at.north = north(walk_.Random());
  ap.at.east = east(walk_.Random());
  ap.closest = std::hypot(ap.at.north - here_.north, ap.at.east - here_.east);
  aps_.push_back(ap);
  return aps_.size() - 1;
}

double SiteWalk::DistanceTo(size_t ap) const {
  const Point& at = aps_[ap].at;
  return std::hypot(at.north - here_.north, at.east - here_.east);
}

double SiteWalk::MeanLevel(size_t ap) const {
  return kPathLoss.Mean(DistanceTo(ap));
}

std::optional<int> SiteWalk::Hear(size_t ap, int lowest, int highest) {
  std::normal_distribution<double> shadowing(0.0, kPathLoss.shadowing);
  const double level = MeanLevel(ap) + shadowing(walk_.Random());
  if (level < kPathLoss.sensitivity) return std::nullopt;
  aps_[ap].heard = true;
  return static_cast<int>(
      std::clamp<long>(std::lround(level), static_cast<long>(lowest), static_cast<long>(highest)));
}

std::vector<TrueAccessPoint> SiteWalk::Truth() const {
  std::vector<TrueAccessPoint> truth;
  for (const Mounted& ap : aps_) {
    if (!ap.heard) continue;
    truth.push_back({.bssid = ap.bssid,
                     .latitude = Latitude(ap.at.north),
                     .longitude = Longitude(ap.at.east),
                     .closest = ap.closest});
  }
  return truth;
}

}  // namespace orvane::logbuild
