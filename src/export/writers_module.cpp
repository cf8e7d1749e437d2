// The module's one entry point: the workbook and GIS writers, made on request of the program
// that loaded it, through the module's own rows of the formats' table.
#include <new>

#include "export/formats.h"

extern "C" __attribute__((visibility("default"))) orvane::RowSink* orvane_make_writer(int format) {
  using orvane::OutputFormat;
  using orvane::OutputFormatInfo;
  const auto formats = orvane::OutputFormats();
  if (format < 0 || static_cast<size_t>(format) >= formats.size()) return nullptr;
  const OutputFormatInfo& info = formats[static_cast<size_t>(format)];
  if (info.writer.module != orvane::kWritersModule || !info.writer.make) return nullptr;
  try {
    return info.writer.make(static_cast<OutputFormat>(format)).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
