// The access-point table: one row per access point heard over one or more logs, with where it
// most likely stands.
//
// The table listens to a run's observations (core/observations.h): each sighting is folded into
// its access point's summary as it comes, so memory grows with the number of access points and
// the signal levels each was heard at, never with the length of the logs.
//
// Where an access point stands is estimated from the positions it was heard at, two ways.
//  - The weighted centroid of the positions of its strongest sightings, those within
//    kEstimateWindowDb of the strongest, each weighted by the received power in milliwatts
//    (10^(RSSI/10)), so a sighting 3 dB stronger counts twice as much. It never leaves the
//    walked track, so it is only as near as the walk came.
//  - A path-loss model fitted to the sightings binned by place (survey/ap_fit.h): squares of
//    kPlaceMetres of ground, each with its sightings' count, mean position and the mean and
//    spread of their levels. An access point whose squares pass kMostPlaces has them doubled in
//    size (the sums of four merged), so memory stays bounded however long the walk. The fit is
//    the estimate where the places support it, the centroid elsewhere.
// A sighting without a GPS fix, or without a signal level, counts in everything but positions.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/geodesy.h"
#include "core/observations.h"
#include "survey/ap_fit.h"

namespace orvane::survey {

// Sightings this many dB weaker than an access point's strongest take no part in its centroid.
inline constexpr int kEstimateWindowDb = 10;
// The side of the squares an access point's sightings are binned in for the fit, to begin with:
// about a GPS receiver's own scatter, and a walker's step or two.
inline constexpr double kPlaceMetres = 1.0;
// Levels below this take no part in the fit: no WLAN receiver hears that faintly, so such a
// level is a field's "nothing heard" (-128, the least a signed byte holds).
inline constexpr int kFaintestDbm = -120;
// Beyond this many squares an access point's squares double in size.
inline constexpr size_t kMostPlaces = 4096;

// A date and time, ordered.
struct Stamp {
  ObservedTime time;
  // Seconds since 0000-03-01 by the proleptic Gregorian calendar: for ordering only.
  int64_t Key() const;
};

// One access point's summary over every log fed to the table.
struct AccessPoint {
  MacAddress bssid;
  // Network names heard, the most frequent first (ties: the first heard first); an empty name
  // (a hidden network) is not a name.
  std::vector<std::string> names;
  // Channels heard, the most frequent first (ties: the lowest first); none when no record said.
  std::vector<int> channels;
  bool seenOpen = false;
  bool seenEncrypted = false;
  // The earliest and latest time it was heard, by the GPS's clock where any sighting had a GPS
  // time, else by the receiver's clock; invalid when no sighting had a time.
  ObservedTime first, last;
  int64_t sightings = 0;
  int logs = 0;  // how many of the logs fed heard it

  // The strongest sighting: its level, and where and when it was heard (the first of equals).
  bool hasRssi = false;
  int maxRssi = 0;
  Position maxWhere;
  ObservedTime maxTime;

  // The estimate: valid when a sighting with a level had a position.
  bool estimated = false;
  double latitude = 0.0, longitude = 0.0;
  // How the estimate was made: a path-loss model fitted to the sightings, or, where they
  // cannot support a fit, the weighted centroid.
  enum class Method { kNone, kCentroid, kFit };
  Method method = Method::kNone;
  // Metres: the circle about the estimate that holds the true position with 90 % probability;
  // negative when unknown.
  double radius90 = -1.0;
  // The fitted model (valid with kFit): the level at 1 m (dBm) and the path-loss exponent.
  double levelAt1m = 0.0, exponent = 0.0;
  // Sightings along one straight line cannot tell which side of it the access point stands:
  // the mirror image of the estimate across the line is as likely, and is given here.
  bool sideUnknown = false;
  double otherLatitude = 0.0, otherLongitude = 0.0;
  // The weighted centroid, kept beside the fit: valid with `estimated`.
  double centroidLatitude = 0.0, centroidLongitude = 0.0;
  // The root-mean-square distance, in metres and weighted as the centroid is, of the sightings
  // it used from the centroid: how far they spread around it.
  double uncertainty = 0.0;
  int64_t estimateSightings = 0;  // the sightings the centroid used

  // Who made the radio, from the registry of address blocks; empty when unknown.
  std::string vendor;
  // The physical access point it is a radio of: the radios of one box share the number
  // (1, 2, ...); 0 before the table's access points were grouped.
  int device = 0;
  // Against a baseline survey: "new", "gone", "moved", what else changed; empty without one.
  std::string change;
};

class ApTable final : public Observer {
 public:
  // Starts a log: the sightings fed after this count for a log more of the access points they
  // name. The table forgets the previous log's last fix.
  void BeginLog();

  void Fix(const FixObservation& fix) override;
  void Sighting(const ApSighting& sighting) override;

  size_t size() const { return aps_.size(); }
  // How many squares of ground an access point's sightings are kept in: never more than
  // kMostPlaces, however long the walk.
  size_t Places(const MacAddress& bssid) const {
    const auto it = aps_.find(bssid);
    return it == aps_.end() ? 0 : it->second.places.size();
  }
  // The summaries, by address.
  std::vector<AccessPoint> AccessPoints() const;

 private:
  // Sightings heard at one signal level with a position, as sums of their offsets in metres
  // from the access point's first positioned sighting: all of them weigh the same.
  struct Level {
    int rssi = 0;
    int64_t count = 0;
    double east = 0, north = 0, east2 = 0, north2 = 0;
  };
  // Sightings heard in one square of ground with a level: sums of their offsets (metres) and of
  // their levels (dB) and the levels' squares.
  struct Place {
    int64_t count = 0;
    double east = 0, north = 0, level = 0, level2 = 0;
  };
  struct Accumulator {
    AccessPoint ap;
    std::vector<std::pair<std::string, int64_t>> names;  // in the order first heard
    std::vector<std::pair<int, int64_t>> channels;
    int lastLog = -1;
    bool gpsTimes = false;  // first/last are by the GPS clock
    bool hasOrigin = false;
    LocalPlane plane;                            // about the first placed sighting
    std::vector<Level> levels;                   // by level, strongest first
    std::unordered_map<uint64_t, Place> places;  // by square
    double placeSize = kPlaceMetres;
    // The square the last sighting fell in: a receiver hears an access point many times at one
    // fix.
    struct LastPlace {
      uint64_t key = 0;
      Place* place = nullptr;
      // A copy's squares are its own: it finds its last one anew.
      LastPlace() = default;
      LastPlace(const LastPlace&) {}
      LastPlace& operator=(const LastPlace&) {
        place = nullptr;
        return *this;
      }
    } last;
  };
  static void Bin(Accumulator& a, double east, double north, int rssi);
  // The fit where the places support it, from the centroid's place in the plane.
  static void Estimate(const Accumulator& a, const FitContext& context, AccessPoint& ap);

  std::map<MacAddress, Accumulator> aps_;
  Position where_;
  int log_ = -1;
  // The weakest level heard from any access point: about the receiver's floor.
  int weakest_ = std::numeric_limits<int>::max();
  // The sums of every fix's place in a plane about the first: the middle of what was walked.
  LocalPlane walked_;
  int64_t fixes_ = 0;
  double walkedEast_ = 0, walkedNorth_ = 0;
};

// "2002-08-10 08:09:14"; empty for an invalid time.
std::string FormatTime(const ObservedTime& time);

}  // namespace orvane::survey
