// What the writer tests share: columns made in one line.
#pragma once

#include <cstdint>
#include <string>

#include "core/rows.h"
#include "support/shell.h"

namespace orvane::testing {

inline Column Col(std::string title, FieldKind kind, uint8_t decimals = 0) {
  Column c;
  c.title = std::move(title);
  c.kind = kind;
  c.decimals = decimals;
  return c;
}

// The column of a field its log format pads to a width.
inline Column Padded(Column c, Padding padding = Padding::kTrailing) {
  c.padding = padding;
  return c;
}

}  // namespace orvane::testing
