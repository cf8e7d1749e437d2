// Placeholder until this reader is built: its logs are treated as unrecognised.
#include "readers/registry.h"

namespace orvane {

std::unique_ptr<Product> MakeQuastrel(const std::string&) { return nullptr; }

}  // namespace orvane
