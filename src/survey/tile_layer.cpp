#include "survey/tile_layer.h"

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <memory>

#include "export/formats.h"
#include "export/gdal_errors.h"
#include "survey/coverage_grid.h"

namespace orvane::survey {

namespace {

// The driver's own option for this thread while the layer is written (GeoPackage's change
// time, fixed so that the same logs and choices give the same bytes), as the GIS writer sets it.
class DriverOption {
 public:
  explicit DriverOption(const GdalOption& option) : key_(option.key) {
    if (!key_) return;
    if (const char* old = CPLGetThreadLocalConfigOption(key_, nullptr)) {
      had_ = true;
      old_ = old;
    }
    CPLSetThreadLocalConfigOption(key_, option.value);
  }
  ~DriverOption() {
    if (key_) CPLSetThreadLocalConfigOption(key_, had_ ? old_.c_str() : nullptr);
  }
  DriverOption(const DriverOption&) = delete;
  DriverOption& operator=(const DriverOption&) = delete;

 private:
  const char* key_;
  bool had_ = false;
  std::string old_;
};

// A metric's name as a column's stem: letters, digits and underscores, lower case.
std::string Stem(const std::string& metric) {
  std::string out;
  for (char c : metric) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    out += plain ? c : '_';
  }
  return out;
}

struct Dataset {
  GDALDataset* ds = nullptr;
  ~Dataset() { Close(); }
  // SQLite's last writes come at the close, which says nothing itself: its failure is GDAL's
  // last error.
  bool Close() {
    if (!ds) return true;
    CPLErrorReset();
    GDALClose(ds);
    ds = nullptr;
    return CPLGetLastErrorType() < CE_Failure;
  }
};

}  // namespace

bool WriteTileLayer(const CoverageGrid& grid, const TileLayout& tiles, const std::string& path,
                    size_t& written, std::string& error) {
  written = 0;
  RegisterGdal();
  QuietErrors quiet;
  const GdalDriver& gpkg = FormatInfo(OutputFormat::kGpkg).gdal;
  DriverOption option(gpkg.threadOption);
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(gpkg.name);
  if (!driver) {
    error = "the tiles' GeoPackage: GDAL has no GeoPackage driver";
    return false;
  }
  // The command names the map; this says which of its files failed.
  auto fail = [&](const std::string& otherwise) {
    error = "the tiles' GeoPackage: " + QuietErrors::Last(otherwise);
    return false;
  };
  // SQLite checks each of its writes and its locking needs the disk's own file: the path as it
  // is.
  Dataset out;
  out.ds = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (!out.ds) return fail("cannot create the GeoPackage");
  OGRSpatialReference srs;
  GridSystem(tiles.epsg, srs);
  char side[32];
  std::snprintf(side, sizeof side, "%g", tiles.side);
  std::string description = std::string("Tiles of ") + side + " m judged by";
  for (size_t k = 0; k < tiles.requirements.size(); ++k)
    description += (k > 0 ? ", " : " ") + tiles.requirements[k].text;
  // The units, which the columns' names leave out.
  std::string units;
  for (const TileLayout::Metric& m : tiles.metrics)
    if (!m.unit.empty()) units += (units.empty() ? "" : ", ") + m.name + " in " + m.unit;
  if (!units.empty()) description += "; " + units;
  const std::string descriptionOption = "DESCRIPTION=" + description;
  const char* const options[] = {descriptionOption.c_str(), nullptr};
  OGRLayer* layer = out.ds->CreateLayer(kTileLayer, &srs, wkbPolygon, const_cast<char**>(options));
  if (!layer) return fail("cannot create the tiles' layer");

  // Each column's alias says in words what its short name means, units and all (where GDAL
  // writes aliases into a GeoPackage: from 3.7 on).
  auto add = [&](const std::string& name, OGRFieldType type, const std::string& alias) {
    OGRFieldDefn field(name.c_str(), type);
    field.SetAlternativeName(alias.c_str());
    return layer->CreateField(&field) == OGRERR_NONE;
  };
  bool ok = add("samples", OFTInteger64, "walked cells");
  for (const TileLayout::Metric& m : tiles.metrics)
    for (const char* statistic : {"min", "median", "max"})
      ok = ok && add(Stem(m.name) + "_" + statistic, OFTReal,
                     m.name + " " + statistic + (m.unit.empty() ? "" : " (" + m.unit + ")"));
  for (const Requirement& r : tiles.requirements) ok = ok && add(r.column, OFTString, r.text);
  ok = ok && add("verdict", OFTString, "every requirement") &&
       add("pass_percent", OFTReal, "walked cells passing every requirement (%)");
  if (!ok) return fail("cannot create the tiles' columns");

  if (out.ds->StartTransaction() != OGRERR_NONE) return fail("cannot write the tiles");
  const OGRFeatureDefn* definition = layer->GetLayerDefn();
  auto write = [&](const Tile& tile) {
    OGRFeature feature(const_cast<OGRFeatureDefn*>(definition));
    int field = 0;
    feature.SetField(field++, static_cast<GIntBig>(tile.samples));
    for (const TileStatistic& s : tile.statistics)
      for (float v : {s.min, s.median, s.max}) {
        if (v == kNoData)
          feature.SetFieldNull(field);
        else
          feature.SetField(field, static_cast<double>(v));
        ++field;
      }
    for (Verdict v : tile.verdicts) feature.SetField(field++, std::string(VerdictName(v)).c_str());
    feature.SetField(field++, std::string(VerdictName(tile.overall)).c_str());
    feature.SetField(field++, tile.passPercent);
    auto ring = std::make_unique<OGRLinearRing>();
    const double w = tile.west, e = tile.west + tiles.side;
    const double n = tile.north, s = tile.north - tiles.side;
    // Anticlockwise, as simple features want an outer ring.
    ring->addPoint(w, s);
    ring->addPoint(e, s);
    ring->addPoint(e, n);
    ring->addPoint(w, n);
    ring->addPoint(w, s);
    auto square = std::make_unique<OGRPolygon>();
    square->addRingDirectly(ring.release());
    feature.SetGeometryDirectly(square.release());
    if (layer->CreateFeature(&feature) != OGRERR_NONE) return false;
    ++written;
    return true;
  };
  if (!EachTile(grid, tiles, write)) return fail("cannot write the tiles");
  if (out.ds->CommitTransaction() != OGRERR_NONE) return fail("cannot write the tiles");
  if (!out.Close()) return fail("cannot finish the GeoPackage");
  return true;
}

}  // namespace orvane::survey
