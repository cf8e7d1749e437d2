// Every reader against the type table it declares: the reader is filled from that table, its GPS
// type is the shared one at its expected place, and every field writes as many values as the
// titles line gives it titles. The last catches a field id written under the wrong field, a
// series that writes fewer or more values than its repeat count, and a field written twice.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/product.h"
#include "gps/gps_fields.h"
#include "readers/pernix/pernix.h"
#include "readers/quastrel/quastrel.h"
#include "readers/tovrel/tovrel.h"
#include "readers/vt3/vt3.h"
#include "readers/vta/vta_reader.h"
#include "support/paths.h"

namespace orvane {
namespace {

template <class Reader>
std::unique_ptr<Product> Make(const std::string& fileName) {
  return std::make_unique<Reader>(fileName);
}

struct ReaderCase {
  const char* name;
  std::unique_ptr<Product> (*make)(const std::string&);
  std::span<const TypeSpec> types;
  int gpsType;
  const char* example;
};

const ReaderCase kReaders[] = {
    {"tovrel", Make<Tovrel>, tovrel::kTypes, 0, "survey.tlf"},
    {"pernix", Make<Pernix>, pernix::kTypes, 0, "survey.pnx"},
    {"quastrel", Make<quastrel::Quastrel>, vantor::kTypes, 4, "survey.log"},
    {"vt3", Make<vt3::VT3>, vantor::kTypes, 4, "survey.vt3"},
    {"vta", Make<vta::VTA>, vta::kTypes, 4, "survey.vta"},
};

std::string Example(const ReaderCase& r) {
  return std::string(testing::SourceFolder()) + "/examples/" + r.example;
}

// The delimited parts of each line of `text`, one count per line.
std::vector<size_t> PartsPerLine(const std::string& text, char delimiter) {
  std::vector<size_t> counts;
  size_t parts = 1;
  for (char c : text) {
    if (c == delimiter) ++parts;
    if (c == '\n') {
      counts.push_back(parts);
      parts = 1;
    }
  }
  return counts;
}

TEST(FieldTables, EachReaderIsFilledFromItsOwnTableWithTheSharedGpsType) {
  for (const ReaderCase& r : kReaders) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(SameTable(r.types[static_cast<size_t>(r.gpsType)], kGpsType));
    std::unique_ptr<Product> p = r.make("unused");
    ASSERT_EQ(p->TypeCount(), static_cast<int>(r.types.size()));
    for (int t = 0; t < p->TypeCount(); ++t) {
      const TypeSpec& declared = r.types[static_cast<size_t>(t)];
      SCOPED_TRACE(declared.name);
      EXPECT_EQ(p->TypeName(t), declared.name);
      ASSERT_EQ(p->FieldCount(t), static_cast<int>(declared.fields.size()));
      for (int f = 0; f < p->FieldCount(t); ++f) {
        EXPECT_EQ(p->FieldName(t, f), declared.fields[static_cast<size_t>(f)].name);
        EXPECT_EQ(p->FieldRepeat(t, f), declared.fields[static_cast<size_t>(f)].repeat);
      }
    }
    EXPECT_EQ(p->Delimiter(), ',');
  }
}

// One field at a time over the reader's example log: each data line holds exactly as many
// values as the titles line has titles (a type may leave a line altogether, as an access-point
// search without result does).
TEST(FieldTables, EveryFieldWritesAsManyValuesAsItHasTitles) {
  constexpr char kDelimiter = '\t';
  for (const ReaderCase& r : kReaders) {
    for (int t = 0; t < static_cast<int>(r.types.size()); ++t) {
      const TypeSpec& type = r.types[static_cast<size_t>(t)];
      for (int f = 0; f < static_cast<int>(type.fields.size()); ++f) {
        SCOPED_TRACE(std::string(r.name) + " / " + std::string(type.name) + " / " +
                     std::string(type.fields[static_cast<size_t>(f)].name));
        std::unique_ptr<Product> p = r.make(Example(r));
        p->UseDelimiter(kDelimiter);
        Selection one = Selection::Nothing(p->TypeCount());
        one.Select(t, 0);
        one.Check(t, f);
        const std::vector<size_t> titles = PartsPerLine(p->TitlesFor(one), kDelimiter);
        ASSERT_EQ(titles, std::vector<size_t>{type.fields[static_cast<size_t>(f)].repeat});
        int lines = 0;
        auto check = [&](const std::string& text) {
          size_t start = 0;
          for (size_t n : PartsPerLine(text, kDelimiter)) {
            const size_t end = text.find('\n', start);
            if (end > start) {
              EXPECT_EQ(n, titles[0]) << text.substr(start, end - start);
              ++lines;
            }
            start = end + 1;
          }
        };
        ASSERT_TRUE(p->Open());
        while (p->ReadRecord() > 0) {
          if (p->ParseRecord() == kDataLine && p->LineDue(one)) check(p->LinesFor(one));
        }
        p->Close();
        // Types that only hold state (clock, GPS in some logs) never ask for a line of their
        // own; the line they would add to one is that of the state at the end.
        if (lines == 0) check(p->LinesFor(one));
        EXPECT_GT(lines, 0);
      }
    }
  }
}

// A role on a field of the wrong kind, or twice in a type, fails the table's check.
constexpr FieldSpec kMacAsRssi[] = {field::Mac("MAC").As(Role::kRssi)};
constexpr FieldSpec kTwoAddresses[] = {field::Mac("A").As(Role::kBssid),
                                       field::Mac("B").As(Role::kBssid)};
constexpr FieldSpec kSingleLevel[] = {field::Decimal("Level", 2).As(Role::kSpectrumLevel)};
constexpr FieldSpec kFine[] = {field::Mac("MAC").As(Role::kBssid),
                               field::Integer("RSSI").As(Role::kRssi),
                               field::Decimal("Levels", 2, 8).As(Role::kSpectrumLevel)};
static_assert(!RolesValid(kMacAsRssi) && !RolesValid(kTwoAddresses) && !RolesValid(kSingleLevel));
static_assert(RolesValid(kFine));

// What generic consumers look for by role is there in every format: an access point's address
// with its RSSI in one type, and the GPS position.
TEST(FieldTables, EveryFormatNamesItsAccessPointsAndPositionByRole) {
  for (const ReaderCase& r : kReaders) {
    SCOPED_TRACE(r.name);
    auto p = r.make("x");
    bool accessPoint = false;
    for (int t = 0; t < p->TypeCount(); ++t)
      accessPoint = accessPoint || (p->FieldWithRole(t, Role::kBssid) >= 0 &&
                                    p->FieldWithRole(t, Role::kRssi) >= 0);
    EXPECT_TRUE(accessPoint);
    EXPECT_EQ(p->FieldWithRole(r.gpsType, Role::kLatitude), gps::kLatitudeDecimalDegrees);
    EXPECT_EQ(p->FieldWithRole(r.gpsType, Role::kLongitude), gps::kLongitudeDecimalDegrees);
  }
}

}  // namespace
}  // namespace orvane
