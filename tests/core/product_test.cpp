#include <gtest/gtest.h>

#include "fake_product.h"

namespace orvane {
namespace {

using testing::FakeProduct;

Selection Nothing(const Product& p) {
  return Selection::Nothing(p.TypeCount());
}

TEST(Walk, NothingSelectedGivesBareLineFeed) {
  FakeProduct p("x");
  Selection s = Nothing(p);
  EXPECT_EQ(p.TitlesFor(s), "\n");
  EXPECT_EQ(p.LinesFor(s), "\n");
  s.Select(0, 0);  // selected, but no field checked
  EXPECT_EQ(p.TitlesFor(s), "\n");
  EXPECT_EQ(p.LinesFor(s), "\n");
}

TEST(Walk, FollowsOrderAndStopsAtFirstGap) {
  FakeProduct p("x");
  p.text_ = "hello";
  Selection s = Nothing(p);
  s.CheckFields(0, p.FieldCount(0));
  s.CheckFields(2, p.FieldCount(2));
  s.Select(2, 0);
  s.Select(0, 1);
  EXPECT_EQ(p.TitlesFor(s), "Values,Values,Values,Last,Payload,Length\n");
  EXPECT_EQ(p.LinesFor(s), "0,1,2,z,hello,5\n");
  // Positions 0 and 2 with nothing at 1: only position 0 reaches the line.
  s.Select(0, 2);
  EXPECT_EQ(p.LinesFor(s), "0,1,2,z\n");
}

TEST(Walk, EmptyTextKeepsItsDelimiterAndUncheckedFieldsLeaveNoTrace) {
  FakeProduct p("x");
  p.UseDelimiter(';');
  Selection s = Nothing(p);
  s.Check(0, 0);
  s.Check(0, 1);
  s.Check(2, 1);
  s.Select(0, 0);
  s.Select(2, 1);
  EXPECT_EQ(p.LinesFor(s), ";0;z\n");
  EXPECT_EQ(p.TitlesFor(s), "Payload;Length;Last\n");
}

TEST(Selection, EditsIgnoreIndexesOutsideTheTable) {
  Selection s = Selection::Nothing(3);
  s.Select(0, 0);
  s.Deselect(kMaxTypes);
  s.Deselect(-1);
  s.Select(kMaxTypes, 1);
  s.Check(0, kMaxFields);
  s.Check(-1, 0);
  EXPECT_TRUE(s.IsSelected(0));
  EXPECT_EQ(s.walkCount, 1);
  s.Deselect(0);
  EXPECT_FALSE(s.IsSelected(0));
  EXPECT_EQ(s.types[0].order, -1);
  EXPECT_EQ(s.walkCount, 0);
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
