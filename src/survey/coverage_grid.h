// Coverage maps on a grid, through GDAL: the sightings' squares projected into the UTM zone of
// the site's centre (or, for a floor plan's samples, taken in the plan's own metres) and
// interpolated onto square cells (GDAL's gridding: inverse distance to the second power from the
// nearest squares within the radius), and the grid written as a GeoTIFF.
#pragma once

#include <memory>
#include <string>

#include "survey/coverage.h"

class OGRSpatialReference;

namespace orvane::survey {

// GDAL's drivers, registered once for the module's grids and plans.
void RegisterGdal();

struct GridChoice {
  double cell = 0;    // metres; 0: DefaultCellMetres of the site's extent
  double radius = 0;  // metres; 0: DefaultRadiusMetres of the cell
};

// Why a grid could not be built: the choice of cell and radius cannot give one over this site,
// or the samples themselves cannot be mapped (positions that do not project).
enum class GridFailure { kNone, kChoice, kData };

// The grid of `in`: its cells cover every sample's surroundings out to the radius, their edges
// on whole multiples of the cell size in the zone's metres. False with `error` (and `failure`,
// when given) when there is nothing to map or the grid would be too large.
bool BuildCoverageGrid(const CoverageSamples& in, const GridChoice& choice, CoverageGrid& grid,
                       std::string& error, GridFailure* failure = nullptr);

// A one-band float32 GeoTIFF, deflate-compressed, with the zone's coordinate system, the
// cells' place and size, and kNoData declared. `path` is where GDAL writes it (the caller
// stages and commits it). False with `error` on any failure.
bool WriteCoverageGeoTiff(const CoverageGrid& grid, const std::string& path, std::string& error);

// The coordinate system of a grid's metres (`CoverageGrid::epsg`): the UTM zone, or for 0 a
// local engineering system in metres, x east and y north, as a floor plan's.
void GridSystem(int epsg, OGRSpatialReference& srs);

// Degrees of WGS 84 from the metres of a grid's zone (`CoverageGrid::epsg`), for reading a
// place off the map.
class GridDegrees {
 public:
  explicit GridDegrees(int epsg);
  ~GridDegrees();
  GridDegrees(const GridDegrees&) = delete;
  GridDegrees& operator=(const GridDegrees&) = delete;
  // False when the zone is not known or the point does not transform.
  bool ToDegrees(double east, double north, double& longitude, double& latitude) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::survey
