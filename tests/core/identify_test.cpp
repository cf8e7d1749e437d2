#include "core/identify.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_product.h"
#include "readers/registry.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::FakeProduct;
using testing::TempDir;

// The identification table with every factory standing in for its reader, so the probes can be
// checked whichever readers are built.
std::vector<ReaderRow> StandInTable() {
  std::vector<ReaderRow> rows(ReaderTable().begin(), ReaderTable().end());
  for (ReaderRow& r : rows)
    r.make = [](const std::string& path) -> std::unique_ptr<Product> {
      return std::make_unique<FakeProduct>(path);
    };
  return rows;
}

TEST(Identify, TableRowsInOrder) {
  struct Row {
    size_t offset;
    const char* identifier;
    const char* label;
  } expected[] = {
      {12, "TOVREL", "QTX Tovrel"},  {14, "TOVREL", "QTX Tovrel"}, {0, "QUASTREL", "QTX Vantor"},
      {0, "VTP", "QTX Vantor Plus"}, {3, "VT3", "QTX Vantor III"}, {0, "VTA", "QTX Vantor A"},
      {0, "VT", "QTX Vantor"},       {14, "PERNIX", "QTX Pernix"},
  };
  ASSERT_EQ(ReaderTable().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(ReaderTable()[i].offset, expected[i].offset);
    EXPECT_EQ(ReaderTable()[i].identifier, expected[i].identifier);
    EXPECT_EQ(ReaderTable()[i].label, expected[i].label);
  }
}

TEST(Identify, FirstMatchingRowDecides) {
  TempDir dir;
  auto table = StandInTable();
  struct Case {
    std::string bytes;
    const char* label;  // nullptr: not a log
  } cases[] = {
      {"VTA" + std::string(9, 'x') + "TOVREL", "QTX Tovrel"},  // offset 12 beats byte 0
      {std::string(14, 'x') + "TOVREL", "QTX Tovrel"},
      {"QUASTREL", "QTX Vantor"},
      {"VTPabc", "QTX Vantor Plus"},
      {"abcVT3", "QTX Vantor III"},
      {"VT3", "QTX Vantor"},  // "VT3" at byte 0 only: an older 802.11b unit
      {"VTAVT3", "QTX Vantor III"},
      {"VTA", "QTX Vantor A"},
      {"VT", "QTX Vantor"},
      {"VTx", "QTX Vantor"},
      {std::string(14, 'x') + "PERNIX", "QTX Pernix"},
      {std::string(13, 'x') + "PERNIX", nullptr},
      {"XT3V", nullptr},  // bytes past the end read as zero, not as earlier bytes
      {"", nullptr},
      {"V", nullptr},
      {std::string("V\0T", 3), nullptr},
      {"vt3vt3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto path = dir.Write("probe.bin", c.bytes);
    std::string reason = "unset";
    auto found = Identify(path, table, &reason);
    if (!c.label) {
      EXPECT_FALSE(found.has_value());
      EXPECT_EQ(reason, "");
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->label, c.label);
    ASSERT_NE(found->product, nullptr);
    EXPECT_EQ(found->product->InputFileName(), path);
  }
}

TEST(Identify, UnopenableInputsAreNotLogs) {
  TempDir dir;
  auto table = StandInTable();
  for (std::string path : {dir.Path("missing.vt3"), dir.Root().string()}) {
    SCOPED_TRACE(path);
    std::string reason;
    EXPECT_FALSE(Identify(path, table, &reason).has_value());
    EXPECT_FALSE(reason.empty());
  }
}

TEST(Identify, RowWithoutItsReaderIsUnrecognised) {
  TempDir dir;
  auto table = StandInTable();
  table[4].make = nullptr;  // VT3 not built: its logs are not claimed by a later row either
  EXPECT_FALSE(Identify(dir.Write("a.vt3", std::string("VTxVT3")), table).has_value());
}

}  // namespace
}  // namespace orvane
