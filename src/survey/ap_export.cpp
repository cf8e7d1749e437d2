/*
 * Feeds the access points one by one to the chosen format's row sink and turns a failure to open,
 * write or commit into a status with the sink's error text.
 */
#include "survey/ap_export.h"

#include "survey/ap_rows.h"

namespace orvane::survey {

ApTableWritten WriteApTable(const std::vector<AccessPoint>& aps, OutputFormat format,
                            const std::string& output, const SinkOptions& options, bool change,
                            bool planMetres) {
  using Status = ApTableWritten::Status;
  ApTableWritten out;
  std::unique_ptr<RowSink> sink = MakeRowSink(format);
  // Plan metres win when both flags are set; Build gets the same two flags, since its cells must
  // match these columns.
  const std::vector<Column>& columns = planMetres ? ApPlanColumns()
                                       : change   ? ApColumnsWithChange()
                                                  : ApColumns();
  // An estimate has no altitude: GIS formats get a layer of 2D points.
  SinkOptions flat = options;
  flat.flat = true;
  if (!sink->Open(output, columns, flat)) {
    out.status = Status::kCannotCreate;
    out.error = sink->Error();
    return out;
  }
  ApRow row;
  for (const AccessPoint& ap : aps) {
    if (!sink->Write(row.Build(ap, change, planMetres), ApRow::Where(ap))) {
      out.status = Status::kCannotWrite;
      out.error = sink->Error();
      sink->Abort();
      return out;
    }
  }
  if (!sink->Commit()) {
    out.error = sink->Error();
    sink->Abort();
    // Only a failed commit can count as stopped, and only with the flag raised; a null flag gives
    // kCannotWrite.
    out.status = options.stop && options.stop->load() ? Status::kStopped : Status::kCannotWrite;
    return out;
  }
  out.leftOut = sink->LinesLeftOut();
  return out;
}

}  // namespace orvane::survey
