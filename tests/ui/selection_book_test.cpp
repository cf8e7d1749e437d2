#include "ui/selection_book.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/vocabulary.h"
#include "fake_lists.h"

namespace orvane::ui {
namespace {

using testing::FakeCheckList;
using testing::FakeList;
using testing::TableOnly;

class SelectionBookTest : public ::testing::Test {
 protected:
  SelectionBookTest() : book(available, selected, fields) {
    book.SetProduct(product);
    // As after picking a log: nothing selected, every type at position -1.
    book.ListTypes();
  }

  void Select(int row) {
    available.highlighted = row;
    book.SelectHighlighted();
  }
  void Deselect(int row) {
    selected.highlighted = row;
    book.DeselectHighlighted();
  }
  void Highlight(int row) {
    selected.highlighted = row;
    book.ShowTypeFields();
  }
  std::vector<int> Orders() const {
    const Selection& s = book.Current();
    std::vector<int> orders;
    for (int t = 0; t < product->TypeCount(); ++t)
      orders.push_back(s.IsSelected(t) ? s.types[static_cast<size_t>(t)].order : -1);
    return orders;
  }
  // The type names in the order the output lines carry them.
  std::vector<std::string> Walk(const Selection& s) const {
    std::vector<std::string> names;
    for (int i = 0; i < s.walkCount; ++i) names.push_back(product->TypeName(s.walk[i]));
    return names;
  }
  // The selection a run converts with: the window hands its own over as it is.
  Selection HandedOver() const { return book.Current(); }

  std::shared_ptr<TableOnly> product = std::make_shared<TableOnly>();
  FakeList available;
  FakeList selected;
  FakeCheckList fields;
  SelectionBook book;
};

struct Step {
  enum Kind { kSelect, kDeselect, kSelectAll, kDeselectAll } kind;
  int row = -1;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> rows;  // Selected afterwards
  std::vector<int> orders;        // each type's position, -1 when not selected
  std::vector<std::string> walk;  // types on the output lines
};

TEST_F(SelectionBookTest, EditsKeepTheTypeTableInStepWithTheSelectedList) {
  using S = Step;
  const std::vector<Case> cases = {
      {"one type", {{S::kSelect, 0}}, {"Alpha"}, {0, -1, -1}, {"Alpha"}},
      {"list order is output order",
       {{S::kSelect, 2}, {S::kSelect, 0}},
       {"Gamma", "Alpha"},
       {1, -1, 0},
       {"Gamma", "Alpha"}},
      {"> on a listed type does nothing",
       {{S::kSelect, 0}, {S::kSelect, 0}},
       {"Alpha"},
       {0, -1, -1},
       {"Alpha"}},
      {">> adds only the types not listed, after the listed rows",
       {{S::kSelect, 2}, {S::kSelect, 0}, {S::kSelectAll}},
       {"Gamma", "Alpha", "Beta"},
       {1, 2, 0},
       {"Gamma", "Alpha", "Beta"}},
      {">> twice lists each type once",
       {{S::kSelectAll}, {S::kSelectAll}},
       {"Alpha", "Beta", "Gamma"},
       {0, 1, 2},
       {"Alpha", "Beta", "Gamma"}},
      {"<< then >> starts afresh",
       {{S::kSelect, 1}, {S::kSelectAll}, {S::kDeselectAll}, {S::kSelectAll}},
       {"Alpha", "Beta", "Gamma"},
       {0, 1, 2},
       {"Alpha", "Beta", "Gamma"}},
      {"< on the last row",
       {{S::kSelectAll}, {S::kDeselect, 2}},
       {"Alpha", "Beta"},
       {0, 1, -1},
       {"Alpha", "Beta"}},
      {"< on a middle row moves the rows below up",
       {{S::kSelectAll}, {S::kDeselect, 1}},
       {"Alpha", "Gamma"},
       {0, -1, 1},
       {"Alpha", "Gamma"}},
      {"< on the first row",
       {{S::kSelect, 2}, {S::kSelect, 0}, {S::kSelect, 1}, {S::kDeselect, 0}},
       {"Alpha", "Beta"},
       {0, 1, -1},
       {"Alpha", "Beta"}},
      {"a type taken out can be listed again, at the end",
       {{S::kSelect, 0}, {S::kSelect, 1}, {S::kDeselect, 0}, {S::kSelect, 0}},
       {"Beta", "Alpha"},
       {1, 0, -1},
       {"Beta", "Alpha"}},
      {">> after < on a middle row puts that type last",
       {{S::kSelectAll}, {S::kDeselect, 1}, {S::kSelectAll}},
       {"Alpha", "Gamma", "Beta"},
       {0, 2, 1},
       {"Alpha", "Gamma", "Beta"}},
      {"> and < without a highlighted row",
       {{S::kSelect, 0}, {S::kSelect, -1}, {S::kDeselect, -1}},
       {"Alpha"},
       {0, -1, -1},
       {"Alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    book.DeselectAll();
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kSelect:
          Select(step.row);
          break;
        case Step::kDeselect:
          Deselect(step.row);
          break;
        case Step::kSelectAll:
          book.SelectAll();
          break;
        case Step::kDeselectAll:
          book.DeselectAll();
          break;
      }
    }
    EXPECT_EQ(selected.Texts(), c.rows);
    EXPECT_EQ(Orders(), c.orders);
    EXPECT_EQ(Walk(book.Current()), c.walk);
    EXPECT_EQ(Walk(HandedOver()), c.walk);
    // Each row's entry names the type the row shows; the entries behind the last row are empty.
    for (int r = 0; r < selected.Count(); ++r)
      EXPECT_EQ(product->TypeName(book.SelectedType(r)), selected.Text(r)) << "row " << r;
    EXPECT_EQ(book.SelectedType(selected.Count()), SelectionBook::kNoType);
  }
}

TEST_F(SelectionBookTest, HighlightShowsFieldsAndTicksReachTheTypeShownUntilAnotherIsShown) {
  Select(0);
  Select(1);
  book.CheckField(1, 1, true);

  Highlight(1);
  EXPECT_EQ(book.CurrentType(), 1);
  ASSERT_EQ(fields.rows, (std::vector<std::pair<std::string, bool>>{{"B0", false}, {"B1", true}}));

  book.FieldTickChanged(0, true);
  EXPECT_TRUE(book.Current().IsChecked(1, 0));
  // The check list is not redrawn by a tick.
  EXPECT_FALSE(fields.Tick(0));

  // The row goes and its fields with it (Available highlights nothing): a tick left in the
  // list reaches no type.
  available.highlighted = -1;
  Deselect(1);
  EXPECT_EQ(fields.Count(), 0);
  EXPECT_EQ(book.CurrentType(), -1);
  book.FieldTickChanged(1, false);
  EXPECT_TRUE(book.Current().IsChecked(1, 1));

  Highlight(0);
  book.FieldTickChanged(2, true);
  EXPECT_TRUE(book.Current().IsChecked(0, 2));
  EXPECT_EQ(fields.Texts(), (std::vector<std::string>{"A0", "A1", "A2"}));

  // No highlighted row in either list: the fields of a type nobody highlights go.
  Highlight(-1);
  EXPECT_EQ(fields.Count(), 0);
  // A type Available still highlights keeps its fields when its Selected row goes.
  Select(1);
  available.highlighted = 1;
  book.ShowAvailableFields();
  Deselect(1);
  EXPECT_EQ(fields.Texts(), (std::vector<std::string>{"B0", "B1"}));
}

TEST_F(SelectionBookTest, AnAvailableRowShowsItsTypesFieldsAndTicksThereStayWithTheType) {
  Select(0);
  Highlight(0);
  ASSERT_EQ(fields.Texts(), (std::vector<std::string>{"A0", "A1", "A2"}));

  // Beta is not selected yet: its fields show, and a tick is kept for when it goes across.
  available.highlighted = 1;
  book.ShowAvailableFields();
  EXPECT_EQ(book.CurrentType(), 1);
  ASSERT_EQ(fields.Texts(), (std::vector<std::string>{"B0", "B1"}));
  book.FieldTickChanged(1, true);
  EXPECT_TRUE(book.Current().IsChecked(1, 1));
  EXPECT_FALSE(book.Current().IsChecked(0, 1));
  EXPECT_FALSE(book.AnyFieldTicked());
  book.SelectHighlighted();
  EXPECT_TRUE(book.AnyFieldTicked());
  Highlight(1);
  EXPECT_EQ(fields.rows, (std::vector<std::pair<std::string, bool>>{{"B0", false}, {"B1", true}}));

  // Showing a type already in Selected from Available is the same view of the same table.
  available.highlighted = 0;
  book.ShowAvailableFields();
  book.FieldTickChanged(2, true);
  Highlight(0);
  EXPECT_EQ(fields.rows, (std::vector<std::pair<std::string, bool>>{
                             {"A0", false}, {"A1", false}, {"A2", true}}));

  // No Available row highlighted, but Selected still highlights the type: the list stays.
  available.highlighted = -1;
  book.ShowAvailableFields();
  EXPECT_EQ(fields.Count(), 3);
  EXPECT_EQ(book.CurrentType(), 0);
}

TEST_F(SelectionBookTest, MovedFieldRowsBecomeTheTypesOrderAndTicksFollowTheirFields) {
  Select(0);
  Highlight(0);
  // A2 dragged to the top: the list now reads A2 A0 A1.
  fields.MoveRow(2, 0);
  book.FieldsMoved();
  const auto order = [this](const Selection& s) {
    return std::vector<int8_t>(s.types[0].fieldOrder.begin(), s.types[0].fieldOrder.begin() + 3);
  };
  EXPECT_EQ(order(book.Current()), (std::vector<int8_t>{2, 0, 1}));
  // The top row is A2 now: its tick reaches A2, not A0.
  book.FieldTickChanged(0, true);
  EXPECT_TRUE(book.Current().IsChecked(0, 2));
  EXPECT_FALSE(book.Current().IsChecked(0, 0));
  // Handed over, the order and the ticks reach the run as they are.
  const Selection handed = HandedOver();
  EXPECT_EQ(order(handed), (std::vector<int8_t>{2, 0, 1}));
  EXPECT_TRUE(handed.IsChecked(0, 2));
  EXPECT_FALSE(handed.IsChecked(0, 0));

  // Shown again, from either list, in that order with the tick on its field.
  Highlight(-1);
  available.highlighted = 1;
  book.ShowAvailableFields();
  Highlight(0);
  EXPECT_EQ(fields.rows, (std::vector<std::pair<std::string, bool>>{
                             {"A2", true}, {"A0", false}, {"A1", false}}));
  EXPECT_EQ(fields.fieldOf, (std::vector<int>{2, 0, 1}));

  // A list that does not hold each field once (a move half done) changes no order.
  fields.rows.pop_back();
  fields.fieldOf.pop_back();
  book.FieldsMoved();
  fields.rows.push_back({"A0", false});
  fields.fieldOf.push_back(0);
  book.FieldsMoved();
  EXPECT_EQ(order(book.Current()), (std::vector<int8_t>{2, 0, 1}));
  // Another log starts from its table's order.
  auto next = std::make_shared<TableOnly>();
  book.SetProduct(next);
  book.ListTypes();
  Select(0);
  Highlight(0);
  EXPECT_EQ(fields.Texts(), (std::vector<std::string>{"A0", "A1", "A2"}));
}

TEST_F(SelectionBookTest, DeselectAllEmptiesSelectedAndTheFieldsOfTheTypesItHeld) {
  book.SelectAll();
  Highlight(2);
  book.DeselectAll();
  EXPECT_EQ(selected.Count(), 0);
  EXPECT_EQ(Orders(), (std::vector<int>{-1, -1, -1}));
  for (int r = 0; r < SelectionBook::kSelectedRows; ++r)
    ASSERT_EQ(book.SelectedType(r), SelectionBook::kNoType);
  EXPECT_EQ(fields.Count(), 0);
  // Fields shown from Available stay: that row is still highlighted.
  available.highlighted = 1;
  book.ShowAvailableFields();
  book.SelectAll();
  book.DeselectAll();
  EXPECT_EQ(fields.Texts(), (std::vector<std::string>{"B0", "B1"}));
}

TEST_F(SelectionBookTest, SelectedNeverGrowsPastOneRowPerType) {
  for (int i = 0; i < 40; ++i) book.SelectAll();
  for (int t = 0; t < 3; ++t) Select(t);
  EXPECT_EQ(selected.Texts(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(Orders(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(book.SelectedType(3), SelectionBook::kNoType);
}

TEST(SelectionBookNoProduct, ClicksChangeNothingAndAnotherProductStartsAfresh) {
  FakeList available, selected;
  FakeCheckList fields;
  SelectionBook book(available, selected, fields);
  book.SelectAll();
  book.DeselectAll();
  selected.highlighted = 0;
  book.ShowTypeFields();
  available.highlighted = 0;
  book.ShowAvailableFields();
  book.FieldTickChanged(0, true);
  EXPECT_EQ(selected.Count(), 0);
  EXPECT_EQ(fields.Count(), 0);

  // Fields shown for one product; another product replaces it. The new one starts with nothing
  // selected and nothing on show, and a tick left over from the old list reaches no type.
  auto first = std::make_shared<TableOnly>();
  book.SetProduct(first);
  book.ListTypes();
  available.highlighted = 2;
  book.SelectHighlighted();
  selected.highlighted = 0;
  book.ShowTypeFields();
  ASSERT_EQ(fields.Texts(), (std::vector<std::string>{"G0"}));
  auto next = std::make_shared<TableOnly>();
  book.SetProduct(next);
  EXPECT_EQ(fields.Count(), 0);
  EXPECT_EQ(selected.Count(), 0);
  EXPECT_EQ(book.CurrentType(), -1);
  EXPECT_EQ(book.SelectedType(0), SelectionBook::kNoType);
  book.FieldTickChanged(0, true);
  for (int t = 0; t < next->TypeCount(); ++t) {
    EXPECT_FALSE(book.Current().IsChecked(t, 0)) << t;
    EXPECT_FALSE(book.Current().IsSelected(t)) << t;
  }
  EXPECT_EQ(book.Current().walkCount, 0);
  book.FieldTickChanged(kMaxFields, true);
  book.CheckField(SelectionBook::kNoType, 0, true);
}

// The window keeps its choice by position: the positions of earlier versions keep their meaning,
// and a position no choice has (a hand-edited settings file) means the default.
TEST(DelimiterNames, EachChoiceMeansItsCharacter) {
  const std::pair<int, char> cases[] = {{0, ','},  {1, ';'},  {2, ' '},
                                        {3, '\t'}, {-1, ','}, {4, ','}};
  for (auto [item, delimiter] : cases) EXPECT_EQ(DelimiterAt(item), delimiter) << item;
}

}  // namespace
}  // namespace orvane::ui
