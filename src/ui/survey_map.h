// The Survey view's coverage maps: what a map shows, the marks it carries, and the map made and
// saved through the survey library's gridding and drawing.
#pragma once

#include <QImage>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "survey/ap_table.h"
#include "survey/coverage.h"
#include "survey/coverage_grid.h"
#include "survey/plan.h"
#include "survey/requirements.h"

namespace orvane::ui {

// A finished map: the grid (for the GeoTIFF) and its quick-look (shown and saved as PNG).
struct SurveyMap {
  bool made = false;
  std::string error;  // why there is no map
  survey::CoverageGrid grid;
  QImage image;
  // The floor plan under it, placed as the quick-look places it; null without a plan.
  std::shared_ptr<const survey::PlanLayer> plan;
  // The requirements it was judged by (its last band the verdicts), and what they found (the
  // pass band's values are the grid's); none for a map not judged.
  std::vector<survey::Requirement> requirements;
  survey::RequirementResult judged;
};

// The shares of the walked area that pass, a line each, as the command line sums them up:
// "best>=-67: 94.1 % of the walked area passes", and every requirement's when there are several.
QStringList JudgedSummary(const SurveyMap& map);

// The map's heading in the view.
QString MapTitle(const survey::CoverageChoice& choice);
// A key telling choices apart (the view keeps the maps it made by it).
QString MapKey(const survey::CoverageChoice& choice);

// What the map is of, as a part of a file name any file system takes: the address with dashes
// (00-0A-95-9D-68-16), the network's name with the characters a file name cannot hold (or
// should not: separators, wildcards, quotes, controls) as "_", "coverage" for the best server.
QString MapFileSubject(const survey::CoverageChoice& choice);

// Grids and draws the samples (marks included) with the cell and radius chosen (0: the
// default, as on the command line), over `plan` when it names one: the quick-look is then the
// one `orvane coverage --plan` draws, and a plan that cannot go under the map is no map. Judged
// by `requirements` (their metrics among the samples'), the map gains the pass band as
// `orvane coverage --require` makes it.
SurveyMap MakeMap(const survey::CoverageSamples& samples, const survey::GridChoice& choice,
                  const survey::PlanChoice& plan = {},
                  const std::vector<survey::Requirement>& requirements = {});

// The map as a GeoTIFF or as its PNG quick-look at `path`, through the output target: the file
// holds the whole map or what it held before. False with `error` (the reason, no path).
bool SaveMapGeoTiff(const SurveyMap& map, const std::string& path, std::string& error);
bool SaveMapPng(const SurveyMap& map, const std::string& path, std::string& error);
// A small file (a picture, a markers file) written whole through a staged stream and put in
// place, or left as it was with `error` told.
bool SaveWhole(const std::string& path, std::string_view bytes, std::string& error);
// A judged map's tiles (of survey::kDefaultTileMetres) as the GeoPackage `orvane coverage
// --require` writes beside the map; `written` the tiles.
bool SaveMapTiles(const SurveyMap& map, const std::string& path, size_t& written,
                  std::string& error);

}  // namespace orvane::ui
