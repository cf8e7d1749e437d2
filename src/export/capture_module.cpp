// The capture module's one entry point: the capture file writer, made on request of the program
// that loaded it.
#include <new>

#include "export/formats.h"
#include "export/sinks.h"

extern "C" __attribute__((visibility("default"))) orvane::RowSink* orvane_make_capture_writer(int) {
  try {
    return orvane::MakePcapSink().release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
