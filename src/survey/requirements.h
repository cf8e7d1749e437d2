// Requirements a map is judged by ("best>=-67,second>=-75,sir>=25,overlap<=2"): each a metric
// of the map (one of its bands, survey/coverage.h GridBand), a comparison and a bound.
//
// A cell of the map passes a requirement when its metric's value there meets the bound. A cell
// no walk came near (no level and no metric at all) has no verdict; a mapped cell where the
// metric has no value (no second access point heard there) fails, since a network that needs a
// second access point everywhere does not have one there. The verdicts are a band of the map
// (1 pass, 0 fail, kNoData none) over every mapped cell, as the map shows the area filled beside
// the walk too. The shares of the walked area and the squares of several cells (tiles) with
// their statistics count the cells walked through alone (CoverageGrid::walked): the cells filled
// out to the radius carry the walk's levels sideways, and would judge places nobody measured.
//
// Plain C++ over the grid's values: the command line parses and checks a list before any log is
// read, and the coverage module judges the grid it built.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "survey/coverage.h"

namespace orvane::survey {

// The pass band's metric name, which its description begins with.
inline constexpr std::string_view kPassMetric = "pass";
// The tiles' side by default, in metres.
inline constexpr double kDefaultTileMetres = 5.0;

struct Requirement {
  enum class Comparison { kAtLeast, kAtMost, kAbove, kBelow, kEqual };
  std::string metric;  // as the map's bands name it, lower case
  Comparison comparison = Comparison::kAtLeast;
  double bound = 0;
  // As messages and the pass band show it: "best>=-67".
  std::string text;
  // Its column in the tiles' layer, a name a GIS's expressions take unquoted: "best_ge_minus67".
  std::string column;

  // False for kNoData: a walked cell without the metric fails.
  bool Holds(float value) const;
};

// A term that cannot be read, and why: the caller names it to the user.
struct RequirementError {
  std::string term;  // the term as given, without the spaces around it
  std::string reason;
};

// Reads "METRIC OP NUMBER[,...]" (OP one of >= <= > < =, spaces allowed around each part; the
// metric's name in any case). `metrics` are the names known. A term given twice counts once.
// False with `error` at the first term that is not a requirement.
bool ParseRequirements(std::string_view text, std::span<const std::string_view> metrics,
                       std::vector<Requirement>& out, RequirementError& error);

// The names of every metric a map can have (coverage.h Metric), which requirements may name:
// what both front ends give ParseRequirements.
std::vector<std::string_view> RequirableMetrics();

// The metrics the requirements name, each once, in the order first named.
std::vector<std::string> RequiredMetrics(const std::vector<Requirement>& requirements);

// The verdicts of a map's cells and the shares of its walked area.
struct RequirementResult {
  GridBand pass;                // kPassMetric; 1 pass, 0 fail, kNoData not mapped
  int64_t walked = 0;           // cells walked through
  std::vector<int64_t> passed;  // per requirement, the walked cells that pass it
  int64_t passedAll = 0;        // the walked cells that pass every requirement
};

// Judges every cell of `grid` (whose bands hold each required metric). False with `error` when
// a required metric has no band.
bool EvaluateRequirements(const CoverageGrid& grid, const std::vector<Requirement>& requirements,
                          RequirementResult& result, std::string& error);

// The share of the walked area as the summary prints it ("94.1"): 100.0 only when every walked
// cell passes, 0.0 only when none does.
std::string SharePercent(int64_t passed, int64_t walked);

// Squares of several cells, each with what its walked cells hold.
enum class Verdict : uint8_t { kNoData, kFail, kPass };
std::string_view VerdictName(Verdict verdict);  // "pass", "fail", "no data"

struct TileStatistic {
  float min = kNoData, median = kNoData, max = kNoData;  // kNoData: no value in the tile
};
struct Tile {
  double west = 0, north = 0;             // the grid's metres
  int64_t samples = 0;                    // cells walked through
  std::vector<TileStatistic> statistics;  // per metric of its TileLayout, of the walked cells
  std::vector<Verdict> verdicts;          // per requirement: pass when every walked cell does
  Verdict overall = Verdict::kNoData;
  double passPercent = 0;  // of its walked cells, the share that passes every requirement
};
// What every tile of a grid has: its side, the metrics it has statistics of, the requirements.
struct TileLayout {
  int epsg = 0;       // as CoverageGrid::epsg
  double side = 0;    // metres: a whole number of the map's cells
  int64_t cells = 1;  // the map's cells along a tile's side
  struct Metric {
    std::string name, unit;
  };
  std::vector<Metric> metrics;  // the map's bands but the verdicts, in its order
  std::vector<Requirement> requirements;
};

// Tiles of about `side` metres (rounded to whole cells, at least one) on `grid`: their edges on
// whole multiples of their side in the grid's metres, so tiles of maps of one site made apart
// line up.
TileLayout LayOutTiles(const CoverageGrid& grid, const std::vector<Requirement>& requirements,
                       double side);

// Hands each tile with a walked cell to `each`, from the north-west, row by row; a row of tiles
// at a time is held, never the map's. A required metric without a band fails wherever it is
// walked. False when `each` returned false (and stopped there).
bool EachTile(const CoverageGrid& grid, const TileLayout& layout,
              const std::function<bool(const Tile&)>& each);

// All the tiles at once, for a grid small enough to hold them.
struct TileGrid : TileLayout {
  std::vector<Tile> tiles;
};
TileGrid MakeTiles(const CoverageGrid& grid, const std::vector<Requirement>& requirements,
                   double side);

}  // namespace orvane::survey
