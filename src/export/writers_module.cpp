// The module's one entry point: the workbook and GIS writers, made on request of the program
// that loaded it.
#include <new>

#include "export/sinks.h"

extern "C" __attribute__((visibility("default"))) orvane::RowSink* orvane_make_writer(int format) {
  using orvane::OutputFormat;
  const auto f = static_cast<OutputFormat>(format);
  try {
    switch (f) {
      case OutputFormat::kXlsx:
        return orvane::MakeXlsxSink().release();
      case OutputFormat::kMapInfo:
      case OutputFormat::kGeoJson:
      case OutputFormat::kKml:
      case OutputFormat::kGpkg:
      case OutputFormat::kFgb:
      case OutputFormat::kPostgis:
        return orvane::MakeOgrSink(f).release();
      default:
        return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
