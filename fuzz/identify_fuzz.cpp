/*
 * Feeds each fuzz input to log identification as a whole log.
 */
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvane::fuzz::FuzzIdentify(data, size);
}
