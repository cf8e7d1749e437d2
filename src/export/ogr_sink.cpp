#include "export/sinks.h"

namespace orvane {

std::unique_ptr<RowSink> MakeOgrSink(OutputFormat) {
  return nullptr;
}

}  // namespace orvane
