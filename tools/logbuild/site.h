// The site a sample walk surveys, the walk through it, access points standing at fixed places in
// it, and the one signal model every sample log draws their levels from.
//
// The levels follow log-distance path loss with log-normal shadowing:
//   RSSI = P0 - 10 n log10(d / 1 m) + X,   X ~ Normal(0, sigma),
// drawn afresh for every frame or report, with d the distance from the walker to the access
// point (at least 1 m). A level drawn below the receiver's sensitivity is not heard; one heard
// is what the receiver stores: whole dBm, within the range its field holds. The walk's GPS fixes
// are where the walker truly is, so the levels' shadowing is the only error an estimate of an
// access point's place has to overcome.
//
// A walk in field conditions (WalkPlan::field) is as hard as a real one: each access point has
// its own P0 and n, its shadowing is a field over the ground that holds over metres (a wall
// stays where it is), only a fading of its own is fresh per frame, the fixes wander off the
// walker's path by a few metres for tens of seconds at a time, and now and then the receiver
// loses its fix. The true places and parameters stay what they are.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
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

// What field conditions add to the model; every range is drawn from uniformly.
struct FieldModel {
  double lowestP0, highestP0;                          // dBm, each access point's own
  double lowestExponent, highestExponent;              // each access point's own
  double shadowing;                                    // dB, the field's standard deviation
  double nearestDecorrelation, farthestDecorrelation;  // metres, one per walk: the field's
                                                       // correlation falls to 1/e over it
  double fading;                       // dB, the standard deviation of a frame's own draw
  double leastGpsError, mostGpsError;  // metres, the fixes' root-mean-square error, per walk
  double shortestGpsMemory, longestGpsMemory;  // seconds, the error's time constant, per walk
  double shortestLoss, longestLoss;            // seconds a lost fix lasts
  double shortestGap, longestGap;              // seconds between two losses
};

inline constexpr FieldModel kField{
    .lowestP0 = -45.0,
    .highestP0 = -30.0,
    .lowestExponent = 2.5,
    .highestExponent = 3.5,
    .shadowing = 4.0,
    .nearestDecorrelation = 10.0,
    .farthestDecorrelation = 20.0,
    .fading = 2.0,
    .leastGpsError = 1.0,
    .mostGpsError = 3.0,
    .shortestGpsMemory = 20.0,
    .longestGpsMemory = 60.0,
    .shortestLoss = 6.0,
    .longestLoss = 24.0,
    .shortestGap = 45.0,
    .longestGap = 120.0,
};

// Where an access point truly stands, how near the walk came to it, and its true parameters.
struct TrueAccessPoint {
  Mac bssid{};
  double latitude = 0, longitude = 0;  // WGS 84, decimal degrees
  double closest = 0;                  // metres
  double x = 0, y = 0;                 // metres east and north of the walk's origin: an indoor
                                       // walk's floor plan, x to the right and y up
  double p0 = kPathLoss.p0;            // dBm at 1 m
  double exponent = kPathLoss.exponent;
};

// An access point's level at a square of the walked track as the world makes it: the path loss
// and, in field conditions, the shadowing field there. Only what is fresh for every frame (the
// plain model's shadowing, the field's fading) is left out: that is the receiver's luck, not
// the place's level.
struct TrueLevel {
  double latitude = 0, longitude = 0;  // the square's centre, WGS 84
  double x = 0, y = 0;                 // the same in metres east and north of the walk's origin
  Mac bssid{};
  double level = 0;      // dBm
  double shadowing = 0;  // dB, the field's part of `level`
};

// A stretch of the walk during which the receiver has lost the sky: its messages say "Acquiring
// Satellites" and repeat the last position it had, as receivers do, while the walker goes on.
struct FixLoss {
  uint64_t from = 0;     // the walk's second it starts at
  uint64_t seconds = 0;  // 0: the walk never loses its fix
};

enum class WalkShape {
  // A surveyor walking a building in lanes: east and west along lanes (corridors, aisles)
  // `spacing` metres apart across the site's whole width, up the site on one pass and back
  // down the same lanes on the next. About 1.5 m a second; the site's size and lane spacing
  // are drawn from the seed.
  kLanes,
  // A car driving past a block: along the street on one side of it, a turn, along the street
  // on the next side, about 5 m a second, and back the same way. The access points stand 10 to
  // 150 m off the road, in the block and across the streets.
  kDrive,
  // A single straight walk of 200 to 400 m, and back along it, with access points on both
  // sides 5 to 80 m off it: nothing tells which side one stands on.
  kLine,
  // An office floor 40 to 80 m by 20 to 40 m, with no GPS fix anywhere: a corridor loop inside
  // a band of rooms, a few of them entered through their doors. The surveyor presses the marker
  // key at every corner of the loop, in the corridor before a door on the way in and out, and
  // in each room entered (2.5 m through its door), and goes straight from one press to the next
  // at a steady pace without stopping: each leg takes whole seconds (the pace, 1.1 to 1.4 m a
  // second for the walk, rounded to fit), so every press falls on a second's record. Every lap
  // presses the same spots, which keep the numbers they were given on the first.
  kIndoor,
};

// A spot the surveyor presses the marker key at on an indoor walk, in plan metres.
struct FloorSpot {
  enum class Kind { kCorner, kDoor, kRoom };
  double x, y;
  int value;  // the number pressed: 1, 2, 3... in the order first reached
  Kind kind;
  // The text a receiver that records marker texts is given for it: "M1", "door 2", "room 3".
  std::string Text() const;
};

// A wall of an indoor floor in plan metres; doors are gaps between two walls.
struct FloorWall {
  double x0, y0, x1, y1;
};

// The walker's true place in one second of an indoor walk.
struct TrackPoint {
  uint64_t second;  // of the walk, from 0
  uint8_t hour, minute, secondOfMinute;
  double x, y;    // plan metres
  int spot = -1;  // the spot pressed this second (its index in Spots()), or -1
};

struct WalkPlan {
  WalkShape shape = WalkShape::kLanes;
  bool field = false;
  FixLoss loss;  // one loss at a given time, field conditions or not
  // When set, receives the walker's true place every second of an indoor walk.
  std::vector<TrackPoint>* track = nullptr;
  // Keep the squares the walker passes through, for TruthLevels().
  bool walked = false;
};

// The side of the squares TruthLevels() gives, in metres.
inline constexpr double kTruthSquareMetres = 1.0;

// A walk through a site, one fix a second, deterministic for a seed and a plan.
class SiteWalk {
 public:
  explicit SiteWalk(uint64_t seed, FixLoss loss = {});
  SiteWalk(uint64_t seed, const WalkPlan& plan);

  GpsFix Next();
  // Whether the receiver sent a position message in the second Next() walked: in a walk in
  // field conditions some losses of the fix are seconds without any.
  bool Reported() const { return reported_; }
  const GpsFix& Current() const { return walk_.Current(); }
  std::mt19937_64& Random() { return walk_.Random(); }

  // Mounts an access point at a place drawn at random for the walk's shape; returns its number.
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
  // With WalkPlan::walked: the level of each access point heard so far at each square the
  // walker has passed through, where it reaches the sensitivity; squares in order of north
  // then east, access points in the order mounted.
  std::vector<TrueLevel> TruthLevels() const;

  // An indoor walk's floor: the spots pressed and the walls. The spot pressed in the second
  // Next() walked, or -1.
  const std::vector<FloorSpot>& Spots() const { return spots_; }
  const std::vector<FloorWall>& Walls() const { return walls_; }
  int Pressed() const { return pressed_; }

  double width() const { return width_; }
  double depth() const { return depth_; }
  double spacing() const { return spacing_; }

 private:
  struct Point {
    double north, east;  // metres from the walk's origin
  };
  // One cosine of an access point's shadowing field: a spectral sum of many of them is a
  // Gaussian field, deterministic, and costs no memory along the walk.
  struct Wave {
    double north, east;  // radians per metre
    double phase;
  };
  static constexpr size_t kWaves = 64;
  struct Mounted {
    Mac bssid;
    Point at;
    double closest;
    bool heard = false;
    double p0 = kPathLoss.p0;
    double exponent = kPathLoss.exponent;
    std::array<Wave, kWaves> waves{};
  };
  enum class Loss { kNone, kHold, kNoPosition, kSilent };

  void PlanPass();
  void MoveTo(const Point& p);
  double Latitude(double north) const;
  double Longitude(double east) const;
  Point Across(double along, double across) const;
  Point MountNearRoad();
  double Shadowing(const Mounted& ap) const { return ShadowingAt(ap, here_); }
  double ShadowingAt(const Mounted& ap, const Point& at) const;
  void Walked(const Point& from, const Point& to);
  void NextFieldLoss();
  void Report(GpsFix& fix, uint64_t second);
  void PlanFloor();
  void NextIndoorLeg();
  GpsFix NextIndoor();

  SurveyWalk walk_;
  WalkPlan plan_;
  std::mt19937_64 field_;     // every draw field conditions add, apart from the walk's
  uint64_t second_ = 0;       // seconds walked
  int32_t heldLatitude_ = 0;  // the position a lost fix repeats, milliarcseconds
  int32_t heldLongitude_ = 0;
  bool reported_ = true;
  double originLatitude_, originLongitude_;     // degrees
  double width_ = 0, depth_ = 0, spacing_ = 0;  // the lanes' site, metres
  double bearing_ = 0;                          // degrees: the first leg of a drive or line
  std::vector<Point> road_;                     // the corners of a drive's or line's road
  int pass_ = 0;
  std::deque<Point> route_;  // the corners still to reach
  Point here_{};
  std::vector<Mounted> aps_;
  std::set<std::pair<int64_t, int64_t>> walked_;  // WalkPlan::walked: (north, east) squares
  // Field conditions.
  double decorrelation_ = 0;               // metres
  double gpsSigma_ = 0, gpsMemory_ = 1;    // metres per axis, seconds
  double errorNorth_ = 0, errorEast_ = 0;  // metres, the fix's error now
  uint64_t lossFrom_ = 0, lossUntil_ = 0;  // the field's next or current loss, seconds
  Loss lossKind_ = Loss::kNone;
  int lossCount_ = 0;
  // Indoor walks.
  std::vector<FloorSpot> spots_;
  std::vector<FloorWall> walls_;
  std::vector<FloorWall> rooms_;  // the rooms' extents, (x0, y0) to (x1, y1)
  std::vector<size_t> lap_;       // the spots of one lap, in the order pressed
  size_t leg_ = 0;                // the lap's spot the walker left last
  uint64_t legSecond_ = 0, legSeconds_ = 1;
  double pace_ = 1.2;  // metres a second
  int pressed_ = -1;
};

}  // namespace orvane::logbuild
