// Lines of cells from texts, for tests that feed a writer directly: each value's number is the
// one its text states, as a reader's cell of a number has it.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/values.h"

namespace orvane::testing {

class CellsOf {
 public:
  CellsOf(std::span<const std::string_view> values) { Fill(values); }
  CellsOf(std::initializer_list<std::string_view> values) {
    Fill(std::span<const std::string_view>(values.begin(), values.size()));
  }
  CellsOf(const std::vector<std::string>& values) {
    const std::vector<std::string_view> views(values.begin(), values.end());
    Fill(views);
  }
  operator Row() const { return Row(text_, cells_); }

 private:
  void Fill(std::span<const std::string_view> values) {
    for (std::string_view v : values) {
      Cell c;
      c.begin = static_cast<uint32_t>(text_.size());
      text_.append(v);
      c.end = static_cast<uint32_t>(text_.size());
      SetDecimalNumber(c, v);
      cells_.push_back(c);
    }
  }
  std::string text_;
  std::vector<Cell> cells_;
};

}  // namespace orvane::testing
