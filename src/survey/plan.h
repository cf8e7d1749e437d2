// A floor plan under a coverage map: an image (PNG or JPEG, or any picture GDAL reads) placed on
// the map's ground either by a scale and the pixel of the plan's origin, which puts it in the
// plan's own metres, or by its georeference (a world file beside it, a GeoTIFF's own).
//
// The choice is plain data the command line fills in; reading and placing the plan needs GDAL
// (survey/plan.cpp, in the coverage maps' module).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "survey/coverage.h"

namespace orvane::survey {

// The most pixels a plan may have (about 400 MB decoded): a 200 m floor at 5 cm a pixel is a
// tenth of it.
inline constexpr int64_t kMostPlanPixels = int64_t{100} * 1000 * 1000;

struct PlanChoice {
  std::string path;  // none: no plan
  // Pixels per metre of the plan, and the point at x = 0, y = 0, in pixels from the image's top
  // left corner (x to the right, y up, so a row below the origin is a negative y). No scale: the
  // plan's georeference places it.
  double scale = 0;
  // No origin: the bottom left corner, so that the whole plan is at positive x and y.
  bool hasOrigin = false;
  double originX = 0, originY = 0;
};

// What a plan is, as read: its size and whether it carries a georeference of its own.
struct PlanFacts {
  int width = 0, height = 0;
  bool georeferenced = false;
  bool hasSystem = false;  // its georeference names a coordinate system
};

// Reads the plan's header (not its pixels): false with `error` when it cannot be read, or is
// neither scaled by the choice nor georeferenced, or is both.
bool ReadPlanFacts(const PlanChoice& choice, PlanFacts& facts, std::string& error);

// The plan drawn onto the ground of a map: the whole area the quick-look shows (the grid's
// cells and the plan's extent, in whole cells of the grid), and the plan's pixels resampled
// onto it, one per quick-look pixel.
struct PlanLayer {
  CoverageGrid shown;  // its place and size only, no levels
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // row by row from the top; transparent off the plan
};

// The plan under `grid`, for a quick-look whose map's longer side is `mapPixels`: in the
// grid's UTM zone (the plan's georeference transformed there) or in plan metres (the plan's
// scale and origin, or its georeference taken as plan metres). False with `error` when the plan
// cannot be read or placed on such a map.
bool PlanUnder(const PlanChoice& choice, const CoverageGrid& grid, int mapPixels, PlanLayer& layer,
               std::string& error);

}  // namespace orvane::survey
