// The site a sample walk surveys: a building-sized area walked in lanes, access points standing
// at fixed places in it, and the one signal model every sample log draws their levels from.
//
// The levels follow log-distance path loss with log-normal shadowing:
//   RSSI = P0 - 10 n log10(d / 1 m) + X,   X ~ Normal(0, sigma),
// drawn afresh for every frame or report, with d the distance from the walker to the access
// point (at least 1 m). A level drawn below the receiver's sensitivity is not heard; one heard
// is what the receiver stores: whole dBm, within the range its field holds. The walk's GPS fixes
// are where the walker truly is, so the levels' shadowing is the only error an estimate of an
// access point's place has to overcome.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"

namespace orvane::logbuild {

struct PathLoss {
  double p0;           // dBm at 1 m
  double exponent;     // n: 2 in free space, 3 through an office's walls and furniture
  double shadowing;    // dB, the standard deviation of X
  double sensitivity;  // dBm: nothing weaker is heard

  // The level without shadowing at `metres`.
  double Mean(double metres) const;
};

// The model of every sample log, 2.4 and 5 GHz alike.
inline constexpr PathLoss kPathLoss{
    .p0 = -35.0,
    .exponent = 3.0,
    .shadowing = 4.0,
    .sensitivity = -90.0,
};

// Where an access point truly stands, and how near the walk came to it.
struct TrueAccessPoint {
  Mac bssid{};
  double latitude = 0, longitude = 0;  // WGS 84, decimal degrees
  double closest = 0;                  // metres
};

// A stretch of the walk during which the receiver has lost the sky: its messages say "Acquiring
// Satellites" and repeat the last position it had, as receivers do, while the walker goes on.
struct FixLoss {
  uint64_t from = 0;     // the walk's second it starts at
  uint64_t seconds = 0;  // 0: the walk never loses its fix
};

// A surveyor walking a site in lanes: east and west along lanes (corridors, aisles) `spacing`
// metres apart across the site's whole width, up the site on one pass and back down the same
// lanes on the next, again and again for as long as the log runs. About 1.5 m a second, one fix a
// second, deterministic for a seed; the site's size and lane spacing are drawn from the seed.
class SiteWalk {
 public:
  explicit SiteWalk(uint64_t seed, FixLoss loss = {});

  GpsFix Next();
  const GpsFix& Current() const { return walk_.Current(); }
  std::mt19937_64& Random() { return walk_.Random(); }

  // Mounts an access point at a place drawn at random in the site; returns its number.
  size_t Mount(const Mac& bssid);
  double DistanceTo(size_t ap) const;
  // The level without shadowing at the walker's place, for spectra.
  double MeanLevel(size_t ap) const;
  // One frame or report from the access point, as a receiver whose field holds whole dBm from
  // `lowest` to `highest` stores it; none when the level drawn is below the sensitivity. A
  // level heard counts the access point as heard.
  std::optional<int> Hear(size_t ap, int lowest = -128, int highest = 127);

  // The access points heard so far, in the order mounted.
  std::vector<TrueAccessPoint> Truth() const;

  double width() const { return width_; }
  double depth() const { return depth_; }
  double spacing() const { return spacing_; }

 private:
  struct Point {
    double north, east;  // metres from the site's south-west corner
  };
  struct Mounted {
    Mac bssid;
    Point at;
    double closest;
    bool heard = false;
  };
  void PlanPass();
  void MoveTo(const Point& p);
  double Latitude(double north) const;
  double Longitude(double east) const;

  SurveyWalk walk_;
  FixLoss loss_;
  uint64_t second_ = 0;       // seconds walked
  int32_t heldLatitude_ = 0;  // the position a lost fix repeats, milliarcseconds
  int32_t heldLongitude_ = 0;
  double originLatitude_, originLongitude_;  // the south-west corner, degrees
  double width_, depth_, spacing_;           // metres
  int pass_ = 0;
  std::deque<Point> route_;  // the corners still to reach
  Point here_{};
  std::vector<Mounted> aps_;
};

}  // namespace orvane::logbuild
