// The entry point of the coverage maps' module (orvane-coverage.so).
#include "survey/coverage_module.h"

#include <QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "core/target.h"
#include "survey/coverage_render.h"
#include "survey/tile_layer.h"

namespace orvane::survey {

namespace {

bool Make(CoverageWork& work) {
  using Failure = CoverageWork::Failure;
  CoverageGrid grid;
  // Separates a cell and radius that cannot give a grid from samples that cannot be mapped; any
  // reason other than kChoice is reported as kData.
  GridFailure why = GridFailure::kNone;
  if (!BuildCoverageGrid(*work.samples, work.choice, grid, work.error, &why)) {
    work.failure = why == GridFailure::kChoice ? Failure::kChoice : Failure::kData;
    return false;
  }
  // The plan is placed before anything is written: a plan that cannot go under this map leaves
  // no files behind.
  PlanLayer plan;
  const bool hasPlan = !work.plan.path.empty();
  if (hasPlan && !PlanUnder(work.plan, grid, QuickLookLayout::kMapPixels, plan, work.error)) {
    work.failure = Failure::kPlan;
    return false;
  }
  const bool judged = !work.requirements.empty();
  if (judged) {
    if (!EvaluateRequirements(grid, work.requirements, work.judged, work.error)) {
      work.failure = Failure::kData;
      return false;
    }
    // The verdict joins the grid as its last band, so the GeoTIFF written below carries it. It has
    // to come after the evaluation, which reads the grid without it.
    grid.bands.push_back(std::move(work.judged.pass));
    work.judged.pass = {};
  }
  // Set ahead of the writes so that each early return below already carries kOutput; only the end
  // of the function resets it to kNone.
  work.failure = Failure::kOutput;
  if (!WriteCoverageGeoTiff(grid, work.tifPath, work.error)) return false;

  const FontsApplication fonts;
  const QByteArray png = PngBytes(RenderCoverage(grid, nullptr, hasPlan ? &plan : nullptr));
  if (png.isEmpty()) {
    work.error = "cannot encode the quick-look";
    return false;
  }
  // A failure from here on leaves the files already written in place; nothing here removes them.
  if (!WriteNewFile(work.pngPath, png, work.error)) return false;
  if (judged) {
    const TileLayout tiles = LayOutTiles(grid, work.requirements, work.tileMetres);
    if (!WriteTileLayer(grid, tiles, work.tilesPath, work.tiles, work.error)) return false;
    work.tileSide = tiles.side;
  }
  // The caller gets the grid's geometry and the bands' descriptions without their cells. Emptying
  // them must wait until the tiles, the last reader of the grid, are written.
  grid.levels.clear();
  grid.track.clear();
  grid.marks.clear();
  grid.servers.clear();
  grid.serverOf.clear();
  grid.walked.clear();
  for (GridBand& band : grid.bands) band.values.clear();
  work.made = std::move(grid);
  work.failure = Failure::kNone;
  return true;
}

}  // namespace

}  // namespace orvane::survey

// C linkage keeps the symbol's name unmangled and default visibility exports it, as a lookup by
// name needs.
extern "C" __attribute__((visibility("default"))) bool orvane_check_plan(
    orvane::survey::PlanCheck* check) {
  try {
    return orvane::survey::ReadPlanFacts(*check->choice, check->facts, check->error);
  } catch (const std::exception& e) {
    check->error = e.what();
    return false;
  }
}

extern "C" __attribute__((visibility("default"))) bool orvane_make_coverage(
    orvane::survey::CoverageWork* work) {
  try {
    return orvane::survey::Make(*work);
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, its base class, to give a plain message instead of what().
    work->error = "out of memory";
    return false;
  } catch (const std::exception& e) {
    // Nothing may cross the module's edge: the caller has no way to catch it.
    work->error = e.what();
    return false;
  }
}
