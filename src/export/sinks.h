// The writers behind MakeRowSink, one source file each.
#pragma once

#include <memory>

#include "core/rows.h"
#include "export/formats.h"

namespace orvane {

// RFC 4180 CSV: UTF-8, comma, quotes where needed, padding trimmed, unique titles.
std::unique_ptr<RowSink> MakeCsvSink();
// An .xlsx workbook, rows streamed in constant memory.
std::unique_ptr<RowSink> MakeXlsxSink();
// GDAL/OGR: kMapInfo, kGeoJson, kKml, kGpkg, kFgb (files) and kPostgis (a database).
std::unique_ptr<RowSink> MakeOgrSink(OutputFormat format);

}  // namespace orvane
