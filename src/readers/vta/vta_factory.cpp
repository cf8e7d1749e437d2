/*
 * Supplies the vta format's make function; the caller owns the returned reader.
 */
#include "readers/vta/format.h"
#include "readers/vta/vta_reader.h"

namespace orvane {

std::unique_ptr<Product> MakeVTA(const std::string& fileName) {
  return std::make_unique<vta::VTA>(fileName);
}

}  // namespace orvane
