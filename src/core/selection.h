// The choice of what a run writes: which data types, in which order, which fields of each and in
// which order. The front end that edits it owns it and hands a copy to every run; readers never
// read it while they parse.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/fields.h"

namespace orvane {

inline constexpr int kMaxTypes = static_cast<int>(kMaxTypeCount);
inline constexpr int kMaxFields = static_cast<int>(kMaxFieldCount);

// The flags of a type table at one moment, with the order in which the walk visits the types.
// A run works from one of these so edits in the window never change a run under way.
struct Selection {
  struct Type {
    bool selected = false;
    int32_t order = -1;
    std::array<bool, kMaxFields> checked{};
    // The fields in output order (a permutation of the table's; the table's own by default).
    std::array<int8_t, kMaxFields> fieldOrder = TableOrder();
  };
  static constexpr std::array<int8_t, kMaxFields> TableOrder() {
    std::array<int8_t, kMaxFields> order{};
    for (size_t f = 0; f < order.size(); ++f) order[f] = static_cast<int8_t>(f);
    return order;
  }
  int32_t typeCount = 0;
  std::array<Type, kMaxTypes> types{};
  // Types in output order: the lowest selected index holding position 0, then 1, ... up to the
  // first position nobody holds.
  std::array<int8_t, kMaxTypes> walk{};
  int32_t walkCount = 0;

  bool IsSelected(int type) const {
    return type >= 0 && type < kMaxTypes && types[static_cast<size_t>(type)].selected;
  }
  bool IsChecked(int type, int field) const {
    return types[static_cast<size_t>(type)].checked[static_cast<size_t>(field)];
  }

  // Nothing selected, nothing ticked, every type's fields in table order: what a log of
  // `count` types starts with.
  static Selection Nothing(int count) {
    Selection s;
    s.typeCount = count;
    return s;
  }

  // Puts `type` at `position` of the output order, or takes it out; indexes outside the table
  // are ignored. The walk follows at once.
  void Select(int type, int position) {
    if (type < 0 || type >= kMaxTypes) return;
    types[static_cast<size_t>(type)].selected = true;
    types[static_cast<size_t>(type)].order = position;
    UpdateWalk();
  }
  void Deselect(int type) {
    if (type < 0 || type >= kMaxTypes) return;
    types[static_cast<size_t>(type)].selected = false;
    types[static_cast<size_t>(type)].order = -1;
    UpdateWalk();
  }
  void Check(int type, int field, bool on = true) {
    if (type < 0 || type >= kMaxTypes || field < 0 || field >= kMaxFields) return;
    types[static_cast<size_t>(type)].checked[static_cast<size_t>(field)] = on;
  }
  // The first `count` fields of `type` ticked, or none of them.
  void CheckFields(int type, int count, bool on = true) {
    for (int f = 0; f < count; ++f) Check(type, f, on);
  }
  // The order `type`'s `count` fields go out in (FieldOrder below).
  void OrderFields(int type, int count, std::span<const int> first) {
    if (type < 0 || type >= kMaxTypes) return;
    types[static_cast<size_t>(type)].fieldOrder = FieldOrder(count, first);
  }

  // Rebuilds `walk` from the types' flags and positions. For each position in turn it looks for
  // the lowest selected type holding it and stops at the first position that none holds: a gap
  // cuts off every type behind it.
  void UpdateWalk() {
    walkCount = 0;
    const int count = typeCount < 0 ? 0 : (typeCount > kMaxTypes ? kMaxTypes : typeCount);
    for (int p = 0; p < kMaxTypes; ++p) {
      int found = -1;
      for (int t = 0; t < count; ++t) {
        const Type& type = types[static_cast<size_t>(t)];
        if (type.selected && type.order == p) {
          found = t;
          break;
        }
      }
      if (found < 0) break;
      walk[static_cast<size_t>(walkCount++)] = static_cast<int8_t>(found);
    }
  }

  // The order a type's `count` fields go out in: `first` names fields (each once) that lead, in
  // that order; the others follow in table order. An empty `first` is the table's order.
  static std::array<int8_t, kMaxFields> FieldOrder(int count, std::span<const int> first) {
    std::array<bool, kMaxFields> placed{};
    std::array<int8_t, kMaxFields> order = TableOrder();
    int n = 0;
    for (int f : first) {
      if (f < 0 || f >= count || placed[static_cast<size_t>(f)]) continue;
      placed[static_cast<size_t>(f)] = true;
      order[static_cast<size_t>(n++)] = static_cast<int8_t>(f);
    }
    for (int f = 0; f < count; ++f)
      if (!placed[static_cast<size_t>(f)]) order[static_cast<size_t>(n++)] = static_cast<int8_t>(f);
    return order;
  }
};

}  // namespace orvane
