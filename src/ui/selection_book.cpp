/*
 * Turns what the user does in the three lists into edits of one Selection and redraws the check
 * list from it. Selecting and deselecting change the Selected list and selection_ together, so the
 * two must agree again by the end of each call. Ticks and drags go to the type in currentType_,
 * which ShowFields sets before it fills the check list. SetProduct has to come first, since edits
 * are ignored without a product, and ListTypes after it, because SelectType takes its text from
 * Available's rows.
 */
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
    : available_(available), selected_(selected), fields_(fields) {}

void SelectionBook::SetProduct(std::shared_ptr<Product> product) {
  product_ = std::move(product);
  selection_ = Selection::Nothing(product_ ? product_->TypeCount() : 0);
  DeselectAll();
  // Clearing here is unconditional because DeselectAll is not enough: it keeps the fields on show
  // when Available still highlights the row of the type shown.
  fields_.Clear();
  SetCurrentType(-1);
}

void SelectionBook::SetCurrentType(int32_t type) {
  currentType_ = type;
  fields_.ShowsFieldsOf(IsProductType(type) ? product_->TypeName(type) : std::string());
}

void SelectionBook::ListTypes() {
  available_.Clear();
  if (!product_) return;
  for (int t = 0; t < product_->TypeCount(); ++t) available_.Add(product_->TypeName(t));
}

bool SelectionBook::IsProductType(int type) const {
  return product_ && IsTypeIndex(type) && type < product_->TypeCount();
}

void SelectionBook::SelectType(int type) {
  // Available may hold fewer rows than the product has types, for instance before ListTypes has
  // run, so the row is checked as well as the type.
  if (!IsProductType(type) || type >= available_.Count()) return;
  if (selected_.Count() >= kSelectedRows || IsListed(type)) return;
  // Add appends, so the new row equals walkCount. With two rows listed, type 5 gets row 2, order 2
  // and walk[2], and walkCount becomes 3.
  const int row = selected_.Add(available_.Text(type));
  Selection::Type& chosen = selection_.types[static_cast<size_t>(type)];
  chosen.selected = true;
  chosen.order = row;
  selection_.walk[static_cast<size_t>(selection_.walkCount++)] = static_cast<int8_t>(type);
}

void SelectionBook::CheckField(int type, int field, bool value) {
  // The type shown may belong to an earlier product; the selection always has room for it.
  if (!product_ || !IsTypeIndex(type) || field < 0 || field >= kMaxFields) return;
  selection_.types[static_cast<size_t>(type)].checked[static_cast<size_t>(field)] = value;
}

void SelectionBook::ShowTypeFields() {
  int row = selected_.Highlighted();
  if (row < 0 || row >= kSelectedRows) return ForgetUnhighlightedFields();
  ShowFields(SelectedType(row));
}

void SelectionBook::ShowAvailableFields() {
  int row = available_.Highlighted();
  if (row >= 0) return ShowFields(row);
  ForgetUnhighlightedFields();
}

void SelectionBook::ForgetUnhighlightedFields() {
  if (currentType_ < 0) return;
  if (available_.Highlighted() == currentType_) return;
  // With nothing highlighted SelectedType gives kNoType, which cannot match here because
  // currentType_ is already known not to be negative.
  if (SelectedType(selected_.Highlighted()) == currentType_) return;
  fields_.Clear();
  SetCurrentType(-1);
}

void SelectionBook::ShowFields(int32_t type) {
  if (!product_) return;
  fields_.Clear();
  SetCurrentType(type);
  // A type such as kNoType still empties the list, but must stop here before it is used as an
  // index.
  if (!IsProductType(currentType_)) return;
  const Selection::Type& shown = selection_.types[static_cast<size_t>(currentType_)];
  const int count = product_->FieldCount(currentType_);
  for (int i = 0; i < count; ++i) {
    // Row i shows field f, and the name and tick are looked up by f, so each tick stays with its
    // field in a reordered type.
    const int8_t f = shown.fieldOrder[static_cast<size_t>(i)];
    int added = fields_.Add(product_->FieldName(currentType_, f));
    fields_.SetField(added, f);
    fields_.SetTick(added, shown.checked[static_cast<size_t>(f)]);
  }
}

void SelectionBook::FieldsMoved() {
  if (!IsProductType(currentType_)) return;
  const int count = product_->FieldCount(currentType_);
  if (fields_.Count() != count) return;
  // The new order is built aside, so a bad row leaves the stored one untouched. Equal counts with
  // no field out of range or repeated prove that every field is there: rows holding 2, 0, 1 give
  // the order 2, 0, 1, and slots past the count keep table order.
  std::array<int8_t, kMaxFields> order = Selection::TableOrder();
  std::vector<bool> seen(static_cast<size_t>(count), false);
  for (int row = 0; row < count; ++row) {
    const int f = fields_.Field(row);
    if (f < 0 || f >= count || seen[static_cast<size_t>(f)]) return;
    seen[static_cast<size_t>(f)] = true;
    order[static_cast<size_t>(row)] = static_cast<int8_t>(f);
  }
  selection_.types[static_cast<size_t>(currentType_)].fieldOrder = order;
}

void SelectionBook::SelectHighlighted() {
  int row = available_.Highlighted();
  if (row >= 0) SelectType(row);
}

void SelectionBook::DeselectHighlighted() {
  const int r = selected_.Highlighted();
  if (r < 0 || r >= selection_.walkCount) return;
  Selection::Type& gone =
      selection_.types[static_cast<size_t>(selection_.walk[static_cast<size_t>(r)])];
  gone.selected = false;
  gone.order = -1;
  // The rows below move up one position each.
  for (int i = r; i + 1 < selection_.walkCount; ++i) {
    // Taking row 0 out of walk 4, 7, 2 leaves 7, 2, whose orders become 0 and 1.
    const int8_t moved = selection_.walk[static_cast<size_t>(i) + 1];
    selection_.walk[static_cast<size_t>(i)] = moved;
    selection_.types[static_cast<size_t>(moved)].order = i;
  }
  --selection_.walkCount;
  selected_.Remove(r);
  // Must follow Remove, which leaves Selected without a highlight: the fields then stay only if
  // Available highlights the same type.
  ForgetUnhighlightedFields();
}

void SelectionBook::SelectAll() {
  if (!product_) return;
  for (int i = 0; i < available_.Count(); ++i) SelectType(i);
}

// Ticks and field orders are left alone, so a type selected again comes back with them.
void SelectionBook::DeselectAll() {
  selected_.Clear();
  for (Selection::Type& type : selection_.types) {
    type.selected = false;
    type.order = -1;
  }
  selection_.walkCount = 0;
  if (!product_) return;
  ForgetUnhighlightedFields();
}

int32_t SelectionBook::SelectedType(int row) const {
  if (row < 0 || row >= selection_.walkCount) return kNoType;
  return selection_.walk[static_cast<size_t>(row)];
}

// Ticks on types outside walk do not count, though the user can set them from Available's fields.
bool SelectionBook::AnyFieldTicked() const {
  if (!product_) return false;
  for (int r = 0; r < selection_.walkCount; ++r) {
    const int type = selection_.walk[static_cast<size_t>(r)];
    for (int f = 0; f < product_->FieldCount(type); ++f)
      if (selection_.IsChecked(type, f)) return true;
  }
  return false;
}

bool SelectionBook::IsListed(int type) const {
  return selection_.IsSelected(type);
}

}  // namespace orvane::ui
