/*
 * Runs each fuzz input through the shared reader checks with MakeQuastrel's reader.
 */
#include "fuzz_reader.h"
#include "readers/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvane::fuzz::FuzzReader(data, size, orvane::MakeQuastrel);
}
