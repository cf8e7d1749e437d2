// The module's entry points, one per writer it holds: the workbook, the GIS files and the
// database, each made on request of the program that loaded the module. The formats' table names
// the entry point of each format's writer.
#include <memory>
#include <new>

#include "export/formats.h"
#include "export/sinks.h"

namespace {

template <class Make>
orvane::RowSink* Made(Make make) {
  try {
    return make().release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

#define ORVANE_ENTRY extern "C" __attribute__((visibility("default"))) orvane::RowSink*

ORVANE_ENTRY orvane_make_workbook_writer(int) {
  return Made([] { return orvane::MakeXlsxSink(); });
}

ORVANE_ENTRY orvane_make_gis_writer(int format) {
  return Made([format] { return orvane::MakeGisSink(static_cast<orvane::OutputFormat>(format)); });
}

ORVANE_ENTRY orvane_make_database_writer(int format) {
  return Made(
      [format] { return orvane::MakeDatabaseSink(static_cast<orvane::OutputFormat>(format)); });
}
