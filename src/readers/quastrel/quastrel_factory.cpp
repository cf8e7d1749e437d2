/*
 * Creates the Quastrel reader for a file name; the caller owns it.
 */
#include "readers/quastrel/quastrel.h"
#include "readers/quastrel/format.h"

namespace orvane {

std::unique_ptr<Product> MakeQuastrel(const std::string& fileName) {
  return std::make_unique<quastrel::Quastrel>(fileName);
}

}  // namespace orvane
