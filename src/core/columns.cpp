/*
 * Works out the output columns of a selection, in the order they are written, each with `source`,
 * the place of its value in the reader's line. The two orders part when the user rearranges
 * fields; InSourceOrder tells whether cells can pass through unmoved.
 */
#include <array>

#include "core/product.h"
#include "core/rows.h"

namespace orvane {

std::vector<Column> OutputColumns(const Product& product, const Selection& selection) {
  std::vector<Column> columns;
  int source = 0;
  for (int32_t w = 0; w < selection.walkCount; ++w) {
    const int type = selection.walk[static_cast<size_t>(w)];
    const Selection::Type& sel = selection.types[static_cast<size_t>(type)];
    const int count = product.FieldCount(type);
    // Where each checked field's first value stands in the reader's line (table order).
    std::array<int, kMaxFields> firstSource{};
    for (int f = 0; f < count; ++f) {
      if (!sel.checked[static_cast<size_t>(f)]) continue;
      firstSource[static_cast<size_t>(f)] = source;
      // The count runs on across types, and a repeated field takes several places: checked fields
      // with repeats 1, 3 and 1 start at 0, 1 and 4.
      source += product.FieldRepeat(type, f);
    }
    for (int i = 0; i < count; ++i) {
      const int f = sel.fieldOrder[static_cast<size_t>(i)];
      // An unchecked field has to be skipped: its firstSource is still 0 and would point at
      // another field's value.
      if (f < 0 || f >= count || !sel.checked[static_cast<size_t>(f)]) continue;
      const FieldSpec spec = product.FieldInfo(type, f);
      const int repeat = product.FieldRepeat(type, f);
      for (int e = 0; e < repeat; ++e) {
        Column c;
        c.title = product.FieldName(type, f);
        c.kind = spec.kind;
        c.decimals = spec.decimals;
        c.digits = spec.digits;
        c.padding = spec.padding;
        c.role = spec.role;
        c.type = type;
        c.field = f;
        c.element = e;
        c.repeat = repeat;
        c.typeName = product.TypeName(type);
        c.source = firstSource[static_cast<size_t>(f)] + e;
        columns.push_back(std::move(c));
      }
    }
  }
  return columns;
}

std::array<int, kMaxTypes> CellsPerType(std::span<const Column> columns) {
  std::array<int, kMaxTypes> count{};
  // The range test keeps a column of no type, marked -1, from indexing outside the array.
  for (const Column& c : columns)
    if (c.type >= 0 && c.type < kMaxTypes) ++count[static_cast<size_t>(c.type)];
  return count;
}

bool InSourceOrder(std::span<const Column> columns) {
  // Each source must equal its own index, so a swap or a gap fails; no columns at all count as in
  // order.
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].source != static_cast<int>(i)) return false;
  return true;
}

}  // namespace orvane
