#include "core/identify.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "readers/registry.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::TempDir;

TEST(Identify, FirstMatchingRowDecides) {
  TempDir dir;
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
      {"VT" + std::string(12, 'x') + "PERNIX", "QTX Vantor"},  // the catch-all ranks before Pernix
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
    auto found = IdentifyLog(path, &reason);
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

TEST(Identify, UnopenableInputsAreNotLogsButSayWhy) {
  TempDir dir;
  for (std::string path : {dir.Path("missing.vt3"), dir.Root().string()}) {
    SCOPED_TRACE(path);
    std::string reason;
    EXPECT_FALSE(IdentifyLog(path, &reason).has_value());
    EXPECT_FALSE(reason.empty());
  }
}

// Each format recognises its own example log and makes its reader with the type table it
// declares, so a descriptor can neither point at another format's rows nor at a stale table.
TEST(Formats, EachRecognisesItsExampleWithItsOwnTable) {
  for (const LogFormat* f : Formats()) {
    SCOPED_TRACE(f->key);
    ASSERT_NE(f->make, nullptr);
    EXPECT_EQ(FindFormat(f->key), f);
    std::string example = std::string(testing::SourceFolder()) + "/examples/survey" +
                          std::string(f->pattern.substr(f->pattern.find('.')));
    auto found = IdentifyLog(example);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->format, f);
    ASSERT_EQ(found->product->TypeCount(), static_cast<int>(f->types.size()));
    for (int t = 0; t < found->product->TypeCount(); ++t) {
      EXPECT_EQ(found->product->TypeName(t), f->types[static_cast<size_t>(t)].name);
      EXPECT_EQ(found->product->FieldCount(t),
                static_cast<int>(f->types[static_cast<size_t>(t)].fields.size()));
    }
  }
  EXPECT_EQ(FindFormat("osn"), nullptr);
}

}  // namespace
}  // namespace orvane
