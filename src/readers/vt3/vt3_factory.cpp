/*
 * Supplies the vt3 format's make function; each call builds a fresh reader.
 */
#include "readers/vt3/format.h"
#include "readers/vt3/vt3.h"

namespace orvane {

std::unique_ptr<Product> MakeVT3(const std::string& fileName) {
  return std::make_unique<vt3::VT3>(fileName);
}

}  // namespace orvane
