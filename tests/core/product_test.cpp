#include <gtest/gtest.h>

#include "fake_product.h"

namespace orvane {
namespace {

using testing::FakeProduct;

void CheckAll(Product& p, int type) {
  for (int f = 0; f < p.FieldCount(type); ++f) p.SetFieldChecked(type, f, true);
}

TEST(Walk, NothingSelectedGivesBareLineFeed) {
  FakeProduct p("x");
  EXPECT_EQ(p.FieldTitles(), "\n");
  EXPECT_EQ(p.FormatRecord(), "\n");
  p.MarkTypeSelected(0, 0);  // selected, but no field checked
  EXPECT_EQ(p.FieldTitles(), "\n");
  EXPECT_EQ(p.FormatRecord(), "\n");
}

TEST(Walk, FollowsOrderAndStopsAtFirstGap) {
  FakeProduct p("x");
  p.text_ = "hello";
  CheckAll(p, 0);
  CheckAll(p, 2);
  p.MarkTypeSelected(2, 0);
  p.MarkTypeSelected(0, 1);
  EXPECT_EQ(p.FieldTitles(), "Values,Values,Values,Last,Payload,Length\n");
  EXPECT_EQ(p.FormatRecord(), "0,1,2,z,hello,5\n");
  // Positions 0 and 2 with nothing at 1: only position 0 reaches the line.
  p.MarkTypeSelected(0, 2);
  EXPECT_EQ(p.FormatRecord(), "0,1,2,z\n");
}

TEST(Walk, EmptyTextKeepsItsDelimiterAndUncheckedFieldsLeaveNoTrace) {
  FakeProduct p("x");
  p.UseDelimiter(';');
  p.SetFieldChecked(0, 0, true);
  p.SetFieldChecked(0, 1, true);
  p.SetFieldChecked(2, 1, true);
  p.MarkTypeSelected(0, 0);
  p.MarkTypeSelected(2, 1);
  EXPECT_EQ(p.FormatRecord(), ";0;z\n");
  EXPECT_EQ(p.FieldTitles(), "Payload;Length;Last\n");
}

TEST(Walk, ASelectionOfTheCallersIgnoresLaterEditsOfTheTable) {
  FakeProduct p("x");
  CheckAll(p, 0);
  p.MarkTypeSelected(0, 0);
  const Selection taken = p.CurrentSelection();
  p.MarkTypeDeselected(0);
  p.SetFieldChecked(0, 1, false);
  EXPECT_EQ(p.TitlesFor(taken), "Payload,Length\n");
  EXPECT_EQ(p.FieldTitles(), "\n");
}

TEST(TypeTable, DeselectIgnoresIndexesOutsideTheTable) {
  FakeProduct p("x");
  p.MarkTypeSelected(0, 0);
  p.MarkTypeDeselected(16);
  p.MarkTypeDeselected(-1);
  EXPECT_TRUE(p.IsTypeSelected(0));
  p.MarkTypeDeselected(0);
  EXPECT_FALSE(p.IsTypeSelected(0));
  EXPECT_EQ(p.TypeOrder(0), -1);
}

// A table larger than the type table can hold is cut, never written past; the reader tables'
// static checks keep this from happening in production.
TEST(TypeTable, FillingClipsTypesAndFieldsBeyondTheLimits) {
  static constexpr auto kFields = [] {
    std::array<FieldSpec, kMaxFieldCount + 1> fields{};
    for (FieldSpec& f : fields) f = field::Integer("F", 2);
    return fields;
  }();
  static constexpr auto kTypes = [] {
    std::array<TypeSpec, kMaxTypeCount + 1> types{};
    for (TypeSpec& t : types) t = {"T", kFields};
    return types;
  }();
  struct Oversized : testing::FakeProduct {
    Oversized() : FakeProduct("x") { FillTypes(kTypes); }
  } p;
  EXPECT_EQ(p.TypeCount(), kMaxTypes);
  EXPECT_EQ(p.FieldCount(kMaxTypes - 1), kMaxFields);
  EXPECT_EQ(p.FieldRepeat(kMaxTypes - 1, kMaxFields - 1), 2);
  // Past the table, or past the fields of a type, a field has its one title.
  EXPECT_EQ(p.FieldRepeat(kMaxTypes, 0), 1);
  EXPECT_EQ(p.FieldRepeat(0, kMaxFields), 1);
}

}  // namespace
}  // namespace orvane
