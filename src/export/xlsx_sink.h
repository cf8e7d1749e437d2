// The workbook writer with a sheet size of choice, so a test can fill sheets with a handful of
// rows instead of a million.
#pragma once

#include <cstdint>
#include <memory>

#include "core/rows.h"

namespace orvane {

// Rows per sheet, the titles row included; the writer's own default is Excel's limit.
std::unique_ptr<RowSink> MakeXlsxSinkForTest(uint32_t rowsPerSheet);

}  // namespace orvane
