// The FlatGeobuf index pass on files GDAL writes without an index: an external sort with many
// scratch files and merge rounds must make the same file as a sort in memory, and the pass must
// end cleanly on a stop, a cut file or a changed byte.
#include "export/fgb_index.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::ReadFile;
using testing::TempDir;

// `n` points scattered over a few kilometres, some sharing a place, with a text and a number.
std::string PlainFile(const TempDir& dir, int n) {
  GDALAllRegister();
  const std::string path = dir.Path("plain.fgb");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("FlatGeobuf");
  GDALDataset* ds = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  char** options = CSLSetNameValue(nullptr, "SPATIAL_INDEX", "NO");
  OGRLayer* layer = ds->CreateLayer("plain", nullptr, wkbPoint25D, options);
  CSLDestroy(options);
  OGRFieldDefn name("name", OFTString), number("number", OFTInteger64);
  layer->CreateField(&name);
  layer->CreateField(&number);
  uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 8; };
  for (int i = 0; i < n; ++i) {
    OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
    f->SetField("name", std::string(next() % 40, 'a' + i % 26).c_str());
    f->SetField("number", static_cast<GIntBig>(i));
    const double x = i % 10 == 0 ? 13.5 : 13.0 + (next() % 100000) / 1e5;
    const double y = i % 10 == 0 ? 52.5 : 52.0 + (next() % 100000) / 1e5;
    OGRPoint point(x, y, i);
    f->SetGeometry(&point);
    EXPECT_EQ(layer->CreateFeature(f), OGRERR_NONE);
    OGRFeature::DestroyFeature(f);
  }
  GDALClose(GDALDataset::ToHandle(ds));
  return path;
}

std::vector<std::string> Listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Root()))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FgbIndex, ManySpilledRunsMergedInRoundsGiveTheFileOfASortInMemory) {
  TempDir dir;
  const std::string plain = PlainFile(dir, 1000);
  std::string error;
  ASSERT_TRUE(IndexFlatGeobuf(plain, dir.Path("memory.fgb"), nullptr, error)) << error;
  // 143 runs of 7, merged three at a time: four rounds before the last merge.
  ASSERT_TRUE(IndexFlatGeobuf(plain, dir.Path("spilled.fgb"), nullptr, error,
                              {.chunkRecords = 7, .mergeFanIn = 3}))
      << error;
  const std::string memory = ReadFile(dir.Path("memory.fgb"));
  EXPECT_EQ(memory, ReadFile(dir.Path("spilled.fgb")));
  EXPECT_GT(memory.size(), ReadFile(plain).size());
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"memory.fgb", "plain.fgb", "spilled.fgb"}));

  // GDAL takes the count from the header and finds a box's features through the index.
  GDALDataset* ds = GDALDataset::Open(dir.Path("spilled.fgb").c_str(), GDAL_OF_VECTOR);
  ASSERT_NE(ds, nullptr);
  OGRLayer* layer = ds->GetLayer(0);
  EXPECT_EQ(layer->GetFeatureCount(FALSE), 1000);
  layer->SetSpatialFilterRect(13.49, 52.49, 13.51, 52.51);
  int shared = 0;
  for (auto& f : *layer) shared += f->GetFieldAsInteger64("number") % 10 == 0 ? 1 : 0;
  EXPECT_EQ(shared, 100);
  GDALClose(GDALDataset::ToHandle(ds));
}

TEST(FgbIndex, StopsAndRefusesBrokenFilesWithoutLeavingScratchFiles) {
  TempDir dir;
  const std::string plain = PlainFile(dir, 300);
  const std::string bytes = ReadFile(plain);
  std::string error;
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(IndexFlatGeobuf(plain, dir.Path("out.fgb"), &stop, error, {.chunkRecords = 5}));
  EXPECT_EQ(error, "stopped");
  struct Cut {
    size_t keep;
    const char* why;
  };
  for (const Cut& cut : {Cut{bytes.size() - 3, "a cut feature"}, Cut{14, "a cut header"},
                         Cut{5, "no FlatGeobuf magic bytes"}}) {
    SCOPED_TRACE(cut.keep);
    dir.Write("cut.fgb", bytes.substr(0, cut.keep));
    EXPECT_FALSE(IndexFlatGeobuf(dir.Path("cut.fgb"), dir.Path("out.fgb"), nullptr, error,
                                 {.chunkRecords = 5}));
    EXPECT_NE(error.find(cut.why), std::string::npos) << error;
  }
  // A changed byte anywhere (a size, an offset, a coordinate) is refused or indexed, never a
  // crash or a read past the buffer (run under the sanitizers).
  for (size_t at = 0; at < bytes.size(); at += bytes.size() / 97 + 1) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0xA5);
    dir.Write("cut.fgb", changed);
    const bool indexed = IndexFlatGeobuf(dir.Path("cut.fgb"), dir.Path("out.fgb"), nullptr, error,
                                         {.chunkRecords = 5});
    EXPECT_TRUE(indexed || !error.empty()) << at;
  }
  std::filesystem::remove(dir.Path("out.fgb"));
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"cut.fgb", "plain.fgb"}));
}

}  // namespace
}  // namespace orvane
