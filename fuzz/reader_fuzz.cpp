// The fuzz target of one log format, built once per format folder with ORVANE_FUZZ_FORMAT set
// to the folder's name.
#include <cstdlib>

#include "fuzz_reader.h"
#include "readers/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const orvane::LogFormat* const format = orvane::FindFormat(ORVANE_FUZZ_FORMAT);
  if (format == nullptr) std::abort();
  return orvane::fuzz::FuzzReader(data, size, format->make);
}
