// The Survey view's table models: a header that gives units while the exports keep the command
// line's titles, columns as wide as what they hold, and empty cells after every value whichever
// way a column is ordered.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>
#include <string>
#include <vector>

#include "survey/ap_rows.h"
#include "ui/survey_table.h"

namespace orvane::ui {
namespace {

// Builds one row for the table model. A negative radius stands for an access point without a
// position estimate: -1 makes estimated false and the method kNone, while 12.5 gives true and
// kCentroid. Latitude and longitude are filled in either way, so a test that reads them must not
// take them as a sign of an estimate.
survey::AccessPoint Ap(const char* address, std::vector<std::string> names, double radius,
                       std::string vendor) {
  survey::AccessPoint ap;
  // The parse result is dereferenced unchecked, so callers must pass a well-formed address.
  ap.bssid = *MacAddress::Parse(address);
  ap.names = std::move(names);
  ap.sightings = 3;
  ap.hasRssi = true;
  ap.maxRssi = -60;
  ap.estimated = radius >= 0;
  ap.latitude = 52.5;
  ap.longitude = 13.4;
  ap.method =
      ap.estimated ? survey::AccessPoint::Method::kCentroid : survey::AccessPoint::Method::kNone;
  ap.radius90 = radius;
  ap.vendor = std::move(vendor);
  return ap;
}

// Looks a column up by its title without the unit, so tests need no fixed positions. A missing
// title fails the test but still returns 0, which lets the caller run on and report its other
// checks.
int ColumnOf(const ApTableModel& model, const QString& title) {
  for (int c = 0; c < model.columnCount(); ++c)
    if (model.headerData(c, Qt::Horizontal, ApTableModel::kTitleRole).toString() == title) return c;
  ADD_FAILURE() << "no column " << title.toStdString();
  return 0;
}

TEST(SurveyTable, TheHeaderGivesUnitsTheExportsTitlesDoNot) {
  ApTableModel model;
  struct Case {
    const char* title;
    const char* shown;
  };
  const Case cases[] = {
      {"BSSID", "BSSID"},
      {"Max RSSI", "Max RSSI (dBm)"},
      {"Radius 90", "Radius 90 (m)"},
      {"Uncertainty", "Uncertainty (m)"},
      {"Level at 1 m", "Level at 1 m (dBm)"},
      {"Latitude", "Latitude (\u00B0)"},
      {"Centroid Longitude", "Centroid Longitude (\u00B0)"},
      {"Exponent", "Exponent"},
      {"Sightings", "Sightings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const int column = ColumnOf(model, c.title);
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
              QString::fromUtf8(c.shown));
    // The model's column number also indexes ApColumns(), so both must keep the same order.
    EXPECT_EQ(survey::ApColumns()[static_cast<size_t>(column)].title, c.title);
  }
  // Every unit names a column there is: a title renamed would lose its unit unnoticed.
  int withUnits = 0;
  // Each comparison adds 0 or 1. Giving a column a unit, or taking one away, means changing the
  // expected count below.
  for (const Column& column : survey::ApColumns()) withUnits += !ApColumnUnit(column.title).empty();
  EXPECT_EQ(withUnits, 12);
}

TEST(SurveyTable, EmptyCellsStandLastEitherWayAndColumnsFitTheirContents) {
  ApTableModel model;
  const std::string longName(80, 'n');
  // The second row has no radius, and the second and fourth have no vendor, so both sorted columns
  // hold empty cells.
  model.Reset({Ap("00:02:2D:11:22:33", {"lab"}, 12.5, "Acme"), Ap("00:02:2D:11:22:34", {}, -1, ""),
               Ap("00:02:2D:11:22:35", {longName}, 3.0, "Bolt"),
               Ap("00:02:2D:11:22:36", {"cafe"}, 40.0, "")});
  ApFilterModel proxy;
  proxy.setSourceModel(&model);
  QTableView table;
  table.setModel(&proxy);
  table.setSortingEnabled(true);

  struct Case {
    const char* title;
    Qt::SortOrder order;
    std::vector<QString> expected;
  };
  // Descending is not ascending reversed, since the empty cells stay at the bottom. The radii also
  // tell number order from text order: as text, "12.5" would come before "3.0".
  const Case cases[] = {
      {"Radius 90", Qt::AscendingOrder, {"3.0", "12.5", "40.0", ""}},
      {"Radius 90", Qt::DescendingOrder, {"40.0", "12.5", "3.0", ""}},
      {"Vendor", Qt::AscendingOrder, {"Acme", "Bolt", "", ""}},
      {"Vendor", Qt::DescendingOrder, {"Bolt", "Acme", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + (c.order == Qt::AscendingOrder ? " up" : " down"));
    const int column = ColumnOf(model, c.title);
    // The sort goes through the proxy, so the rows are read back from it and not from the model.
    table.sortByColumn(column, c.order);
    std::vector<QString> shown;
    for (int r = 0; r < proxy.rowCount(); ++r)
      shown.push_back(proxy.index(r, column).data().toString());
    EXPECT_EQ(shown, c.expected);
  }

  FitApColumns(table);
  const QHeaderView* header = table.horizontalHeader();
  // Widths are measured in the table's own font, so the bounds hold whatever font the platform
  // supplies.
  const QFontMetrics metrics = table.fontMetrics();
  // The whole address and the whole title with its unit; a name of 80 letters is cut short.
  EXPECT_GE(header->sectionSize(ColumnOf(model, "BSSID")),
            metrics.horizontalAdvance("00:02:2D:11:22:33"));
  EXPECT_GE(header->sectionSize(ColumnOf(model, "Radius 90")),
            metrics.horizontalAdvance("Radius 90 (m)"));
  const int ssid = header->sectionSize(ColumnOf(model, "SSID"));
  EXPECT_LT(ssid, metrics.horizontalAdvance(QString::fromStdString(longName)));
  // No row has this name; it only sets a least width, enough for 16 ordinary characters.
  EXPECT_GE(ssid, metrics.horizontalAdvance("Main Street Cafe"));
  // A narrow column stays narrow.
  EXPECT_LT(header->sectionSize(ColumnOf(model, "Logs")),
            header->sectionSize(ColumnOf(model, "BSSID")));
}

}  // namespace
}  // namespace orvane::ui
