#include "ui/floor_plan.h"

#include <unistd.h>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "core/file.h"
#include "core/target.h"

namespace orvane::ui {

namespace {

// A marker's value as a CSV cell the markers reader takes back unchanged: quoted when it holds
// a comma or a quote, or has blanks at an end (which the reader would trim otherwise: quoted,
// they are the value's own).
std::string Cell(const std::string& value) {
  const bool quote = value.find_first_of(",\"\r\n") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A place a hair west of the origin is still at 0.00, not at -0.00.
  if (std::string_view(text).find_first_not_of("-0.") == std::string_view::npos && text[0] == '-')
    return text + 1;
  return text;
}

}  // namespace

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
  if (!(plan.scale > 0)) {
    error = "the plan is georeferenced: it shows under the maps, once the logs are placed";
    return false;
  }
  // The ground the image covers, in its own metres (y up from the origin's row).
  const double s = plan.scale;
  const double ox = plan.hasOrigin ? plan.originX : 0;
  const double oy = plan.hasOrigin ? plan.originY : facts.height;
  const double west = -ox / s, east = (facts.width - ox) / s;
  const double north = oy / s, south = (oy - facts.height) / s;
  const int longer = std::max(facts.width, facts.height);
  const int pixels = std::clamp(longer, 1, std::max(1, mostPixels));
  survey::CoverageGrid ground;
  ground.epsg = 0;
  ground.cell = std::max(east - west, north - south) / pixels;
  ground.west = west;
  ground.north = north;
  ground.width = std::max(1, static_cast<int>(std::ceil((east - west) / ground.cell - 1e-9)));
  ground.height = std::max(1, static_cast<int>(std::ceil((north - south) / ground.cell - 1e-9)));
  return survey::PlanUnder(plan, ground, pixels, layer, error);
}

std::string MarkersText(const survey::MarkerFile& markers) {
  std::string text = markers.geographic ? "marker,x,y,latitude,longitude\n" : "marker,x,y\n";
  for (const survey::MarkerPlace& m : markers.rows) {
    text += Cell(m.value) + ',' + Fixed(m.x, 2) + ',' + Fixed(m.y, 2);
    if (markers.geographic) text += ',' + Fixed(m.latitude, 7) + ',' + Fixed(m.longitude, 7);
    text += '\n';
  }
  return text;
}

bool SaveMarkers(const survey::MarkerFile& markers, const std::string& path, std::string& error) {
  const std::string text = MarkersText(markers);
  OutputTarget target;
  if (!target.Resolve(path, TargetRules{})) {
    error = target.Error();
    return false;
  }
  const int fd = target.StageStream();
  if (fd < 0) {
    error = target.Error();
    target.Abort();
    return false;
  }
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = SystemReason();
      target.Abort();
      return false;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  if (!target.Commit()) {
    error = target.Error();
    target.Abort();
    return false;
  }
  return true;
}

}  // namespace orvane::ui
