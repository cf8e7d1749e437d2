// The access-point table as output rows: its columns, and each access point as a row any output
// format's writer takes (text, CSV, workbook, GIS tables, where the estimate is the point).
#pragma once

#include <string>
#include <vector>

#include "core/rows.h"
#include "survey/ap_table.h"

namespace orvane::survey {

// The columns, in output order: "BSSID", "SSID", "Vendor", "Device", "Channel", "Channels",
// "Privacy", "First Seen", "Last Seen", "Clock", "Sightings", "Logs", "Max RSSI",
// "Max RSSI Seen", "Max RSSI Latitude", "Max RSSI Longitude", "Latitude", "Longitude",
// "Radius 90", "Method", "Level at 1 m", "Exponent", "Other Latitude", "Other Longitude",
// "Centroid Latitude", "Centroid Longitude", "Uncertainty", "Estimate Sightings".
const std::vector<Column>& ApColumns();
// ApColumns() and, last, "Change": the table against a baseline survey (survey/baseline.h).
const std::vector<Column>& ApColumnsWithChange();
// ApColumns() of a survey placed in a floor plan's metres: each latitude and longitude pair is
// instead the place's "X (m)" and "Y (m)" ("Max RSSI X (m)", "X (m)", "Other X (m)",
// "Centroid X (m)"...), x to the right and y up.
const std::vector<Column>& ApPlanColumns();

// The "Method" cell: "fit", "fit, side unknown" (the sightings lie on one line: "Other
// Latitude" and "Other Longitude" give the estimate's mirror image across it), "centroid", or
// empty without an estimate.
std::string_view MethodText(const AccessPoint& ap);
// The "Privacy" cell: "Open", "Encrypted", "Open; Encrypted", or empty when no record said.
std::string_view PrivacyText(const AccessPoint& ap);

// A row's cells as they are added, with the texts every writer expects.
class RowBuilder {
 public:
  void Clear();
  void Text(std::string_view text);
  void Integer(int64_t value);
  void Decimal(double value, int decimals);
  // The row of the cells added since Clear; valid until the next change.
  Row Built() const { return Row(text_, cells_); }

 private:
  std::string text_;
  std::vector<Cell> cells_;
};

// Builds one access point's row; the row stays valid until the next Build.
class ApRow {
 public:
  // With `change`, the row of ApColumnsWithChange(); with `planMetres`, of ApPlanColumns() (the
  // places are plan metres carried as degrees, PlanMetres).
  Row Build(const AccessPoint& ap, bool change = false, bool planMetres = false);
  // Where the writers place the access point: the estimate (no point without one).
  static Position Where(const AccessPoint& ap);

 private:
  RowBuilder row_;
};

// The store a team shares: every sighting of the logs given, one row each, in the database table
// kSightingsTable, and the table kApTable, the access-point table of them made by the database
// at every store, with the columns of ApColumns() (lower case) and the estimate as its point.
inline constexpr const char* kSightingsTable = "orvane_sightings";
inline constexpr const char* kApTable = "orvane_aps";

// "BSSID", "SSID", "Channel", "Privacy", "RSSI", "Seen", "Clock".
const std::vector<Column>& SightingColumns();

class SightingRow {
 public:
  Row Build(const ApSighting& sighting);

 private:
  RowBuilder row_;
};

// The statements that make kApTable anew from kSightingsTable, run in the transaction that
// stores the sightings: a view of that name (its earlier form) is dropped, the table is made
// with its key where it does not exist, and its rows are replaced by those computed now.
std::vector<std::string> ApTableStatements();

}  // namespace orvane::survey
