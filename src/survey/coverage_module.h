// The coverage maps' module: the gridding (GDAL) and the quick-look (Qt) of a coverage map,
// loaded by the command line only when a map is asked for, so that no other command pays for
// loading either library.
#pragma once

#include <string>

#include "survey/coverage.h"
#include "survey/coverage_grid.h"

namespace orvane::survey {

// One map to make: from the samples, a GeoTIFF at `tifPath` and its quick-look at `pngPath`
// (both in a staging folder the caller commits).
struct CoverageWork {
  const CoverageSamples* samples = nullptr;
  GridChoice choice;
  std::string tifPath, pngPath;
  // What was made (cell, radius, size, zone; no levels), or why nothing was: the choice of
  // cell and radius, the logs' data, or the files.
  CoverageGrid made;
  std::string error;
  enum class Failure { kNone, kChoice, kData, kOutput } failure = Failure::kNone;
};

// The module's entry point, by this name.
inline constexpr const char* kCoverageEntry = "orvane_make_coverage";
using MakeCoverageFn = bool (*)(CoverageWork* work);

// The module's entry, loaded from beside the program (the build tree) or from the installed
// library folder; null with `error` when it cannot be loaded.
MakeCoverageFn LoadCoverageModule(std::string& error);

}  // namespace orvane::survey
