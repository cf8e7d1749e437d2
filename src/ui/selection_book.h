// The main window's selection bookkeeping, kept apart from any widget toolkit.
//
// The window shows three lists: the product's types (Available), the types that go out in
// output order (Selected) and the fields of one selected type (a check list). What the user
// chose is kept here once, as the Selection a run is handed; the lists are drawn from it and
// never read back for it, and the product's type table gives only the names. The invariant kept
// here is what makes the output follow the Selected list: row r of Selected stands for type
// walk[r] of the selection, and that type is selected at position r. A type stands in Selected
// at most once: the selection has one position per type, so a second row could only leave a gap
// in the output order and lines with nothing in them. The check list shows the type highlighted
// in either list, so fields can be ticked before the type is moved across; once neither list
// highlights that type (its row removed, or the highlight cleared) the check list empties, so a
// tick never reaches a type the user no longer sees chosen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/product.h"

namespace orvane::ui {

// What the bookkeeping needs of a list widget.
class ListControl {
 public:
  virtual ~ListControl() = default;
  virtual void Clear() = 0;
  // Appends a row and returns its index.
  virtual int Add(const std::string& text) = 0;
  // Removes a row; no row is highlighted afterwards.
  virtual void Remove(int row) = 0;
  virtual int Count() const = 0;
  virtual std::string Text(int row) const = 0;
  // The highlighted row, or -1 when none is.
  virtual int Highlighted() const = 0;
};

// A list whose rows carry a tick and the index of the field they stand for: the user may move
// rows, so a row's position says nothing about its field.
class CheckListControl : public virtual ListControl {
 public:
  virtual void SetTick(int row, bool on) = 0;
  virtual bool Tick(int row) const = 0;
  virtual void SetField(int row, int field) = 0;
  // The field of a row; -1 for a row that does not exist.
  virtual int Field(int row) const = 0;
  // The name of the type whose fields the list now shows; empty when it shows none. Two lists
  // may offer a type's fields, so whose they are is said beside them.
  virtual void ShowsFieldsOf(const std::string& /*typeName*/) {}
};

class SelectionBook {
 public:
  static constexpr int kSelectedRows = 100;
  static constexpr int32_t kNoType = -10;

  SelectionBook(ListControl& available, ListControl& selected, CheckListControl& fields);

  // Makes `product` the current one and starts its selection afresh: Selected emptied, every
  // type deselected, no field ticked, every type's fields in table order, no fields on show, so
  // nothing done for an earlier log reaches this one.
  void SetProduct(std::shared_ptr<Product> product);
  const std::shared_ptr<Product>& CurrentProduct() const { return product_; }
  // The one copy of what the user chose: the types in Selected's order, their ticks and their
  // field orders. A run or a preview is handed this value.
  const Selection& Current() const { return selection_; }
  // Fills Available with the current product's type names, so that row i is type i.
  void ListTypes();

  // Appends Available row `type` to Selected and marks the type selected at its new row. Ignored
  // for a type already listed, and once Selected holds kSelectedRows rows.
  void SelectType(int type);
  void CheckField(int type, int field, bool value);
  // Shows the fields of the highlighted Selected row's type, in the type's field order, with
  // their ticks.
  void ShowTypeFields();
  // Shows the fields of the highlighted Available row's type, with their ticks.
  void ShowAvailableFields();

  // ">": selects the highlighted Available row.
  void SelectHighlighted();
  // "<": removes the highlighted Selected row; the rows below move up one position each.
  void DeselectHighlighted();
  // ">>": appends every Available row not listed yet, in table order; listed rows stay.
  void SelectAll();
  // "<<": empties Selected and deselects every type of the product.
  void DeselectAll();
  // A tick toggled in the check list: applies to the row's field of the type last shown.
  void FieldTickChanged(int row, bool tick) { CheckField(currentType_, fields_.Field(row), tick); }
  // The user moved rows of the check list: its rows, top to bottom, become the type's field
  // order. Ignored unless the list holds every field of the type shown exactly once (a move
  // half done, or a list left from another product).
  void FieldsMoved();

  // Whether some type in Selected has a ticked field: without one every line would be empty.
  bool AnyFieldTicked() const;
  int32_t SelectedType(int row) const;
  bool IsListed(int type) const;
  int32_t CurrentType() const { return currentType_; }

 private:
  void ShowFields(int32_t type);
  // Makes `type` the one whose fields are on show (-1: none) and tells the check list its name.
  void SetCurrentType(int32_t type);
  // Empties the check list unless a row of either list still highlights the type it shows.
  void ForgetUnhighlightedFields();

  ListControl& available_;
  ListControl& selected_;
  CheckListControl& fields_;
  // Whether `type` is one of the current product's types.
  bool IsProductType(int type) const;

  std::shared_ptr<Product> product_;
  Selection selection_;
  int32_t currentType_ = -1;
};

}  // namespace orvane::ui
