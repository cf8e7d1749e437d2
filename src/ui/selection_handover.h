// Handing the window's selection to the code that reads a product's type table.
//
// The window keeps what the user chose in one Selection (SelectionBook::Current). The run and
// the preview still take their snapshot from the product's type table when they are set up, so
// the selection is written onto the table at that moment, and only then: nothing reads it back
// into the window. Once a run and a preview take a Selection value themselves, this goes.
#pragma once

#include "core/product.h"

namespace orvane::ui {

// Makes the product's type table say what `selection` says: the types it selects at their
// positions (every other type deselected), the ticks and the field orders. The table's own
// snapshot (Product::CurrentSelection) then gives back the same types, order, ticks and field
// orders.
void PutOnTypeTable(const Selection& selection, Product& product);

}  // namespace orvane::ui
