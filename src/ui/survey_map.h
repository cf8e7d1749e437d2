// The Survey view's coverage maps: what a map shows, the marks it carries, and the map made and
// saved through the survey library's gridding and drawing.
#pragma once

#include <QImage>
#include <QString>
#include <string>
#include <vector>

#include "survey/ap_table.h"
#include "survey/coverage.h"

namespace orvane::ui {

// A finished map: the grid (for the GeoTIFF) and its quick-look (shown and saved as PNG).
struct SurveyMap {
  bool made = false;
  std::string error;  // why there is no map
  survey::CoverageGrid grid;
  QImage image;
};

// The map's heading in the view.
QString MapTitle(const survey::CoverageChoice& choice);
// A key telling choices apart (the view keeps the maps it made by it).
QString MapKey(const survey::CoverageChoice& choice);

// The estimated positions of the access points the map covers: the one chosen, the network's,
// or every one for the best server.
std::vector<survey::MapMark> MapMarks(const survey::CoverageChoice& choice,
                                      const std::vector<survey::AccessPoint>& aps);

// Grids and draws the samples (marks included) with the default cell and radius.
SurveyMap MakeMap(const survey::CoverageSamples& samples);

// The map as a GeoTIFF or as its PNG quick-look at `path`, through the output target: the file
// holds the whole map or what it held before. False with `error` (the reason, no path).
bool SaveMapGeoTiff(const SurveyMap& map, const std::string& path, std::string& error);
bool SaveMapPng(const SurveyMap& map, const std::string& path, std::string& error);

}  // namespace orvane::ui
