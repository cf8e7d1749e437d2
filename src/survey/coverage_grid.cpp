#include "survey/coverage_grid.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/target.h"
#include "export/checked_files.h"
#include "export/gdal_errors.h"
#include "export/plan_system.h"

namespace orvane::survey {

namespace {

// A grid larger than this (a tiny --cell over a wide site) would take gigabytes.
constexpr double kMostCells = 64.0 * 1024 * 1024;
constexpr int kMostAcross = 32768;
// The nearest squares a cell's level is interpolated from.
constexpr unsigned kNearest = 12;

}  // namespace

void RegisterGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
    // No side files: the GeoTIFF holds everything itself.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  });
}

namespace {

// The UTM zone of a place, as an EPSG code of WGS 84 / UTM.
int UtmEpsg(double longitude, double latitude) {
  int zone = static_cast<int>(std::floor((longitude + 180.0) / 6.0)) + 1;
  zone = std::clamp(zone, 1, 60);
  return (latitude >= 0 ? 32600 : 32700) + zone;
}

struct Projector {
  OGRSpatialReference from, to;
  std::unique_ptr<OGRCoordinateTransformation> transform;

  bool Start(int epsg, std::string& error) {
    from.SetWellKnownGeogCS("WGS84");
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (to.importFromEPSG(epsg) != OGRERR_NONE) {
      error = "the coordinate system EPSG:" + std::to_string(epsg) + " is not known";
      return false;
    }
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    transform.reset(OGRCreateCoordinateTransformation(&from, &to));
    if (!transform) {
      error = QuietErrors::Last("cannot project into EPSG:" + std::to_string(epsg));
      return false;
    }
    return true;
  }
  // In place: longitudes become eastings, latitudes northings.
  bool Project(std::vector<double>& x, std::vector<double>& y) {
    if (x.empty()) return true;
    return transform->Transform(x.size(), x.data(), y.data()) == TRUE;
  }
};

// Each cell with a level gets the server of the sample nearest its centre. The samples are
// sorted into buckets of at least a metre (finer ones, under fine cells, would mostly be empty)
// and each cell searches the rings of buckets around its own until none can hold a nearer one.
void AssignServers(const CoverageSamples& in, const std::vector<double>& x,
                   const std::vector<double>& y, CoverageGrid& grid) {
  if (std::none_of(in.samples.begin(), in.samples.end(),
                   [](const CoverageSample& s) { return s.server.Key() != 0; }))
    return;
  const double size = std::max(grid.cell, 1.0);
  auto key = [](int64_t column, int64_t row) {
    return static_cast<uint64_t>(static_cast<uint32_t>(column)) << 32 | static_cast<uint32_t>(row);
  };
  auto bucketOf = [&](double east, double north) {
    return std::pair<int64_t, int64_t>(
        static_cast<int64_t>(std::floor((east - grid.west) / size)),
        static_cast<int64_t>(std::floor((grid.north - north) / size)));
  };
  std::vector<std::pair<uint64_t, uint32_t>> sorted;
  sorted.reserve(in.samples.size());
  for (size_t i = 0; i < in.samples.size(); ++i) {
    if (in.samples[i].server.Key() == 0) continue;
    const auto [column, row] = bucketOf(x[i], y[i]);
    sorted.emplace_back(key(column, row), static_cast<uint32_t>(i));
  }
  std::sort(sorted.begin(), sorted.end());
  std::unordered_map<uint64_t, std::pair<size_t, size_t>> buckets;
  for (size_t i = 0; i < sorted.size();) {
    size_t end = i;
    while (end < sorted.size() && sorted[end].first == sorted[i].first) ++end;
    buckets.emplace(sorted[i].first, std::make_pair(i, end));
    i = end;
  }
  std::map<MacAddress, uint32_t> index;
  const int64_t rings = static_cast<int64_t>(std::ceil(grid.radius / size)) + 2;
  grid.serverOf.assign(grid.levels.size(), 0);
  for (int row = 0; row < grid.height; ++row) {
    for (int column = 0; column < grid.width; ++column) {
      if (grid.At(column, row) == kNoData) continue;
      const double east = grid.west + (column + 0.5) * grid.cell;
      const double north = grid.north - (row + 0.5) * grid.cell;
      const auto [bc, br] = bucketOf(east, north);
      double best = std::numeric_limits<double>::infinity();
      uint32_t nearest = 0;
      auto search = [&](int64_t c, int64_t r) {
        const auto found = buckets.find(key(c, r));
        if (found == buckets.end()) return;
        for (size_t k = found->second.first; k < found->second.second; ++k) {
          const uint32_t i = sorted[k].second;
          const double d = (x[i] - east) * (x[i] - east) + (y[i] - north) * (y[i] - north);
          if (d < best) {
            best = d;
            nearest = i;
          }
        }
      };
      for (int64_t ring = 0; ring <= rings; ++ring) {
        if (ring == 0) {
          search(bc, br);
        } else {
          for (int64_t d = -ring; d <= ring; ++d) {
            search(bc + d, br - ring);
            search(bc + d, br + ring);
          }
          for (int64_t d = -ring + 1; d < ring; ++d) {
            search(bc - ring, br + d);
            search(bc + ring, br + d);
          }
        }
        // Every bucket of the next ring is at least `ring` buckets from the centre.
        if (best <= (ring * size) * (ring * size)) break;
      }
      if (!std::isfinite(best)) continue;
      const MacAddress& server = in.samples[nearest].server;
      auto [at, made] = index.try_emplace(server, static_cast<uint32_t>(grid.servers.size()));
      if (made) grid.servers.push_back(server);
      grid.serverOf[static_cast<size_t>(row) * static_cast<size_t>(grid.width) +
                    static_cast<size_t>(column)] = at->second + 1;
    }
  }
}

// GDAL fills a grid from its southern row; an image goes from the north.
std::vector<float> NorthFirst(const std::vector<float>& southFirst, const CoverageGrid& grid) {
  std::vector<float> out(southFirst.size());
  const auto w = static_cast<size_t>(grid.width);
  for (size_t row = 0; row < static_cast<size_t>(grid.height); ++row)
    std::copy_n(southFirst.begin() + static_cast<std::ptrdiff_t>(row * w), w,
                out.begin() +
                    static_cast<std::ptrdiff_t>((static_cast<size_t>(grid.height) - 1 - row) * w));
  return out;
}

// The samples that have a value.
void WithValues(const std::vector<double>& x, const std::vector<double>& y,
                const std::vector<double>& z, std::vector<double>& px, std::vector<double>& py,
                std::vector<double>& pz) {
  for (size_t i = 0; i < x.size(); ++i) {
    if (z[i] == kNoData) continue;
    px.push_back(x[i]);
    py.push_back(y[i]);
    pz.push_back(z[i]);
  }
}

// The points gridded by GDAL's `algorithm` onto the grid's cells, row by row from the north;
// no data everywhere without a point.
bool GridPoints(GDALGridAlgorithm algorithm, const void* options, const std::vector<double>& px,
                const std::vector<double>& py, const std::vector<double>& pz,
                const CoverageGrid& grid, double left, std::vector<float>& out,
                std::string& error) {
  std::vector<float> southFirst(static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height),
                                kNoData);
  const double top = grid.north;
  if (!px.empty() &&
      GDALGridCreate(algorithm, options, static_cast<GUInt32>(px.size()), px.data(), py.data(),
                     pz.data(), left, left + grid.width * grid.cell, top - grid.height * grid.cell,
                     top, static_cast<GUInt32>(grid.width), static_cast<GUInt32>(grid.height),
                     GDT_Float32, southFirst.data(), nullptr, nullptr) != CE_None) {
    error = QuietErrors::Last("the interpolation failed");
    return false;
  }
  out = NorthFirst(southFirst, grid);
  return true;
}

// The values `z` at (x, y) in the zone's metres (kNoData where a sample has none), interpolated
// onto the grid's cells by inverse distance within the radius, row by row from the north.
bool Interpolate(const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<double>& z, const CoverageGrid& grid, double left, double bottom,
                 std::vector<float>& out, std::string& error) {
  // Squares much finer than a cell only slow the interpolation down: those sharing a square of
  // half a cell give one point, the strongest, at their mean place.
  std::vector<double> px, py, pz;
  const double thin = grid.cell / 2;
  if (thin > kBinMetres * 1.5) {
    struct Point {
      double x = 0, y = 0;
      int n = 0;
      double level = -std::numeric_limits<double>::infinity();
    };
    std::unordered_map<uint64_t, Point> squares;
    std::vector<uint64_t> order;
    for (size_t i = 0; i < x.size(); ++i) {
      if (z[i] == kNoData) continue;
      const auto cx = static_cast<uint32_t>(static_cast<int64_t>(std::floor((x[i] - left) / thin)));
      const auto cy =
          static_cast<uint32_t>(static_cast<int64_t>(std::floor((y[i] - bottom) / thin)));
      const uint64_t key = uint64_t{cx} << 32 | cy;
      auto [at, made] = squares.try_emplace(key);
      if (made) order.push_back(key);
      Point& p = at->second;
      p.x += x[i];
      p.y += y[i];
      ++p.n;
      p.level = std::max(p.level, z[i]);
    }
    for (uint64_t key : order) {
      const Point& p = squares[key];
      px.push_back(p.x / p.n);
      py.push_back(p.y / p.n);
      pz.push_back(p.level);
    }
  } else {
    WithValues(x, y, z, px, py, pz);
  }
  GDALGridInverseDistanceToAPowerNearestNeighborOptions options{};
#if GDAL_VERSION_NUM >= 3060000
  options.nSizeOfStructure = sizeof(options);
#endif
  options.dfPower = 2.0;
  options.dfRadius = grid.radius;
  options.dfSmoothing = 0.0;
  options.nMaxPoints = kNearest;
  options.nMinPoints = 1;
  options.dfNoDataValue = kNoData;
  return GridPoints(GGA_InverseDistanceToAPowerNearestNeighbor, &options, px, py, pz, grid, left,
                    out, error);
}

// Counts and channels are never averaged: each cell takes the value of the nearest square
// within the radius that has one.
bool NearestValues(const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& z, const CoverageGrid& grid, double left,
                   std::vector<float>& out, std::string& error) {
  std::vector<double> px, py, pz;
  WithValues(x, y, z, px, py, pz);
  GDALGridNearestNeighborOptions options{};
#if GDAL_VERSION_NUM >= 3060000
  options.nSizeOfStructure = sizeof(options);
#endif
  options.dfRadius1 = grid.radius;
  options.dfRadius2 = grid.radius;
  options.dfAngle = 0;
  options.dfNoDataValue = kNoData;
  return GridPoints(GGA_NearestNeighbor, &options, px, py, pz, grid, left, out, error);
}

// The no-co-channel code is not a level: averaged with a measured SIR it would make a value
// nobody measured (a cell between 12 dB and a lone server reading 40 dB). A cell whose nearest
// walked square heard no co-channel access point keeps the code; the others interpolate among
// the measured values alone.
bool SirValues(const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<double>& z, const CoverageGrid& grid, double left, double bottom,
               std::vector<float>& out, std::string& error) {
  std::vector<float> nearest, measured;
  if (!NearestValues(x, y, z, grid, left, nearest, error)) return false;
  std::vector<double> real(z);
  for (double& v : real)
    if (v >= kNoCoChannelSir) v = kNoData;
  if (!Interpolate(x, y, real, grid, left, bottom, measured, error)) return false;
  out.resize(nearest.size());
  for (size_t i = 0; i < nearest.size(); ++i) {
    // The measured squares were thinned to their mean places: where none of those stays within
    // the radius, the nearest square's own value is the cell's.
    const bool coded = nearest[i] == kNoData || nearest[i] >= kNoCoChannelSir;
    out[i] = coded || measured[i] == kNoData ? nearest[i] : measured[i];
  }
  return true;
}

}  // namespace

void GridSystem(int epsg, OGRSpatialReference& srs) {
  if (epsg != 0) {
    srs.importFromEPSG(epsg);
    return;
  }
  PlanMetresSystem(srs);
}

struct GridDegrees::Impl {
  OGRSpatialReference from, to;
  std::unique_ptr<OGRCoordinateTransformation> transform;
};

GridDegrees::GridDegrees(int epsg) : impl_(std::make_unique<Impl>()) {
  RegisterGdal();
  QuietErrors quiet;
  if (impl_->from.importFromEPSG(epsg) != OGRERR_NONE) return;
  impl_->from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  impl_->to.SetWellKnownGeogCS("WGS84");
  impl_->to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  impl_->transform.reset(OGRCreateCoordinateTransformation(&impl_->from, &impl_->to));
}

GridDegrees::~GridDegrees() = default;

bool GridDegrees::ToDegrees(double east, double north, double& longitude, double& latitude) const {
  if (!impl_->transform) return false;
  QuietErrors quiet;
  double x = east, y = north;
  if (!impl_->transform->Transform(1, &x, &y)) return false;
  longitude = x;
  latitude = y;
  return true;
}

bool BuildCoverageGrid(const CoverageSamples& in, const GridChoice& choice, CoverageGrid& grid,
                       std::string& error, GridFailure* failure) {
  grid = CoverageGrid{};
  GridFailure ignored;
  GridFailure& why = failure ? *failure : ignored;
  why = GridFailure::kData;
  if (in.samples.empty()) {
    error = "no sighting with a position";
    return false;
  }
  RegisterGdal();
  QuietErrors quiet;

  // The zone of the middle of the samples' bounds.
  double west = 180, east = -180, south = 90, north = -90;
  for (const CoverageSample& s : in.samples) {
    west = std::min(west, s.longitude);
    east = std::max(east, s.longitude);
    south = std::min(south, s.latitude);
    north = std::max(north, s.latitude);
  }
  // A floor plan's metres are the map's own: nothing to project.
  grid.epsg = in.planMetres ? 0 : UtmEpsg((west + east) / 2, (south + north) / 2);
  Projector projector;
  if (!in.planMetres && !projector.Start(grid.epsg, error)) return false;
  auto project = [&](std::vector<double>& px, std::vector<double>& py) {
    if (!in.planMetres) return projector.Project(px, py);
    for (double& v : px) v = PlanMetres::ToMetres(v);
    for (double& v : py) v = PlanMetres::ToMetres(v);
    return true;
  };

  std::vector<double> x, y;
  x.reserve(in.samples.size());
  y.reserve(in.samples.size());
  for (const CoverageSample& s : in.samples) {
    x.push_back(s.longitude);
    y.push_back(s.latitude);
  }
  if (!project(x, y)) {
    error = QuietErrors::Last("the positions cannot be projected");
    return false;
  }
  // The track and the marks in the same metres.
  std::vector<double> tx, ty;
  for (const TrackStep& s : in.track) {
    tx.insert(tx.end(), {s.fromLongitude, s.toLongitude});
    ty.insert(ty.end(), {s.fromLatitude, s.toLatitude});
  }
  for (const MapMark& m : in.marks) {
    tx.push_back(m.longitude);
    ty.push_back(m.latitude);
  }
  if (!project(tx, ty)) {
    error = QuietErrors::Last("the track cannot be projected");
    return false;
  }
  // The map covers the walk, where nothing was heard too, and the sightings' surroundings.
  const size_t trackEnds = in.track.size() * 2;
  double minX = *std::min_element(x.begin(), x.end()), maxX = *std::max_element(x.begin(), x.end());
  double minY = *std::min_element(y.begin(), y.end()), maxY = *std::max_element(y.begin(), y.end());
  for (size_t i = 0; i < trackEnds; ++i) {
    minX = std::min(minX, tx[i]);
    maxX = std::max(maxX, tx[i]);
    minY = std::min(minY, ty[i]);
    maxY = std::max(maxY, ty[i]);
  }
  const double extent = std::max(maxX - minX, maxY - minY);
  grid.cell = choice.cell > 0 ? choice.cell : DefaultCellMetres(extent);
  grid.radius = choice.radius > 0 ? choice.radius : DefaultRadiusMetres(grid.cell);

  // Edges on whole cells of the zone, so maps of one site made apart line up cell for cell.
  const double left = std::floor((minX - grid.radius) / grid.cell) * grid.cell;
  const double right = std::ceil((maxX + grid.radius) / grid.cell) * grid.cell;
  const double bottom = std::floor((minY - grid.radius) / grid.cell) * grid.cell;
  const double top = std::ceil((maxY + grid.radius) / grid.cell) * grid.cell;
  const double across = std::round((right - left) / grid.cell);
  const double down = std::round((top - bottom) / grid.cell);
  // Written so that a count beyond any number (a cell of 1e-307 m overflows the division, and
  // the edges' difference is then no number at all) fails the test too.
  if (!(across <= kMostAcross && down <= kMostAcross && across * down <= kMostCells)) {
    why = GridFailure::kChoice;
    const bool countable = across <= 1e12 && down <= 1e12;
    error = countable ? "the map would be " + std::to_string(static_cast<int64_t>(across)) +
                            " by " + std::to_string(static_cast<int64_t>(down)) + " cells"
                      : std::string("the map would be far too many cells across");
    error += choice.radius > 0 ? ": choose a larger --cell or a smaller --radius"
                               : ": choose a larger --cell";
    return false;
  }
  grid.west = left;
  grid.north = top;
  // A radius too small to reach past a single sample on a cell's edge still leaves one cell.
  grid.width = std::max(1, static_cast<int>(across));
  grid.height = std::max(1, static_cast<int>(down));

  grid.walked.assign(static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height), 0);
  const auto walk = [&](double east, double north) {
    const double column = std::floor((east - left) / grid.cell);
    const double row = std::floor((top - north) / grid.cell);
    if (column >= 0 && column < grid.width && row >= 0 && row < grid.height)
      grid.walked[static_cast<size_t>(row) * static_cast<size_t>(grid.width) +
                  static_cast<size_t>(column)] = 1;
  };
  for (size_t i = 0; i < x.size(); ++i) walk(x[i], y[i]);
  // The cells the track crosses between places heard at count as walked too: a receiver that
  // scans every few seconds hears at every few metres. A step longer than the radius is a fix
  // lost in between, where the walk's way is not known.
  for (size_t i = 0; i + 1 < trackEnds; i += 2) {
    const double de = tx[i + 1] - tx[i], dn = ty[i + 1] - ty[i];
    const double length = std::hypot(de, dn);
    if (!(length <= grid.radius)) continue;
    const int steps = 1 + static_cast<int>(std::ceil(4 * length / grid.cell));
    for (int k = 0; k <= steps; ++k) walk(tx[i] + de * k / steps, ty[i] + dn * k / steps);
  }

  std::vector<double> levels;
  levels.reserve(in.samples.size());
  for (const CoverageSample& s : in.samples) levels.push_back(s.rssi);
  if (!Interpolate(x, y, levels, grid, left, bottom, grid.levels, error)) return false;
  for (const MetricValues& metric : in.metrics) {
    GridBand band = BandOf(metric.metric, in.choice);
    if (metric.metric == Metric::kBest) {
      // The levels themselves, as a map of them alone has them.
      band.values = grid.levels;
    } else {
      std::vector<double> z;
      z.reserve(in.samples.size());
      for (const CoverageSample& s : in.samples)
        z.push_back(s.index < metric.values.size() ? metric.values[s.index] : kNoData);
      bool made;
      if (metric.metric == Metric::kSir) {
        made = SirValues(x, y, z, grid, left, bottom, band.values, error);
      } else {
        made = band.categorical ? NearestValues(x, y, z, grid, left, band.values, error)
                                : Interpolate(x, y, z, grid, left, bottom, band.values, error);
      }
      if (!made) return false;
    }
    grid.bands.push_back(std::move(band));
  }

  size_t i = 0;
  for (; i < in.track.size() * 2; i += 2)
    grid.track.push_back({{tx[i], ty[i]}, {tx[i + 1], ty[i + 1]}});
  for (const MapMark& m : in.marks) {
    grid.marks.push_back({{tx[i], ty[i]}, m.label});
    ++i;
  }
  AssignServers(in, x, y, grid);
  return true;
}

bool WriteCoverageGeoTiff(const CoverageGrid& grid, const std::string& path, std::string& error) {
  RegisterGdal();
  QuietErrors quiet;
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) {
    error = "GDAL has no GeoTIFF driver";
    return false;
  }
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  WriteLedger ledger;
  const std::string checked = CheckedPath(absolute, ledger);
  const char* const creation[] = {"COMPRESS=DEFLATE", "PREDICTOR=3", "TILED=YES", nullptr};
  const int bands = grid.bands.empty() ? 1 : static_cast<int>(grid.bands.size());
  GDALDatasetH ds = GDALCreate(driver, checked.c_str(), grid.width, grid.height, bands, GDT_Float32,
                               const_cast<char**>(creation));
  auto fail = [&](const std::string& otherwise) {
    error = QuietErrors::Last(otherwise);
    if (const char* prefix = CheckedPrefix(); error.find(prefix) != std::string::npos)
      error = otherwise;
    return false;
  };
  if (!ds) return fail("cannot create the GeoTIFF");
  OGRSpatialReference srs;
  GridSystem(grid.epsg, srs);
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  double transform[6] = {grid.west, grid.cell, 0, grid.north, 0, -grid.cell};
  bool ok = GDALSetGeoTransform(ds, transform) == CE_None && GDALSetProjection(ds, wkt) == CE_None;
  CPLFree(wkt);
  const size_t cells = static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height);
  for (int b = 0; ok && b < bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
    const GridBand* metric = grid.bands.empty() ? nullptr : &grid.bands[static_cast<size_t>(b)];
    const std::vector<float>& values = metric ? metric->values : grid.levels;
    if (values.size() != cells) {
      ok = false;
      break;
    }
    ok = GDALSetRasterNoDataValue(band, kNoData) == CE_None;
    if (!ok) break;
    if (metric) {
      GDALSetDescription(band, metric->description.c_str());
      GDALSetRasterUnitType(band, metric->unit.c_str());
      // What a GIS filters by: the metric's name, its unit, and how its cells were made.
      GDALSetMetadataItem(band, "METRIC", metric->metric.c_str(), nullptr);
      GDALSetMetadataItem(band, "UNIT", metric->unit.c_str(), nullptr);
      GDALSetMetadataItem(band, "CELLS",
                          metric->categorical ? "nearest walked square"
                          : metric->metric == MetricName(Metric::kSir)
                              ? "inverse distance among measured values; the no co-channel code "
                                "from the nearest walked square"
                              : "inverse distance",
                          nullptr);
      if (metric->metric == MetricName(Metric::kSir))
        GDALSetMetadataItem(band, "NO_CO_CHANNEL",
                            (std::to_string(static_cast<int>(kNoCoChannelSir)) +
                             ": no other access point heard on the best server's channel")
                                .c_str(),
                            nullptr);
    } else {
      GDALSetDescription(band, "RSSI (dBm)");
      GDALSetRasterUnitType(band, "dBm");
    }
    ok = GDALRasterIO(band, GF_Write, 0, 0, grid.width, grid.height,
                      const_cast<float*>(values.data()), grid.width, grid.height, GDT_Float32, 0,
                      0) == CE_None;
  }
  if (ok) GDALFlushCache(ds);
  GDALClose(ds);
  if (ok && CPLGetLastErrorType() >= CE_Failure) ok = false;
  if (const int written = ledger.FirstError(); written != 0) {
    error = ReasonOf(written);
    return false;
  }
  return ok || fail("cannot write the GeoTIFF");
}

}  // namespace orvane::survey
