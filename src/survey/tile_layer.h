// The tiles a map's requirements are judged on, as a GeoPackage: one layer of squares in the
// map's own coordinate system (its UTM zone, or a floor plan's metres), each with its walked
// cells, the statistics of each metric and its verdicts.
#pragma once

#include <string>

#include "survey/requirements.h"

namespace orvane::survey {

// The layer's name in the GeoPackage.
inline constexpr const char* kTileLayer = "tiles";

// A new GeoPackage at `path` (the caller stages and commits it) of the tiles of `grid` laid out
// by `layout`, written as they are made. Its columns: `samples`, then METRIC_min, METRIC_median
// and METRIC_max per metric, a column per requirement (its column name, "pass" or "fail"),
// `verdict` (every requirement) and `pass_percent`. The tiles written in `written`; false with
// `error` on any failure.
bool WriteTileLayer(const CoverageGrid& grid, const TileLayout& layout, const std::string& path,
                    size_t& written, std::string& error);

}  // namespace orvane::survey
