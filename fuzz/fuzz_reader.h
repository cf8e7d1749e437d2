// What every reader must survive: any byte sequence, converted with any selection.
//
// The first two input bytes choose the selection (which types, in which order, and the
// delimiter); the rest is the log. Besides the sanitizers' checks, four invariants hold: the
// bytes a reader reports never pass the log's size, a run ends (every ReadRecord consumes bytes),
// the lines do not depend on the read block size, and the cells a structured output receives
// are the text's values with the numbers those texts state. Runs go through the run loop the
// conversion uses, with listeners for the observations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/identify.h"

namespace orvane::fuzz {

int FuzzReader(const uint8_t* data, size_t size, ProductFactory make);
int FuzzIdentify(const uint8_t* data, size_t size);

}  // namespace orvane::fuzz
