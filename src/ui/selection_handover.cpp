/*
 * Copies a Selection onto a product's type table: selected types in walk order first, then each
 * type's field order and ticks.
 */
#include "ui/selection_handover.h"

#include <vector>

namespace orvane::ui {

void PutOnTypeTable(const Selection& selection, Product& product) {
  // Clearing comes first, or a type marked by an earlier handover and now missing from walk would
  // stay selected.
  for (int t = 0; t < kMaxTypes; ++t) product.MarkTypeDeselected(t);
  for (int32_t position = 0; position < selection.walkCount; ++position)
    product.MarkTypeSelected(selection.walk[static_cast<size_t>(position)], position);
  for (int t = 0; t < product.TypeCount(); ++t) {
    const Selection::Type& type = selection.types[static_cast<size_t>(t)];
    const int count = product.FieldCount(t);
    std::vector<int> order;
    for (int i = 0; i < count; ++i) order.push_back(type.fieldOrder[static_cast<size_t>(i)]);
    product.SetFieldOrder(t, order);
    for (int f = 0; f < kMaxFields; ++f)
      product.SetFieldChecked(t, f, type.checked[static_cast<size_t>(f)]);
  }
}

}  // namespace orvane::ui
