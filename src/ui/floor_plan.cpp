/*
 * Turns a floor's settings into a plan choice, draws that plan alone on a grid in metres, and
 * saves the markers.
 */
#include "ui/floor_plan.h"

#include <QFile>

#include <algorithm>
#include <cmath>

#include "ui/survey_map.h"

namespace orvane::ui {

survey::PlanChoice PlanOf(const FloorSetup& setup) {
  survey::PlanChoice plan;
  plan.path = QFile::encodeName(setup.plan).toStdString();
  plan.scale = setup.scale;
  plan.hasOrigin = setup.hasOrigin;
  plan.originX = setup.originX;
  plan.originY = setup.originY;
  return plan;
}

bool PlanPicture(const survey::PlanChoice& plan, int mostPixels, survey::PlanLayer& layer,
                 std::string& error) {
  survey::PlanFacts facts;
  if (!survey::ReadPlanFacts(plan, facts, error)) return false;
  // Written this way round, the test refuses NaN too; the divisions below need a scale above zero.
  if (!(plan.scale > 0)) {
    error = "the plan is georeferenced: it shows under the maps, once the logs are placed";
    return false;
  }
  // The ground the image covers, in its own metres (y up from the origin's row).
  const double s = plan.scale;
  const double ox = plan.hasOrigin ? plan.originX : 0;
  // Origin rows count down from the image's top, so the default, its height, is the bottom edge.
  const double oy = plan.hasOrigin ? plan.originY : facts.height;
  const double west = -ox / s, east = (facts.width - ox) / s;
  const double north = oy / s, south = (oy - facts.height) / s;
  const int longer = std::max(facts.width, facts.height);
  // A smaller image is not enlarged.
  const int pixels = std::clamp(longer, 1, std::max(1, mostPixels));
  survey::CoverageGrid ground;
  ground.epsg = 0;
  // 800 x 400 pixels at 20 per metre cover 40 x 20 m; with 200 allowed, the cell is 0.2 m and the
  // grid 200 x 100.
  ground.cell = std::max(east - west, north - south) / pixels;
  ground.west = west;
  ground.north = north;
  // The 1e-9 keeps rounding noise from adding a cell.
  ground.width = std::max(1, static_cast<int>(std::ceil((east - west) / ground.cell - 1e-9)));
  ground.height = std::max(1, static_cast<int>(std::ceil((north - south) / ground.cell - 1e-9)));
  return survey::PlanUnder(plan, ground, pixels, layer, error);
}

// The text is complete in memory before SaveWhole starts.
bool SaveMarkers(const survey::MarkerFile& markers, const std::string& path, std::string& error) {
  return SaveWhole(path, survey::MarkersFileText(markers), error);
}

}  // namespace orvane::ui
