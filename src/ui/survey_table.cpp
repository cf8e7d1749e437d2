/*
 * Renders access points into stored table cells and lets a proxy order and filter the rows. Reset
 * builds each row's texts and numbers once; data, Text and the proxy's comparisons then read those
 * cells, so painting and sorting build no row again. The filter reads the address cell and the
 * names of the access point at the same row, so aps_ and cells_ must stay alike index for index.
 * The two flags given to Reset choose the column list that the counts and header titles come from.
 */
#include "ui/survey_table.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <string>
#include <utility>

#include "core/rows.h"
#include "survey/ap_rows.h"

namespace orvane::ui {

namespace {

// The address's column; the filter also reads every network name heard.
constexpr int kBssidColumn = 0;

QString Utf8(std::string_view bytes) {
  // A name that is not valid UTF-8 reads as Windows-1252, as every output writes it.
  std::string text;
  AppendUtf8(text, bytes);
  // The size goes along, so a name with a zero byte in it keeps what follows that byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Works on a copy: "00-0A-95" gives "000A95". The filter and the address both pass through here,
// so neither's way of writing separators matters.
QString WithoutSeparators(const QString& text) {
  QString out = text;
  out.remove(QLatin1Char(':'));
  out.remove(QLatin1Char('-'));
  return out;
}

// Wide enough for "Main Street Cafe - free wireless" and an address or two.
constexpr int kWidestColumnCharacters = 36;

}  // namespace

// The title must match exactly. The view returned points into literals, so it stays valid, and an
// empty one tells headerData to add no brackets.
std::string_view ApColumnUnit(std::string_view title) {
  static constexpr std::pair<std::string_view, std::string_view> kUnits[] = {
      {"Max RSSI", "dBm"},
      {"Max RSSI Latitude", "\u00B0"},
      {"Max RSSI Longitude", "\u00B0"},
      {"Latitude", "\u00B0"},
      {"Longitude", "\u00B0"},
      {"Radius 90", "m"},
      {"Level at 1 m", "dBm"},
      {"Other Latitude", "\u00B0"},
      {"Other Longitude", "\u00B0"},
      {"Centroid Latitude", "\u00B0"},
      {"Centroid Longitude", "\u00B0"},
      {"Uncertainty", "m"},
  };
  for (const auto& [column, unit] : kUnits)
    if (column == title) return unit;
  return {};
}

// Measures the cells present now, so it belongs after a Reset. With an average character of 8
// pixels, a column of 400 is cut to 288 and one of 120 is left alone.
void FitApColumns(QTableView& table) {
  table.resizeColumnsToContents();
  const int widest = table.fontMetrics().averageCharWidth() * kWidestColumnCharacters;
  QHeaderView* header = table.horizontalHeader();
  for (int c = 0; c < header->count(); ++c)
    if (header->sectionSize(c) > widest) header->resizeSection(c, widest);
}

// Replaces everything between the begin and end calls, so that no attached proxy or view meets new
// rows with old cells or another column list.
void ApTableModel::Reset(std::vector<survey::AccessPoint> aps, bool change, bool planMetres) {
  beginResetModel();
  aps_ = std::move(aps);
  change_ = change;
  planMetres_ = planMetres;
  cells_.clear();
  cells_.reserve(aps_.size());
  survey::ApRow builder;
  for (const survey::AccessPoint& ap : aps_) {
    const Row row = builder.Build(ap, change_, planMetres_);
    std::vector<Value> values;
    values.reserve(row.size());
    for (size_t c = 0; c < row.size(); ++c) {
      const Cell& cell = row[c];
      // The number is kept whether or not the cell states one; hasNumber must be asked before it
      // is used.
      values.push_back({.text = Utf8(row.Text(c)),
                        .hasNumber = cell.number != Cell::Number::kNone,
                        .number = cell.real});
    }
    cells_.push_back(std::move(values));
  }
  endResetModel();
}

// Plan metres win when both flags are set.
const std::vector<Column>& ApTableModel::Columns() const {
  if (planMetres_) return survey::ApPlanColumns();
  return change_ ? survey::ApColumnsWithChange() : survey::ApColumns();
}

// Read from the plain column list whatever table is held. A column beyond that list counts as
// text.
bool ApTableModel::Numeric(int column) {
  const std::vector<Column>& columns = survey::ApColumns();
  if (column < 0 || static_cast<size_t>(column) >= columns.size()) return false;
  const FieldKind kind = columns[static_cast<size_t>(column)].kind;
  return kind == FieldKind::kInteger || kind == FieldKind::kDecimal;
}

int ApTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

int ApTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Columns().size());
}

QVariant ApTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const Value& v = cells_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return v.text;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(
          Qt::AlignVCenter | (Numeric(index.column()) ? Qt::AlignRight : Qt::AlignLeft)));
    case kSortRole:
      // A missing number is invalid rather than 0, which would order it above a level of -60.
      if (Numeric(index.column())) return v.hasNumber ? QVariant(v.number) : QVariant();
      return v.text;
    default:
      return {};
  }
}

QVariant ApTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row headers, other roles and sections out of range get the base class's answer.
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != kTitleRole) ||
      section < 0 || section >= columnCount())
    return QAbstractTableModel::headerData(section, orientation, role);
  const std::vector<Column>& columns = Columns();
  const std::string& title = columns[static_cast<size_t>(section)].title;
  if (role == kTitleRole) return QString::fromStdString(title);
  const std::string_view unit = ApColumnUnit(title);
  QString text = QString::fromStdString(title);
  if (!unit.empty())
    text += QStringLiteral(" (%1)").arg(
        QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size())));
  return text;
}

void ApFilterModel::SetFilterText(const QString& text) {
  filter_ = text.trimmed();
  const QString hex = WithoutSeparators(filter_);
  // "0a:95" is kept as "0a95" and "cafe" as itself, which can then match an address as well as a
  // name; "guest" leaves filterHex_ empty, as does a lone ":".
  bool isHex = !hex.isEmpty();
  for (QChar c : hex) isHex = isHex && (c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c));
  filterHex_ = isHex ? hex : QString();
  invalidateRowsFilter();
}

bool ApFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  if (filter_.isEmpty()) return true;
  // The cast is unchecked: this proxy's source has to be an ApTableModel.
  const auto* model = static_cast<const ApTableModel*>(sourceModel());
  const QString& bssid = model->Text(sourceRow, kBssidColumn);
  if (bssid.contains(filter_, Qt::CaseInsensitive)) return true;
  if (!filterHex_.isEmpty() && WithoutSeparators(bssid).contains(filterHex_, Qt::CaseInsensitive))
    return true;
  // Every name heard, not only the most frequent: a network is found under any of its names.
  for (const std::string& name : model->AccessPoints()[static_cast<size_t>(sourceRow)].names)
    if (Utf8(name).contains(filter_, Qt::CaseInsensitive)) return true;
  return false;
}

bool ApFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant a = left.data(ApTableModel::kSortRole);
  const QVariant b = right.data(ApTableModel::kSortRole);
  const bool numeric = ApTableModel::Numeric(left.column());
  const bool aEmpty = numeric ? !a.isValid() : a.toString().isEmpty();
  const bool bEmpty = numeric ? !b.isValid() : b.toString().isEmpty();
  if (aEmpty || bEmpty) {
    // Empty cells end the table whichever way it is ordered: a descending order asks with the
    // cells swapped, so there an empty cell is the smaller one.
    if (aEmpty == bEmpty) return false;
    return sortOrder() == Qt::AscendingOrder ? bEmpty : aEmpty;
  }
  // As numbers 9 comes before 10; as text it would come after.
  if (numeric) return a.toDouble() < b.toDouble();
  return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
}

}  // namespace orvane::ui
