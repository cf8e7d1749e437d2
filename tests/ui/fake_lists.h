// Lists for the bookkeeping without any widget toolkit, and a small product to edit.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/product.h"
#include "ui/selection_book.h"

namespace orvane::ui::testing {

// Rows live in plain vectors, and a product gets its types from constant tables. The check list
// extends the plain list: text and tick share one row entry, while field numbers sit in a second
// vector looked up by the same index. Row arguments must be valid indexes, since only the field
// lookup checks its range.
class FakeList : public virtual ListControl {
 public:
  void Clear() override {
    rows.clear();
    highlighted = -1;
  }
  int Add(const std::string& text) override {
    rows.push_back({text, false});
    return static_cast<int>(rows.size()) - 1;
  }
  void Remove(int row) override {
    rows.erase(rows.begin() + row);
    // Drops the highlight whichever row goes, even one below the highlighted row.
    highlighted = -1;
  }
  int Count() const override { return static_cast<int>(rows.size()); }
  std::string Text(int row) const override { return rows[static_cast<size_t>(row)].first; }
  int Highlighted() const override { return highlighted; }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& row : rows) texts.push_back(row.first);
    return texts;
  }

  std::vector<std::pair<std::string, bool>> rows;
  // -1 means no row. No method here sets another value, so a caller writes the member directly.
  int highlighted = -1;
};

class FakeCheckList : public FakeList, public CheckListControl {
 public:
  void Clear() override {
    FakeList::Clear();
    fieldOf.clear();
  }
  int Add(const std::string& text) override {
    // -1 marks a row without a field until SetField gives it one.
    fieldOf.push_back(-1);
    return FakeList::Add(text);
  }
  void SetTick(int row, bool on) override { rows[static_cast<size_t>(row)].second = on; }
  bool Tick(int row) const override { return rows[static_cast<size_t>(row)].second; }
  void SetField(int row, int field) override { fieldOf[static_cast<size_t>(row)] = field; }
  int Field(int row) const override {
    // An out-of-range row, such as -1 for no highlight, also reads as -1.
    return row >= 0 && row < Count() ? fieldOf[static_cast<size_t>(row)] : -1;
  }
  // Moves a row as a drag does, its field and tick with it.
  void MoveRow(int from, int to) {
    auto row = rows[static_cast<size_t>(from)];
    int field = fieldOf[static_cast<size_t>(from)];
    rows.erase(rows.begin() + from);
    fieldOf.erase(fieldOf.begin() + from);
    // The target index counts rows after the removal: moving 0 to 2 in A, B, C gives B, C, A.
    rows.insert(rows.begin() + to, row);
    fieldOf.insert(fieldOf.begin() + to, field);
  }

  std::vector<int> fieldOf;
};

// Three types, as a reader's constructor would fill them; it never reads a record.
inline constexpr FieldSpec kAlphaFields[] = {{.name = "A0"}, {.name = "A1"}, {.name = "A2"}};
inline constexpr FieldSpec kBetaFields[] = {{.name = "B0"}, {.name = "B1"}};
inline constexpr FieldSpec kGammaFields[] = {{.name = "G0"}};
inline constexpr TypeSpec kTableOnlyTypes[] = {
    {"Alpha", kAlphaFields}, {"Beta", kBetaFields}, {"Gamma", kGammaFields}};

class TableOnly : public Product {
 public:
  // The types are filled at construction, so they are there without any record being read.
  TableOnly() : Product("unused") { FillTypes(kTableOnlyTypes); }
  int32_t ReadRecord() override { return 0; }
  int32_t ParseRecord() override { return kStateOnly; }

 protected:
  void WriteValues(TextValues&, int) override {}
  void WriteValues(CellValues&, int) override {}
};

}  // namespace orvane::ui::testing
