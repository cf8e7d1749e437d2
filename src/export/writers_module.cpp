// The module's one entry point: the workbook and GIS writers, made on request of the program
// that loaded it. The formats' table names this module for the same formats; a format the
// module has no writer for is refused, and the program's loader says so.
#include <new>

#include "export/sinks.h"

namespace {

std::unique_ptr<orvane::RowSink> MakeWriter(orvane::OutputFormat format) {
  using orvane::OutputFormat;
  switch (format) {
    case OutputFormat::kXlsx:
      return orvane::MakeXlsxSink();
    case OutputFormat::kMapInfo:
    case OutputFormat::kGeoJson:
    case OutputFormat::kKml:
    case OutputFormat::kGpkg:
    case OutputFormat::kFgb:
      return orvane::MakeGisSink(format);
    case OutputFormat::kPostgis:
      return orvane::MakeDatabaseSink(format);
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) orvane::RowSink* orvane_make_writer(int format) {
  try {
    return MakeWriter(static_cast<orvane::OutputFormat>(format)).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
