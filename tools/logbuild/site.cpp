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

double Uniform(std::mt19937_64& random, double lowest, double highest) {
  return std::uniform_real_distribution<double>(lowest, highest)(random);
}

}  // namespace

double PathLoss::Mean(double metres) const {
  return p0 - 10.0 * exponent * std::log10(std::max(1.0, metres));
}

SiteWalk::SiteWalk(uint64_t seed, FixLoss loss) : SiteWalk(seed, WalkPlan{.loss = loss}) {}

SiteWalk::SiteWalk(uint64_t seed, const WalkPlan& plan)
    : walk_(seed), plan_(plan), field_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
  originLatitude_ = walk_.Current().latitude / 3600000.0;
  originLongitude_ = walk_.Current().longitude / 3600000.0;
  auto& random = walk_.Random();
  switch (plan_.shape) {
    case WalkShape::kLanes:
      // An office block or a warehouse floor, walked in corridors or aisles.
      width_ = 60.0 + static_cast<double>(random() % 41);
      depth_ = 40.0 + static_cast<double>(random() % 31);
      spacing_ = 15.0 + static_cast<double>(random() % 11);
      break;
    case WalkShape::kDrive: {
      bearing_ = static_cast<double>(random() % 360);
      const double first = 250.0 + static_cast<double>(random() % 101);
      const double second = 200.0 + static_cast<double>(random() % 101);
      road_ = {Across(0, 0), Across(first, 0), Across(first, second)};
      break;
    }
    case WalkShape::kLine:
      bearing_ = static_cast<double>(random() % 360);
      road_ = {Across(0, 0), Across(200.0 + static_cast<double>(random() % 201), 0)};
      break;
    case WalkShape::kIndoor:
      width_ = 40.0 + static_cast<double>(random() % 41);
      depth_ = 20.0 + static_cast<double>(random() % 21);
      pace_ = 1.1 + static_cast<double>(random() % 31) / 100.0;
      PlanFloor();
      break;
  }
  if (plan_.shape == WalkShape::kIndoor) {
    // No fix indoors, so neither its error nor its losses; the shadowing field is drawn as
    // outdoors.
    if (plan_.field)
      decorrelation_ = Uniform(field_, kField.nearestDecorrelation, kField.farthestDecorrelation);
    here_ = {spots_[lap_[0]].y, spots_[lap_[0]].x};
    NextIndoorLeg();
    return;
  }
  if (plan_.field) {
    decorrelation_ = Uniform(field_, kField.nearestDecorrelation, kField.farthestDecorrelation);
    gpsSigma_ = Uniform(field_, kField.leastGpsError, kField.mostGpsError) / std::numbers::sqrt2;
    gpsMemory_ = Uniform(field_, kField.shortestGpsMemory, kField.longestGpsMemory);
    std::normal_distribution<double> error(0.0, gpsSigma_);
    errorNorth_ = error(field_);
    errorEast_ = error(field_);
    lossCount_ = static_cast<int>(field_() % 3);
    NextFieldLoss();
  }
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

SiteWalk::Point SiteWalk::Across(double along, double across) const {
  // `across` is to the left of the first leg, where a drive turns.
  const double b = bearing_ / kDegreesPerRadian;
  return {along * std::cos(b) + across * std::sin(b), along * std::sin(b) - across * std::cos(b)};
}

void SiteWalk::PlanPass() {
  if (plan_.shape != WalkShape::kLanes) {
    // There along the road, then back the same way.
    if (pass_++ % 2 == 0)
      route_.insert(route_.end(), road_.begin(), road_.end());
    else
      route_.insert(route_.end(), road_.rbegin(), road_.rend());
    return;
  }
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
  if (plan_.walked) Walked(here_, p);
  here_ = p;
}

void SiteWalk::Walked(const Point& from, const Point& to) {
  // Steps of a quarter square: no square the walker crosses is missed.
  const double metres = std::hypot(to.north - from.north, to.east - from.east);
  const auto steps = static_cast<int64_t>(std::ceil(metres / (kTruthSquareMetres / 4)));
  for (int64_t i = 0; i <= steps; ++i) {
    const double t = steps > 0 ? static_cast<double>(i) / static_cast<double>(steps) : 0.0;
    walked_.insert({static_cast<int64_t>(std::floor((from.north + (to.north - from.north) * t) /
                                                    kTruthSquareMetres)),
                    static_cast<int64_t>(
                        std::floor((from.east + (to.east - from.east) * t) / kTruthSquareMetres))});
  }
}

void SiteWalk::NextFieldLoss() {
  // The three ways a receiver loses its fix, in turn: it repeats its last position, it says it
  // has none, or it says nothing at all.
  static constexpr Loss kKinds[] = {Loss::kHold, Loss::kNoPosition, Loss::kSilent};
  lossFrom_ =
      lossUntil_ +
      static_cast<uint64_t>(std::llround(Uniform(field_, kField.shortestGap, kField.longestGap)));
  lossUntil_ =
      lossFrom_ +
      static_cast<uint64_t>(std::llround(Uniform(field_, kField.shortestLoss, kField.longestLoss)));
  lossKind_ = kKinds[lossCount_++ % 3];
}

std::string FloorSpot::Text() const {
  const char* name = kind == Kind::kDoor ? "door " : kind == Kind::kRoom ? "room " : "M";
  return name + std::to_string(value);
}

namespace {

// The corridor loop's centre line runs this far inside the outer walls, between walls a metre
// either side of it; the band of rooms between the outer walls and the corridor is 5 m deep.
constexpr double kCorridor = 6.0;
constexpr double kDoorWidth = 1.0;

// An axis-aligned wall from (x0, y0) to (x1, y1) with a door's gap about each of `doors`
// (positions along it).
void AddWall(std::vector<FloorWall>& walls, double x0, double y0, double x1, double y1,
             std::vector<double> doors) {
  const bool across = y0 == y1;
  const double from = across ? x0 : y0, to = across ? x1 : y1;
  std::sort(doors.begin(), doors.end());
  double start = from;
  auto add = [&](double a, double b) {
    if (b - a < 1e-9) return;
    walls.push_back(across ? FloorWall{a, y0, b, y0} : FloorWall{x0, a, x0, b});
  };
  for (double d : doors) {
    add(start, d - kDoorWidth / 2);
    start = d + kDoorWidth / 2;
  }
  add(start, to);
}

}  // namespace

void SiteWalk::PlanFloor() {
  auto& random = walk_.Random();
  const double w = width_, d = depth_, band = kCorridor - 1.0, core = kCorridor + 1.0;
  // Rooms along the bottom and the top of the floor, 8 to 12 m wide each, and one room on each
  // short side; the core inside the loop is one room. Every room has a door on the corridor,
  // placed where the corridor runs straight.
  struct Room {
    double x0, x1;
    bool top;
    double door;
  };
  std::vector<Room> rooms;
  std::vector<double> partitions[2];
  for (const bool top : {false, true}) {
    double x = 0;
    while (x < w) {
      double next = x + 8.0 + static_cast<double>(random() % 5);
      if (w - next < 8.0) next = w;
      const double door = std::clamp((x + next) / 2, core, w - core);
      rooms.push_back({x, next, top, door});
      if (next < w) partitions[top].push_back(next);
      x = next;
    }
  }
  std::vector<double> doors[2];
  for (const Room& r : rooms) doors[r.top].push_back(r.door);
  AddWall(walls_, 0, 0, w, 0, {});
  AddWall(walls_, w, 0, w, d, {});
  AddWall(walls_, 0, d, w, d, {});
  AddWall(walls_, 0, 0, 0, d, {});
  AddWall(walls_, 0, band, band, band, {});
  AddWall(walls_, band, band, w - band, band, doors[0]);
  AddWall(walls_, w - band, band, w, band, {});
  AddWall(walls_, 0, d - band, band, d - band, {});
  AddWall(walls_, band, d - band, w - band, d - band, doors[1]);
  AddWall(walls_, w - band, d - band, w, d - band, {});
  AddWall(walls_, band, band, band, d - band, {d / 2});
  AddWall(walls_, w - band, band, w - band, d - band, {d / 2});
  for (double x : partitions[0]) AddWall(walls_, x, 0, x, band, {});
  for (double x : partitions[1]) AddWall(walls_, x, d - band, x, d, {});
  AddWall(walls_, core, core, w - core, core, {w / 2});
  AddWall(walls_, w - core, core, w - core, d - core, {});
  AddWall(walls_, core, d - core, w - core, d - core, {});
  AddWall(walls_, core, core, core, d - core, {});
  for (const Room& r : rooms)
    rooms_.push_back(r.top ? FloorWall{r.x0, d - band, r.x1, d} : FloorWall{r.x0, 0, r.x1, band});
  rooms_.push_back({0, band, band, d - band});
  rooms_.push_back({w - band, band, w, d - band});

  // Two to four of the rooms along the long sides are entered.
  std::vector<size_t> order(rooms.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::vector<bool> entered(rooms.size(), false);
  for (size_t i = 0; i < std::min<size_t>(order.size(), 2 + random() % 3); ++i)
    entered[order[i]] = true;

  // The lap, anticlockwise from the bottom left corner: along the bottom, up the right side,
  // back along the top and down the left side.
  auto spot = [&](double x, double y, FloorSpot::Kind kind) {
    spots_.push_back({x, y, static_cast<int>(spots_.size()) + 1, kind});
    lap_.push_back(spots_.size() - 1);
  };
  // A door is pressed in the corridor in front of it, the room straight through the doorway.
  auto visit = [&](const Room& r) {
    spot(r.door, r.top ? d - kCorridor : kCorridor, FloorSpot::Kind::kDoor);
    const size_t door = lap_.back();
    spot(r.door, r.top ? d - band / 2 : band / 2, FloorSpot::Kind::kRoom);
    lap_.push_back(door);  // out through the same door
  };
  spot(kCorridor, kCorridor, FloorSpot::Kind::kCorner);
  for (size_t i = 0; i < rooms.size(); ++i)
    if (!rooms[i].top && entered[i]) visit(rooms[i]);
  spot(w - kCorridor, kCorridor, FloorSpot::Kind::kCorner);
  spot(w - kCorridor, d - kCorridor, FloorSpot::Kind::kCorner);
  for (size_t i = rooms.size(); i-- > 0;)
    if (rooms[i].top && entered[i]) visit(rooms[i]);
  spot(kCorridor, d - kCorridor, FloorSpot::Kind::kCorner);
}

void SiteWalk::NextIndoorLeg() {
  const FloorSpot& from = spots_[lap_[leg_]];
  const FloorSpot& to = spots_[lap_[(leg_ + 1) % lap_.size()]];
  legSecond_ = 0;
  legSeconds_ = static_cast<uint64_t>(
      std::max(1.0, std::round(std::hypot(to.x - from.x, to.y - from.y) / pace_)));
}

GpsFix SiteWalk::NextIndoor() {
  pressed_ = -1;
  double metres = 0, heading = walk_.Current().heading / 10.0;
  if (second_ == 0) {
    pressed_ = static_cast<int>(lap_[0]);
  } else {
    const FloorSpot& from = spots_[lap_[leg_]];
    const FloorSpot& to = spots_[lap_[(leg_ + 1) % lap_.size()]];
    metres = std::hypot(to.x - from.x, to.y - from.y) / static_cast<double>(legSeconds_);
    heading = std::atan2(to.x - from.x, to.y - from.y) * kDegreesPerRadian;
    if (++legSecond_ == legSeconds_) {
      MoveTo({to.y, to.x});
      leg_ = (leg_ + 1) % lap_.size();
      pressed_ = static_cast<int>(lap_[leg_]);
      NextIndoorLeg();
    } else {
      const double t = static_cast<double>(legSecond_) / static_cast<double>(legSeconds_);
      MoveTo({from.y + (to.y - from.y) * t, from.x + (to.x - from.x) * t});
    }
  }
  ++second_;
  // Indoors the receiver sees no satellites: it keeps sending its position message, without a
  // position.
  GpsFix fix = walk_.Step(0, 0, metres, heading);
  fix.status = 0x60;
  fix.latitude = fix.longitude = fix.height = 0;
  fix.speed = 0;
  fix.tracked = static_cast<uint8_t>(std::min<int>(fix.tracked, 2));
  reported_ = true;
  if (plan_.track) {
    plan_.track->push_back({.second = second_ - 1,
                            .hour = fix.hour,
                            .minute = fix.minute,
                            .secondOfMinute = fix.second,
                            .x = here_.east,
                            .y = here_.north,
                            .spot = pressed_});
  }
  return fix;
}

GpsFix SiteWalk::Next() {
  if (plan_.shape == WalkShape::kIndoor) return NextIndoor();
  auto& random = walk_.Random();
  const double metres = plan_.shape == WalkShape::kDrive
                            ? 4.5 + static_cast<double>(random() % 101) / 100.0
                            : 1.2 + static_cast<double>(random() % 60) / 100.0;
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
  Point told = here_;
  if (plan_.field) {
    // A first-order Gauss-Markov error per axis: it wanders, and holds for tens of seconds.
    const double keep = std::exp(-1.0 / gpsMemory_);
    std::normal_distribution<double> step(0.0, gpsSigma_ * std::sqrt(1.0 - keep * keep));
    errorNorth_ = keep * errorNorth_ + step(field_);
    errorEast_ = keep * errorEast_ + step(field_);
    told.north += errorNorth_;
    told.east += errorEast_;
  }
  GpsFix fix = walk_.Step(static_cast<int32_t>(std::llround(Latitude(told.north) * 3600000.0)),
                          static_cast<int32_t>(std::llround(Longitude(told.east) * 3600000.0)),
                          metres, heading);
  Report(fix, second_++);
  return fix;
}

void SiteWalk::Report(GpsFix& fix, uint64_t second) {
  Loss loss = Loss::kNone;
  if (second >= plan_.loss.from && second - plan_.loss.from < plan_.loss.seconds) {
    loss = Loss::kHold;
  } else if (plan_.field && second >= lossFrom_) {
    if (second >= lossUntil_) NextFieldLoss();
    if (second >= lossFrom_) loss = lossKind_;
  }
  reported_ = loss != Loss::kSilent;
  switch (loss) {
    case Loss::kNone:
      heldLatitude_ = fix.latitude;
      heldLongitude_ = fix.longitude;
      break;
    case Loss::kHold:
      fix.status = 0x60;  // Acquiring Satellites, at the last position the receiver knew
      fix.latitude = heldLatitude_;
      fix.longitude = heldLongitude_;
      break;
    case Loss::kNoPosition:
      fix.status = 0x60;  // Acquiring Satellites, with no position at all
      fix.latitude = fix.longitude = fix.height = 0;
      fix.speed = 0;
      fix.tracked = static_cast<uint8_t>(std::min<int>(fix.tracked, 2));
      break;
    case Loss::kSilent:
      break;
  }
}

SiteWalk::Point SiteWalk::MountNearRoad() {
  auto& random = walk_.Random();
  const bool drive = plan_.shape == WalkShape::kDrive;
  const double nearest = drive ? 10.0 : 5.0, farthest = drive ? 150.0 : 80.0;
  double total = 0;
  for (size_t i = 1; i < road_.size(); ++i)
    total += std::hypot(road_[i].north - road_[i - 1].north, road_[i].east - road_[i - 1].east);
  Point at{};
  // Places too near the other leg of a drive's corner are drawn again.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    double along = Uniform(random, 0.0, total);
    size_t leg = 1;
    double length = 0;
    for (; leg < road_.size(); ++leg) {
      length = std::hypot(road_[leg].north - road_[leg - 1].north,
                          road_[leg].east - road_[leg - 1].east);
      if (along <= length || leg + 1 == road_.size()) break;
      along -= length;
    }
    const Point& from = road_[leg - 1];
    const Point& to = road_[leg];
    const double dn = (to.north - from.north) / length, de = (to.east - from.east) / length;
    // A drive's access points stand mostly in the block, on the turn's side, and mostly near
    // the road; a line's on either side, anywhere within reach.
    const double side = drive ? (random() % 5 < 3 ? 1.0 : -1.0) : (random() % 2 ? 1.0 : -1.0);
    const double u = Uniform(random, 0.0, 1.0);
    const double off =
        drive ? nearest + (farthest - nearest) * u * u : nearest + (farthest - nearest) * u;
    // The left of (dn, de) is (de, -dn) in north and east.
    at = {from.north + dn * along + side * off * de, from.east + de * along - side * off * dn};
    double distance = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < road_.size(); ++i) {
      distance =
          std::min(distance, SegmentDistance(road_[i - 1].north, road_[i - 1].east, road_[i].north,
                                             road_[i].east, at.north, at.east));
    }
    if (distance >= nearest - 1e-6 && distance <= farthest + 1e-6) break;
  }
  return at;
}

size_t SiteWalk::Mount(const Mac& bssid) {
  Mounted ap{.bssid = bssid, .at = {}, .closest = std::numeric_limits<double>::infinity()};
  if (plan_.shape == WalkShape::kIndoor) {
    // On the corridor's ceiling, or anywhere in a room.
    auto& random = walk_.Random();
    if (random() % 2 == 0) {
      const double w = width_ - 2 * kCorridor, d = depth_ - 2 * kCorridor;
      double along = Uniform(random, 0.0, 2 * (w + d));
      if (along < w) {
        ap.at = {kCorridor, kCorridor + along};
      } else if ((along -= w) < d) {
        ap.at = {kCorridor + along, width_ - kCorridor};
      } else if ((along -= d) < w) {
        ap.at = {depth_ - kCorridor, width_ - kCorridor - along};
      } else {
        ap.at = {depth_ - kCorridor - (along - w), kCorridor};
      }
    } else {
      const FloorWall& room = rooms_[random() % rooms_.size()];
      ap.at = {Uniform(random, room.y0 + 0.5, room.y1 - 0.5),
               Uniform(random, room.x0 + 0.5, room.x1 - 0.5)};
    }
  } else if (plan_.shape == WalkShape::kLanes) {
    std::uniform_real_distribution<double> north(0.0, depth_), east(0.0, width_);
    ap.at.north = north(walk_.Random());
    ap.at.east = east(walk_.Random());
  } else {
    ap.at = MountNearRoad();
  }
  ap.closest = std::hypot(ap.at.north - here_.north, ap.at.east - here_.east);
  if (plan_.field) {
    ap.p0 = Uniform(field_, kField.lowestP0, kField.highestP0);
    ap.exponent = Uniform(field_, kField.lowestExponent, kField.highestExponent);
    // Wave numbers drawn from the spectrum of an exponential correlation, exp(-r / L), in the
    // plane: its radial distribution inverts in closed form.
    for (Wave& w : ap.waves) {
      const double u = Uniform(field_, 0.0, 1.0);
      const double k = std::sqrt(1.0 / ((1.0 - u) * (1.0 - u)) - 1.0) / decorrelation_;
      const double angle = Uniform(field_, 0.0, 2.0 * std::numbers::pi);
      w = {.north = k * std::cos(angle),
           .east = k * std::sin(angle),
           .phase = Uniform(field_, 0.0, 2.0 * std::numbers::pi)};
    }
  }
  aps_.push_back(ap);
  return aps_.size() - 1;
}

double SiteWalk::DistanceTo(size_t ap) const {
  const Point& at = aps_[ap].at;
  return std::hypot(at.north - here_.north, at.east - here_.east);
}

double SiteWalk::MeanLevel(size_t ap) const {
  if (!plan_.field) return kPathLoss.Mean(DistanceTo(ap));
  const Mounted& m = aps_[ap];
  return PathLoss{.p0 = m.p0,
                  .exponent = m.exponent,
                  .shadowing = kField.shadowing,
                  .sensitivity = kPathLoss.sensitivity}
      .Mean(DistanceTo(ap));
}

double SiteWalk::ShadowingAt(const Mounted& ap, const Point& at) const {
  double sum = 0;
  for (const Wave& w : ap.waves) sum += std::cos(w.north * at.north + w.east * at.east + w.phase);
  return kField.shadowing * std::sqrt(2.0 / kWaves) * sum;
}

std::optional<int> SiteWalk::Hear(size_t ap, int lowest, int highest) {
  double level;
  if (plan_.field) {
    std::normal_distribution<double> fading(0.0, kField.fading);
    level = MeanLevel(ap) + Shadowing(aps_[ap]) + fading(field_);
  } else {
    std::normal_distribution<double> shadowing(0.0, kPathLoss.shadowing);
    level = MeanLevel(ap) + shadowing(walk_.Random());
  }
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
                     .closest = ap.closest,
                     .x = ap.at.east,
                     .y = ap.at.north,
                     .p0 = ap.p0,
                     .exponent = ap.exponent});
  }
  return truth;
}

std::vector<TrueLevel> SiteWalk::TruthLevels() const {
  std::vector<TrueLevel> levels;
  for (const auto& [row, column] : walked_) {
    const Point at{(static_cast<double>(row) + 0.5) * kTruthSquareMetres,
                   (static_cast<double>(column) + 0.5) * kTruthSquareMetres};
    for (const Mounted& ap : aps_) {
      if (!ap.heard) continue;
      const double metres = std::hypot(ap.at.north - at.north, ap.at.east - at.east);
      const double shadowing = plan_.field ? ShadowingAt(ap, at) : 0.0;
      const double level = PathLoss{.p0 = ap.p0,
                                    .exponent = ap.exponent,
                                    .shadowing = kPathLoss.shadowing,
                                    .sensitivity = kPathLoss.sensitivity}
                               .Mean(metres) +
                           shadowing;
      if (level < kPathLoss.sensitivity) continue;
      levels.push_back({.latitude = Latitude(at.north),
                        .longitude = Longitude(at.east),
                        .x = at.east,
                        .y = at.north,
                        .bssid = ap.bssid,
                        .level = level,
                        .shadowing = shadowing});
    }
  }
  return levels;
}

}  // namespace orvane::logbuild
