// The capture module's one entry point: the capture file writer, made on request of the program
// that loaded it.
#include <new>

#include "export/formats.h"
#include "export/sinks.h"

extern "C" __attribute__((visibility("default"))) orvane::RowSink* orvane_make_writer(int format) {
  if (format != static_cast<int>(orvane::OutputFormat::kPcap)) return nullptr;
  try {
    return orvane::MakePcapSink().release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
