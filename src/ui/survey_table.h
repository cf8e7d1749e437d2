// The Survey view's access-point table as Qt models: one row per access point with the cells the
// command line writes, and the view's order and filter over them.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <string_view>
#include <vector>

#include "core/rows.h"
#include "survey/ap_table.h"

class QTableView;

namespace orvane::ui {

// The unit the view's header gives a column of survey::ApColumns() ("dBm", "m", "\u00B0"), or
// empty. The exported titles stay the command line's: a unit is the header's only.
std::string_view ApColumnUnit(std::string_view title);

// Sizes the table's columns to their contents (the header's text included), none wider than a
// long network name needs: the whole of a longer one is in its tooltip.
void FitApColumns(QTableView& table);

// The access points, each a row of the texts `orvane aps` writes (survey::ApColumns()).
class ApTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // A cell's value to order by: its number where it states one, else its text. A cell without a
  // number in a numeric column (no channel heard, no estimate) gives an invalid value.
  static constexpr int kSortRole = Qt::UserRole;
  // The header's role for a column's title as the exports write it (the display adds a unit).
  static constexpr int kTitleRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  // With `change`, the rows of a table against a baseline: survey::ApColumnsWithChange(); with
  // `planMetres`, of a survey placed on a floor plan: survey::ApPlanColumns().
  void Reset(std::vector<survey::AccessPoint> aps, bool change = false, bool planMetres = false);
  const std::vector<survey::AccessPoint>& AccessPoints() const { return aps_; }
  bool Change() const { return change_; }
  bool PlanMetres() const { return planMetres_; }
  // Whether the column's values are numbers (ordered as numbers). A table in plan metres has
  // its x and y where the other has latitude and longitude: the same kinds.
  static bool Numeric(int column);
  // The cell's text as the table writes it.
  const QString& Text(int row, int column) const {
    return cells_[static_cast<size_t>(row)][static_cast<size_t>(column)].text;
  }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Value {
    QString text;
    bool hasNumber = false;
    double number = 0.0;
  };
  const std::vector<Column>& Columns() const;

  std::vector<survey::AccessPoint> aps_;
  bool change_ = false;
  bool planMetres_ = false;
  std::vector<std::vector<Value>> cells_;
};

// Orders numeric columns by number, the others by text, empty cells last either way, and keeps the
// rows whose address or network names hold the filter text. Letters match in either case, and an
// address matches with or without its separators ("0a959d", "00-0A-95").
class ApFilterModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetFilterText(const QString& text);
  const QString& FilterText() const { return filter_; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  QString filter_;
  QString filterHex_;  // the filter without separators, when it could be part of an address
};

}  // namespace orvane::ui
