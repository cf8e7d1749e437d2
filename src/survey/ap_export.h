// The access-point table written out: its rows (ApColumns(), in the order given) through the
// output formats' writer, all or nothing. `orvane aps` and the Survey view's export both write
// the table with it, so the same rows give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/rows.h"
#include "export/formats.h"
#include "survey/ap_table.h"

namespace orvane::survey {

struct ApTableWritten {
  // kCannotCreate: the output could not be made; kCannotWrite: a row or the commit failed;
  // kStopped: the stop flag of the options was raised before the commit; the output is then
  // as it was.
  enum class Status { kWritten, kCannotCreate, kCannotWrite, kStopped };
  Status status = Status::kWritten;
  std::string error;    // the writer's reason
  int64_t leftOut = 0;  // rows a format of points only left out (no estimate)
};

// With `change`, the columns of ApColumnsWithChange(): the table against a baseline survey.
// With `planMetres`, those of ApPlanColumns(): a survey placed in a floor plan's metres.
ApTableWritten WriteApTable(const std::vector<AccessPoint>& aps, OutputFormat format,
                            const std::string& output, const SinkOptions& options,
                            bool change = false, bool planMetres = false);

}  // namespace orvane::survey
