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

}  // namespace orvane::testing
