// The report's maps of a grid's other quantities (its bands: the second strongest level, the
// access points heard, the overlap, the requirements' verdicts), drawn as the coverage
// quick-look is: the same ground, track, marks, north and scale bar, over the plan where one
// is given, with a legend of the band's own.
#pragma once

#include <QImage>

#include "survey/coverage.h"
#include "survey/plan.h"

namespace orvane::report {

// A band of levels (dBm) is drawn in the levels' colours with their legend; a band of counts or
// verdicts in steps, a swatch each for the values it holds. Needs a QGuiApplication (fonts).
QImage RenderBand(const survey::CoverageGrid& grid, const survey::GridBand& band,
                  const survey::PlanLayer* plan);

}  // namespace orvane::report
