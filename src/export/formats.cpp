#include "export/formats.h"

#include <array>

#include "export/sinks.h"

namespace orvane {

namespace {

// key, label, extension, titles, eol, delimiter, standard output, database
constexpr std::array kFormats{
    OutputFormatInfo{OutputFormat::kText, "text", "Text", ".out", true, true, true, true, false},
    OutputFormatInfo{OutputFormat::kCsv, "csv", "CSV (comma-separated values)", ".csv", true, true,
                     false, true, false},
    OutputFormatInfo{OutputFormat::kXlsx, "xlsx", "Excel workbook", ".xlsx", true, false, false,
                     false, false},
    OutputFormatInfo{OutputFormat::kMapInfo, "mapinfo", "MapInfo table", ".tab", false, false,
                     false, false, false},
    OutputFormatInfo{OutputFormat::kGeoJson, "geojson", "GeoJSON", ".geojson", false, false, false,
                     true, false},
    OutputFormatInfo{OutputFormat::kKml, "kml", "KML", ".kml", false, false, false, false, false},
    OutputFormatInfo{OutputFormat::kGpkg, "gpkg", "GeoPackage", ".gpkg", false, false, false, false,
                     false},
    OutputFormatInfo{OutputFormat::kFgb, "fgb", "FlatGeobuf", ".fgb", false, false, false, false,
                     false},
    OutputFormatInfo{OutputFormat::kPostgis, "postgis", "PostGIS database", "", false, false, false,
                     false, true},
};

}  // namespace

std::span<const OutputFormatInfo> OutputFormats() {
  return kFormats;
}

const OutputFormatInfo& FormatInfo(OutputFormat format) {
  for (const OutputFormatInfo& info : kFormats)
    if (info.format == format) return info;
  return kFormats[0];
}

const OutputFormatInfo* FindOutputFormat(std::string_view key) {
  for (const OutputFormatInfo& info : kFormats)
    if (info.key == key) return &info;
  return nullptr;
}

std::string DefaultOutputName(const std::string& input, OutputFormat format) {
  const OutputFormatInfo& info = FormatInfo(format);
  if (info.database) return {};
  const std::string stem = input.size() < 4 ? std::string() : input.substr(0, input.size() - 4);
  return stem + std::string(info.extension);
}

std::unique_ptr<RowSink> MakeRowSink(OutputFormat format) {
  switch (format) {
    case OutputFormat::kText:
      return nullptr;
    case OutputFormat::kCsv:
      return MakeCsvSink();
    case OutputFormat::kXlsx:
      return MakeXlsxSink();
    case OutputFormat::kMapInfo:
    case OutputFormat::kGeoJson:
    case OutputFormat::kKml:
    case OutputFormat::kGpkg:
    case OutputFormat::kFgb:
    case OutputFormat::kPostgis:
      return MakeOgrSink(format);
  }
  return nullptr;
}

}  // namespace orvane
