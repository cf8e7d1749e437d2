#include "ui/selection_book.h"

#include <vector>

namespace orvane::ui {

namespace {

bool IsTypeIndex(int type) {
  return type >= 0 && type < kMaxTypes;
}

}  // namespace

SelectionBook::SelectionBook(ListControl& available, ListControl& selected,
                             CheckListControl& fields)
    : available_(available), selected_(selected), fields_(fields) {
  selectedTypes_.fill(kNoType);
}

void SelectionBook::SetProduct(std::shared_ptr<Product> product) {
  product_ = std::move(product);
  DeselectAll();
  fields_.Clear();
  currentType_ = -1;
}

void SelectionBook::ListTypes() {
  available_.Clear();
  if (!product_) return;
  for (int t = 0; t < product_->TypeCount(); ++t) available_.Add(product_->TypeName(t));
}

void SelectionBook::SelectType(int type) {
  if (!product_ || !IsTypeIndex(type) || type >= available_.Count()) return;
  if (selected_.Count() >= kSelectedRows || IsListed(type)) return;
  int row = selected_.Add(available_.Text(type));
  selectedTypes_[static_cast<size_t>(row)] = type;
  product_->MarkTypeSelected(type, row);
}

void SelectionBook::CheckField(int type, int field, bool value) {
  // The type shown may belong to an earlier product; the table always has room for it.
  if (!product_ || !IsTypeIndex(type) || field < 0 || field >= kMaxFields) return;
  product_->SetFieldChecked(type, field, value);
}

void SelectionBook::ShowTypeFields() {
  int row = selected_.Highlighted();
  if (row < 0 || row >= kSelectedRows) return ForgetUnhighlightedFields();
  ShowFields(selectedTypes_[static_cast<size_t>(row)]);
}

void SelectionBook::ShowAvailableFields() {
  int row = available_.Highlighted();
  if (row >= 0) return ShowFields(row);
  ForgetUnhighlightedFields();
}

void SelectionBook::ForgetUnhighlightedFields() {
  if (currentType_ < 0) return;
  if (available_.Highlighted() == currentType_) return;
  if (SelectedType(selected_.Highlighted()) == currentType_) return;
  fields_.Clear();
  currentType_ = -1;
}

void SelectionBook::ShowFields(int32_t type) {
  if (!product_) return;
  currentType_ = type;
  fields_.Clear();
  if (!IsTypeIndex(currentType_) || currentType_ >= product_->TypeCount()) return;
  for (int8_t f : product_->FieldOrder(currentType_)) {
    int added = fields_.Add(product_->FieldName(currentType_, f));
    fields_.SetField(added, f);
    fields_.SetTick(added, product_->IsFieldChecked(currentType_, f));
  }
}

void SelectionBook::FieldsMoved() {
  if (!product_ || !IsTypeIndex(currentType_) || currentType_ >= product_->TypeCount()) return;
  const int count = product_->FieldCount(currentType_);
  if (fields_.Count() != count) return;
  std::vector<int> order;
  std::vector<bool> seen(static_cast<size_t>(count), false);
  for (int row = 0; row < count; ++row) {
    const int f = fields_.Field(row);
    if (f < 0 || f >= count || seen[static_cast<size_t>(f)]) return;
    seen[static_cast<size_t>(f)] = true;
    order.push_back(f);
  }
  product_->SetFieldOrder(currentType_, order);
}

void SelectionBook::SelectHighlighted() {
  int row = available_.Highlighted();
  if (row >= 0) SelectType(row);
}

void SelectionBook::DeselectHighlighted() {
  int r = selected_.Highlighted();
  if (r < 0 || r >= kSelectedRows) return;
  int32_t type = selectedTypes_[static_cast<size_t>(r)];
  for (int i = r; i + 1 < kSelectedRows; ++i)
    selectedTypes_[static_cast<size_t>(i)] = selectedTypes_[static_cast<size_t>(i) + 1];
  selectedTypes_[kSelectedRows - 1] = kNoType;
  if (product_) product_->MarkTypeDeselected(type);
  selected_.Remove(r);
  // The rows that moved up take their new positions.
  if (!product_) return;
  for (int i = r; i < selected_.Count(); ++i) {
    int32_t t = selectedTypes_[static_cast<size_t>(i)];
    if (IsTypeIndex(t)) product_->MarkTypeSelected(t, i);
  }
  ForgetUnhighlightedFields();
}

void SelectionBook::SelectAll() {
  if (!product_) return;
  for (int i = 0; i < available_.Count(); ++i) SelectType(i);
}

void SelectionBook::DeselectAll() {
  selected_.Clear();
  selectedTypes_.fill(kNoType);
  if (!product_) return;
  for (int t = 0; t < kMaxTypes; ++t) product_->MarkTypeDeselected(t);
  ForgetUnhighlightedFields();
}

int32_t SelectionBook::SelectedType(int row) const {
  if (row < 0 || row >= kSelectedRows) return kNoType;
  return selectedTypes_[static_cast<size_t>(row)];
}

bool SelectionBook::AnyFieldTicked() const {
  if (!product_) return false;
  for (int r = 0; r < selected_.Count() && r < kSelectedRows; ++r) {
    int32_t type = selectedTypes_[static_cast<size_t>(r)];
    if (!IsTypeIndex(type)) continue;
    for (int f = 0; f < product_->FieldCount(type); ++f)
      if (product_->IsFieldChecked(type, f)) return true;
  }
  return false;
}

bool SelectionBook::IsListed(int type) const {
  for (int r = 0; r < selected_.Count() && r < kSelectedRows; ++r)
    if (selectedTypes_[static_cast<size_t>(r)] == type) return true;
  return false;
}

}  // namespace orvane::ui
