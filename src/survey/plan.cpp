/*
 * Checks a floor plan image and draws it into a picture that lies exactly under a coverage map.
 * ReadPlanFacts opens the image and settles its size and how it is placed; PlanUnder calls it
 * first, then opens the plan again for the pixels. Those pixels become four-band RGBA in a memory
 * dataset carrying the plan's placement, and a second memory dataset takes the widened map's
 * placement. Warp resamples the one into the other, and the result is copied into the layer.
 * Failures come back as false with a message in `error`.
 */
#include "survey/plan.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "export/gdal_errors.h"
#include "survey/coverage_grid.h"

namespace orvane::survey {

namespace {

struct Closer {
  void operator()(void* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<void, Closer>;

// A georeference's coordinate system may sit in GDAL's side file (what a GIS's georeferencer
// writes beside a world file), which the module otherwise never reads, or in a .prj beside the
// image.
Dataset OpenPlan(const std::string& path) {
  // Copied into a string because the next call replaces the option. An empty result stands for
  // "not set", and passing null afterwards clears the option again, so the thread's other GDAL
  // work keeps its own setting.
  const std::string pam = CPLGetThreadLocalConfigOption("GDAL_PAM_ENABLED", "");
  CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "YES");
  // GDAL tries only these drivers, so a file of another format does not open even where GDAL could
  // read it.
  const char* const drivers[] = {"PNG", "JPEG", "GTiff", nullptr};
  Dataset ds(
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr));
  CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", pam.empty() ? nullptr : pam.c_str());
  return ds;
}

bool GeoTransformOf(GDALDatasetH ds, double transform[6]) {
  if (GDALGetGeoTransform(ds, transform) != CE_None) return false;
  // GDAL's answer for an image without one.
  return !(transform[0] == 0 && transform[1] == 1 && transform[2] == 0 && transform[3] == 0 &&
           transform[4] == 0 && transform[5] == 1);
}

// Asks the dataset first, then a .prj with the image's base name: "maps/floor.png" leads to
// "maps/floor.prj". A dot followed by a slash belongs to a directory, as in "v1.2/floor", and
// counts as no extension.
bool SystemOf(GDALDatasetH ds, const std::string& path, OGRSpatialReference& srs) {
  const char* wkt = GDALGetProjectionRef(ds);
  if (wkt && *wkt && srs.importFromWkt(wkt) == OGRERR_NONE) return true;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::ifstream prj(path.substr(0, dot) + ".prj");
  if (!prj) return false;
  std::string text((std::istreambuf_iterator<char>(prj)), std::istreambuf_iterator<char>());
  // Text of nothing but white space is erased whole, since the search then gives npos, and so ends
  // as no system.
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  return !text.empty() && srs.SetFromUserInput(text.c_str()) == OGRERR_NONE;
}

std::string Named(const PlanChoice& choice) {
  return "the plan '" + choice.path + "'";
}

// The plan's pixels as red, green, blue and alpha, whatever bands it has.
bool ReadRgba(GDALDatasetH ds, std::vector<uint8_t>& rgba) {
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds), bands = GDALGetRasterCount(ds);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> band(n);
  // Alpha starts at 255, so a plan without an alpha band comes out opaque.
  rgba.assign(n * 4, 255);
  auto read = [&](int index) {
    return GDALRasterIO(GDALGetRasterBand(ds, index), GF_Read, 0, 0, w, h, band.data(), w, h,
                        GDT_Byte, 0, 0) == CE_None;
  };
  // Spreads the band read last into one channel of the interleaved pixels; each `read` overwrites
  // `band`, so the order of read and put matters.
  auto put = [&](int channel) {
    for (size_t i = 0; i < n; ++i) rgba[i * 4 + static_cast<size_t>(channel)] = band[i];
  };
  if (bands < 1 || !read(1)) return false;
  GDALColorTableH palette = GDALGetRasterColorTable(GDALGetRasterBand(ds, 1));
  if (bands <= 2 && palette) {
    const int entries = GDALGetColorEntryCount(palette);
    for (size_t i = 0; i < n; ++i) {
      // An index past the palette's end becomes transparent black instead of a read outside the
      // table.
      const GDALColorEntry* e = band[i] < entries ? GDALGetColorEntry(palette, band[i]) : nullptr;
      const short c[4] = {e ? e->c1 : short{0}, e ? e->c2 : short{0}, e ? e->c3 : short{0},
                          e ? e->c4 : short{0}};
      for (int k = 0; k < 4; ++k) rgba[i * 4 + static_cast<size_t>(k)] = static_cast<uint8_t>(c[k]);
    }
  } else if (bands <= 2) {
    // One grey band serves as red, green and blue.
    for (int channel = 0; channel < 3; ++channel) put(channel);
  } else {
    put(0);
    for (int channel = 1; channel < 3; ++channel) {
      if (!read(channel + 1)) return false;
      put(channel);
    }
  }
  // Grey with alpha has it in band 2, colour with alpha in band 4. This runs last, so for a
  // palette image of two bands the second band replaces the palette's alpha.
  if (bands == 2 || bands >= 4) {
    if (!read(bands == 2 ? 2 : 4)) return false;
    put(3);
  }
  return true;
}

Dataset MemoryDataset(int width, int height) {
  GDALDriverH mem = GDALGetDriverByName("MEM");
  if (!mem) return nullptr;
  return Dataset(GDALCreate(mem, "", width, height, 4, GDT_Byte, nullptr));
}

// Resamples by the georeferences of both datasets, so these must be set before the call. Where
// neither names a coordinate system, only the geotransforms are applied.
bool Warp(GDALDatasetH from, GDALDatasetH to) {
  void* transformer = GDALCreateGenImgProjTransformer2(from, to, nullptr);
  if (!transformer) return false;
  GDALWarpOptions* wo = GDALCreateWarpOptions();
  wo->hSrcDS = from;
  wo->hDstDS = to;
  wo->eResampleAlg = GRA_Bilinear;
  wo->nBandCount = 3;
  // GDALDestroyWarpOptions frees these arrays with CPLFree, so they must come from CPLMalloc.
  wo->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
  wo->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
  for (int i = 0; i < 3; ++i) wo->panSrcBands[i] = wo->panDstBands[i] = i + 1;
  // Alpha is named apart from the three colour bands, so that it weighs the resampling and target
  // pixels the plan does not reach stay transparent.
  wo->nSrcAlphaBand = 4;
  wo->nDstAlphaBand = 4;
  wo->pfnTransformer = GDALGenImgProjTransform;
  wo->pTransformerArg = transformer;
  GDALWarpOperationH op = GDALCreateWarpOperation(wo);
  const bool ok = op && GDALChunkAndWarpImage(op, 0, 0, GDALGetRasterXSize(to),
                                              GDALGetRasterYSize(to)) == CE_None;
  // The operation uses the transformer, so it goes first; the options are destroyed last, with
  // their pointer to the transformer already cleared.
  if (op) GDALDestroyWarpOperation(op);
  GDALDestroyGenImgProjTransformer(transformer);
  wo->pTransformerArg = nullptr;
  GDALDestroyWarpOptions(wo);
  return ok;
}

}  // namespace

bool ReadPlanFacts(const PlanChoice& choice, PlanFacts& facts, std::string& error) {
  RegisterGdal();
  QuietErrors quiet;
  const Dataset ds = OpenPlan(choice.path);
  if (!ds) {
    error = "cannot read " + Named(choice) + ": " +
            QuietErrors::Last("not a PNG, JPEG or GeoTIFF image");
    return false;
  }
  facts.width = GDALGetRasterXSize(ds.get());
  facts.height = GDALGetRasterYSize(ds.get());
  // The plan is decoded whole, four bytes a pixel: a picture of a floor at a few centimetres a
  // pixel fits many times over, while a file that only claims a vast size is refused before
  // it can exhaust memory.
  if (static_cast<int64_t>(facts.width) * facts.height > kMostPlanPixels) {
    error = Named(choice) + " is too large: " + std::to_string(facts.width) + " x " +
            std::to_string(facts.height) + " pixels, where a plan may have " +
            std::to_string(kMostPlanPixels / 1000000) + " million";
    return false;
  }
  double transform[6];
  facts.georeferenced = GeoTransformOf(ds.get(), transform);
  OGRSpatialReference srs;
  // Only whether a system can be read is kept; PlanUnder reads the system itself again when it
  // needs it.
  facts.hasSystem = facts.georeferenced && SystemOf(ds.get(), choice.path, srs);
  if (choice.scale > 0 && facts.georeferenced) {
    error = Named(choice) +
            " is georeferenced: --plan-scale and --plan-origin would place it "
            "a second time (leave them out, or remove its world file)";
    return false;
  }
  // Past this check a plan has either a georeference or a positive scale, never both. PlanUnder
  // relies on that when it divides by the scale.
  if (!(choice.scale > 0) && !facts.georeferenced) {
    error = Named(choice) +
            " has no georeference: give its scale and origin (--plan-scale, --plan-origin) or a "
            "world file beside it";
    return false;
  }
  return true;
}

// Leaves `layer` untouched until the plan is known to overlap the map and to be of a sensible
// size; a failure after that can leave it partly filled. `mapPixels` is the length of the
// picture's longer side and must be positive, as it is a divisor.
bool PlanUnder(const PlanChoice& choice, const CoverageGrid& grid, int mapPixels, PlanLayer& layer,
               std::string& error) {
  PlanFacts facts;
  if (!ReadPlanFacts(choice, facts, error)) return false;
  QuietErrors quiet;
  const Dataset plan = OpenPlan(choice.path);
  // An EPSG code of 0 marks a map in plan metres, which needs no projection at all.
  const bool planMetres = grid.epsg == 0;
  if (!plan) {
    error = "cannot read " + Named(choice);
    return false;
  }
  if (!planMetres && !facts.georeferenced) {
    error = Named(choice) +
            " is placed in plan metres by --plan-scale, but the logs' positions are GPS ones: "
            "georeference the plan (a world file beside it) to draw it under their map";
    return false;
  }
  if (!planMetres && !facts.hasSystem) {
    error = Named(choice) +
            "'s georeference names no coordinate system: put a .prj beside its world file";
    return false;
  }
  double transform[6];
  if (facts.georeferenced) {
    GeoTransformOf(plan.get(), transform);
  } else {
    // Pixels counted from the image's top left corner, as GDAL's transform counts them.
    const double s = choice.scale;
    const double ox = choice.hasOrigin ? choice.originX : 0;
    const double oy = choice.hasOrigin ? choice.originY : facts.height;
    // The scale is pixels per metre and the origin is the pixel at metre (0, 0), with y growing
    // upwards. At 50 pixels a metre and origin (100, 800), pixel (600, 300) lies at x = (600 -
    // 100) / 50 = 10 and y = (800 - 300) / 50 = 10. Without an origin, the image's bottom left
    // corner is (0, 0).
    const double t[6] = {-ox / s, 1 / s, 0, oy / s, 0, -1 / s};
    std::copy(std::begin(t), std::end(t), transform);
  }
  std::vector<uint8_t> rgba;
  if (!ReadRgba(plan.get(), rgba)) {
    error = "cannot read " + Named(choice) + ": " + QuietErrors::Last("its pixels do not decode");
    return false;
  }
  const Dataset source = MemoryDataset(facts.width, facts.height);
  if (!source) {
    error = QuietErrors::Last("cannot hold the plan");
    return false;
  }
  OGRSpatialReference from, to;
  // A plan under a map in plan metres has its georeference's coordinates taken as the plan's
  // metres, whatever system it names.
  if (!planMetres) {
    SystemOf(plan.get(), choice.path, from);
    GridSystem(grid.epsg, to);
  }
  char* wkt = nullptr;
  if (!planMetres) from.exportToWkt(&wkt);
  // The spacings 4, 4 * width and 1 describe interleaved RGBA: the next pixel, the next row, the
  // next band.
  bool ok = GDALSetGeoTransform(source.get(), transform) == CE_None &&
            (planMetres || GDALSetProjection(source.get(), wkt) == CE_None) &&
            GDALDatasetRasterIO(source.get(), GF_Write, 0, 0, facts.width, facts.height,
                                rgba.data(), facts.width, facts.height, GDT_Byte, 4, nullptr, 4,
                                4 * facts.width, 1) == CE_None;
  CPLFree(wkt);
  // The memory dataset has its own copy now, so this one is released before the target is made.
  rgba.clear();
  rgba.shrink_to_fit();
  if (!ok) {
    error = QuietErrors::Last("cannot hold the plan");
    return false;
  }

  // The plan's extent in the map's metres: its edges sampled, as a projection bends them.
  std::vector<double> xs, ys;
  constexpr int kSteps = 8;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      // Keeps the border points only, 32 of the 9 x 9.
      if (i != 0 && i != kSteps && j != 0 && j != kSteps) continue;
      const double px = facts.width * i / static_cast<double>(kSteps);
      const double py = facts.height * j / static_cast<double>(kSteps);
      xs.push_back(transform[0] + px * transform[1] + py * transform[2]);
      ys.push_back(transform[3] + px * transform[4] + py * transform[5]);
    }
  }
  if (!planMetres) {
    // Makes both systems take x (or longitude) first, as `xs` and `ys` hold them; a geographic
    // system may otherwise expect latitude first.
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&from, &to));
    // Transforms in place: from here on `xs` and `ys` are in the map's metres.
    if (!ct || !ct->Transform(xs.size(), xs.data(), ys.data())) {
      error = Named(choice) + " cannot be placed in the map's zone: " +
              QuietErrors::Last("its coordinates do not transform");
      return false;
    }
  }
  const double gridEast = grid.west + grid.width * grid.cell;
  const double gridSouth = grid.north - grid.height * grid.cell;
  const double minX = *std::min_element(xs.begin(), xs.end());
  const double maxX = *std::max_element(xs.begin(), xs.end());
  const double minY = *std::min_element(ys.begin(), ys.end());
  const double maxY = *std::max_element(ys.begin(), ys.end());
  // Edges that merely touch do not count as overlap.
  if (!(minX < gridEast && maxX > grid.west && minY < grid.north && maxY > gridSouth)) {
    error = Named(choice) + " lies wholly outside the walked area's map";
    return false;
  }
  // The whole floor, in whole cells of the map, however little of it was walked.
  const double west =
      grid.west - std::ceil(std::max(0.0, grid.west - minX) / grid.cell) * grid.cell;
  const double north =
      grid.north + std::ceil(std::max(0.0, maxY - grid.north) / grid.cell) * grid.cell;
  // The small subtraction stops rounding noise from adding a cell: 30.0000000001 stays 30.
  const double across = std::ceil((std::max(gridEast, maxX) - west) / grid.cell - 1e-9);
  const double down = std::ceil((north - std::min(gridSouth, minY)) / grid.cell - 1e-9);
  // A plan a thousand times the walked area is a wrong georeference, not a floor.
  if (!(across <= 1000.0 * std::max(grid.width, grid.height) &&
        down <= 1000.0 * std::max(grid.width, grid.height))) {
    error = Named(choice) + " is far larger than the walked area's map";
    return false;
  }
  layer.shown = CoverageGrid{};
  layer.shown.epsg = grid.epsg;
  layer.shown.west = west;
  layer.shown.north = north;
  layer.shown.cell = grid.cell;
  layer.shown.radius = grid.radius;
  layer.shown.width = std::max(grid.width, static_cast<int>(across));
  layer.shown.height = std::max(grid.height, static_cast<int>(down));

  const double longer = std::max(layer.shown.width, layer.shown.height);
  // The longer side gets `mapPixels` pixels. For 400 x 100 cells of 0.5 m and 1000 pixels, a pixel
  // is 200 / 1000 = 0.2 m and the picture 1000 x 250.
  const double metresPerPixel = longer * grid.cell / mapPixels;
  layer.width =
      std::max(1, static_cast<int>(std::lround(layer.shown.width * grid.cell / metresPerPixel)));
  layer.height =
      std::max(1, static_cast<int>(std::lround(layer.shown.height * grid.cell / metresPerPixel)));
  const Dataset target = MemoryDataset(layer.width, layer.height);
  if (!target) {
    error = QuietErrors::Last("cannot hold the plan");
    return false;
  }
  // Row 0 is the north edge, so the step down a row is negative.
  const double at[6] = {west, metresPerPixel, 0, north, 0, -metresPerPixel};
  ok = GDALSetGeoTransform(target.get(), const_cast<double*>(at)) == CE_None;
  if (ok && !planMetres) {
    char* toWkt = nullptr;
    to.exportToWkt(&toWkt);
    ok = GDALSetProjection(target.get(), toWkt) == CE_None;
    CPLFree(toWkt);
  }
  if (!ok || !Warp(source.get(), target.get())) {
    error = "cannot draw " + Named(choice) +
            " under the map: " + QuietErrors::Last("the plan does not resample");
    return false;
  }
  layer.rgba.resize(static_cast<size_t>(layer.width) * static_cast<size_t>(layer.height) * 4);
  if (GDALDatasetRasterIO(target.get(), GF_Read, 0, 0, layer.width, layer.height, layer.rgba.data(),
                          layer.width, layer.height, GDT_Byte, 4, nullptr, 4, 4 * layer.width,
                          1) != CE_None) {
    error = QuietErrors::Last("cannot read the resampled plan");
    return false;
  }
  return true;
}

}  // namespace orvane::survey
