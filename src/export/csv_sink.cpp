#include "export/sinks.h"

namespace orvane {

std::unique_ptr<RowSink> MakeCsvSink() {
  return nullptr;
}

}  // namespace orvane
