// The Survey view's floors: a floor of a building is a plan (an image placed by its scale and
// origin, or by its georeference, as `orvane coverage --plan` places it), the markers placed on
// it, and the logs walked on it. The plan is read and placed by survey/plan.h; the markers file
// is the command line's (survey/markers.h), written back here in the same columns.
#pragma once

#include <QString>
#include <string>

#include "survey/markers.h"
#include "survey/plan.h"

namespace orvane::ui {

// What the floor dialog asks: the floor's name and its plan's placing.
struct FloorSetup {
  QString name;
  QString plan;
  double scale = 0;  // pixels per metre; 0: the plan's georeference places it
  // No origin: the plan's bottom left corner, as on the command line.
  bool hasOrigin = false;
  double originX = 0, originY = 0;
};

survey::PlanChoice PlanOf(const FloorSetup& setup);

// The plan alone in its own metres, to show and place markers on before (or without) a map:
// the whole image, at most `mostPixels` on its longer side. False with `error` when it cannot be
// read, or has no scale (a georeferenced plan is shown under the maps only).
bool PlanPicture(const survey::PlanChoice& plan, int mostPixels, survey::PlanLayer& layer,
                 std::string& error);

// The markers as a markers file at `path` (survey::MarkersFileText), through the output target:
// the file holds all of it or what it held before. False with `error` (the reason, no path).
bool SaveMarkers(const survey::MarkerFile& markers, const std::string& path, std::string& error);

}  // namespace orvane::ui
