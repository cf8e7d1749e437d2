#include "export/sinks.h"

namespace orvane {

std::unique_ptr<RowSink> MakeXlsxSink() {
  return nullptr;
}

}  // namespace orvane
