// The writers behind MakeRowSink, one source file each.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/rows.h"
#include "export/formats.h"

namespace orvane {

// RFC 4180 CSV: UTF-8, comma, quotes where needed, padding trimmed, unique titles.
std::unique_ptr<RowSink> MakeCsvSink();
// An .xlsx workbook, rows streamed in constant memory.
std::unique_ptr<RowSink> MakeXlsxSink();
// WiGLE's CSV of access points heard, each at the latest fix, in its current layout (1.6) or
// its earlier one (1.4).
enum class WigleLayout { kCurrent, kEarlier };
std::unique_ptr<RowSink> MakeWigleSink(WigleLayout layout);
// A capture file of the 802.11 frames with their radio data and positions (in the capture
// module, with libpcap).
std::unique_ptr<RowSink> MakePcapSink();
// GDAL/OGR: the GIS files (kMapInfo, kGeoJson, kKml, kGpkg, kFgb), and a PostGIS table.
std::unique_ptr<RowSink> MakeGisSink(OutputFormat format);
std::unique_ptr<RowSink> MakeDatabaseSink(OutputFormat format);

// Appends one CSV value as RFC 4180 has it, as UTF-8 (text that is not is read as
// Windows-1252), quoted when it holds a comma, a quote or a line break. `alone`: the value is a
// line's only one, and an empty one is quoted so the line is not taken for no record. `scratch`
// is reused for the conversion.
void AppendCsvValue(std::string& line, std::string_view value, bool alone, std::string& scratch);

}  // namespace orvane
