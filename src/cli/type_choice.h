// Turning the command line's type and field choices into the selection a run converts with.
#pragma once

#include <string>
#include <vector>

#include "core/product.h"

namespace orvane {

// Applies `-t` specs in order: "TYPE" selects a type with every field checked, "TYPE=F1,F2"
// only the named fields, in that order, "TYPE=" none. Types and fields are named exactly or by
// 0-based index. With no spec every type is selected in table order with every field checked.
// Returns false with a message naming the bad word and the valid choices.
bool ChooseSelection(const Product& product, const std::vector<std::string>& specs,
                     Selection& selection, std::string& error);

}  // namespace orvane
