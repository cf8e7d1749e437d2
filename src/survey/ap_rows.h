// The access-point table as output rows: its columns, and each access point as a row any output
// format's writer takes (text, CSV, workbook, GIS tables, where the estimate is the point).
#pragma once

#include <string>
#include <vector>

#include "core/rows.h"
#include "survey/ap_table.h"

namespace orvane::survey {

// The columns, in output order: "BSSID", "SSID", "Channel", "Channels", "Privacy",
// "First Seen", "Last Seen", "Clock", "Sightings", "Logs", "Max RSSI", "Max RSSI Seen",
// "Max RSSI Latitude", "Max RSSI Longitude", "Latitude", "Longitude", "Uncertainty",
// "Estimate Sightings".
const std::vector<Column>& ApColumns();

// Builds one access point's row; the row stays valid until the next Build.
class ApRow {
 public:
  Row Build(const AccessPoint& ap);
  // Where the writers place the access point: the estimate (no point without one).
  static Position Where(const AccessPoint& ap);

 private:
  void Add(std::string_view text);
  void AddInteger(int64_t value);
  void AddDecimal(double value, int decimals);

  std::string text_;
  std::vector<Cell> cells_;
};

}  // namespace orvane::survey
