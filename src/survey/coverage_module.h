// The coverage maps' module: the gridding (GDAL) and the quick-look (Qt) of a coverage map,
// loaded by the command line only when a map is asked for, so that no other command pays for
// loading either library.
#pragma once

#include <string>

#include "survey/coverage.h"
#include "survey/coverage_grid.h"
#include "survey/plan.h"
#include "survey/requirements.h"

namespace orvane::survey {

// One map to make: from the samples, a GeoTIFF at `tifPath` and its quick-look at `pngPath`
// (both in a staging folder the caller commits).
struct CoverageWork {
  const CoverageSamples* samples = nullptr;
  GridChoice choice;
  // The floor plan the quick-look is drawn over; none when its path is empty.
  PlanChoice plan;
  std::string tifPath, pngPath;
  // The requirements the map is judged by (none when empty): a pass band after its metrics, and
  // tiles of about `tileMetres` written as a GeoPackage at `tilesPath` (in the same staging).
  std::vector<Requirement> requirements;
  double tileMetres = kDefaultTileMetres;
  std::string tilesPath;
  // What they found: the walked cells and how many pass (no band values), the tiles written
  // and their side.
  RequirementResult judged;
  size_t tiles = 0;
  double tileSide = 0;
  // What was made (cell, radius, size, zone, the bands without their values; no levels), or
  // why nothing was: the choice of
  // cell and radius, the logs' data, the plan, or the files.
  CoverageGrid made;
  std::string error;
  enum class Failure { kNone, kChoice, kData, kPlan, kOutput } failure = Failure::kNone;
};

// A plan looked at before the logs are read, so that a plan that cannot be used is told at once.
struct PlanCheck {
  const PlanChoice* choice = nullptr;
  PlanFacts facts;
  std::string error;
};

// The module's entry point, by this name.
inline constexpr const char* kCoverageEntry = "orvane_make_coverage";
using MakeCoverageFn = bool (*)(CoverageWork* work);
inline constexpr const char* kPlanEntry = "orvane_check_plan";
using CheckPlanFn = bool (*)(PlanCheck* check);

// The module's entry, loaded from beside the program (the build tree) or from the installed
// library folder; null with `error` when it cannot be loaded.
MakeCoverageFn LoadCoverageModule(std::string& error);
// Any entry of the module, by its name.
void* LoadCoverageEntry(const char* entry, std::string& error);

}  // namespace orvane::survey
