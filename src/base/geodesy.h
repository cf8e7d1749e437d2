// The little geodesy the survey products need: WGS 84 positions near one another, worked in a
// flat plane of metres east and north of an origin. Over a site (a few kilometres) the plane's
// error is far below the receivers' GPS error.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

// The mean earth radius (IUGG), in metres; the database's queries use the same figure.
inline constexpr double kEarthRadius = 6371008.8;
inline constexpr double kMetresPerDegree = kEarthRadius * std::numbers::pi / 180.0;

// Metres in a degree of longitude at a latitude. At a pole a degree east is no distance at all; a
// metre keeps sums and divisions finite there.
inline double MetresPerDegreeEast(double latitude) {
  return std::max(1.0, kMetresPerDegree * std::cos(latitude * std::numbers::pi / 180.0));
}

// A flat plane of metres around an origin.
struct LocalPlane {
  double originLatitude = 0;
  double originLongitude = 0;
  double metresPerDegreeEast = kMetresPerDegree;

  static LocalPlane At(double latitude, double longitude) {
    return {latitude, longitude, MetresPerDegreeEast(latitude)};
  }
  double East(double longitude) const {
    return (longitude - originLongitude) * metresPerDegreeEast;
  }
  double North(double latitude) const { return (latitude - originLatitude) * kMetresPerDegree; }
  double Latitude(double north) const { return originLatitude + north / kMetresPerDegree; }
  double Longitude(double east) const { return originLongitude + east / metresPerDegreeEast; }
};

// A floor plan's metres (x to the right, y up) where positions are degrees: x and y carried as
// degrees of longitude and latitude about (0, 0), a degree being kMetresPerDegree metres both
// ways there (to within a part in 10^8 over a building). Every product then works in plan
// metres as it does outdoors, and an output in plan metres turns them back.
struct PlanMetres {
  static double ToDegrees(double metres) { return metres / kMetresPerDegree; }
  static double ToMetres(double degrees) { return degrees * kMetresPerDegree; }
};

}  // namespace orvane
