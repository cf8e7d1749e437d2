// What readers report beside their lines, checked against the lines themselves: every access
// point a record reports is in a line of that record, under the fields whose roles say address,
// RSSI, channel and name; frames, sweeps and fixes come from the formats that hold them. The
// logs are the examples and seeded sample logs of every format, converted with every type.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/rows.h"
#include "core/run_loop.h"
#include "readers/registry.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::TempDir;

// Letters and digits only, upper case: "00-0c-41" and "000C41" name the same address.
std::string Hex(std::string_view text) {
  std::string out;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return out;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

class Checker final : public RecordLoop::Hooks, public Observer, public LineTarget {
 public:
  Checker(Product& product, const Selection& selection)
      : product_(product),
        columns_(OutputColumns(product, selection)),
        perType_(CellsPerType(columns_)),
        cells_(selection, perType_, *this) {}

  bool Line(Product& product, const Position&) override {
    lines_.clear();
    product.WriteLines(cells_);
    for (const ApSighting& s : sightings_) {
      ++sightings;
      if (InSomeLine(s)) ++matched;
    }
    return true;
  }
  bool Line(std::string_view text, std::span<const Cell> cells) override {
    std::vector<std::string> line;
    for (size_t i = 0; i < cells.size(); ++i)
      line.emplace_back(text.substr(cells[i].begin, cells[i].end - cells[i].begin));
    lines_.push_back(std::move(line));
    return true;
  }
  void Progress(int64_t, int64_t) override { sightings_.clear(); }

  void Fix(const FixObservation& f) override { fixes += f.where.valid && f.time.Valid(); }
  void Sighting(const ApSighting& s) override {
    sightings_.push_back(s);
    names_.push_back(std::string(s.ssid));
    sightings_.back().ssid = names_.back();
  }
  void Frame(const CapturedFrame& f) override { frames += !f.bytes.empty(); }
  void Sweep(const SpectrumSweep& s) override { sweeps += !s.levels.empty(); }

  int sightings = 0, matched = 0, fixes = 0, frames = 0, sweeps = 0;

 private:
  // The column of a type's field with that role, or -1.
  int ColumnOf(int type, Role role) const {
    const int field = product_.FieldWithRole(type, role);
    for (size_t c = 0; c < columns_.size(); ++c)
      if (columns_[c].type == type && columns_[c].field == field) return static_cast<int>(c);
    return -1;
  }

  bool InSomeLine(const ApSighting& s) const {
    for (const std::vector<std::string>& line : lines_) {
      for (int t = 0; t < product_.TypeCount(); ++t) {
        const int bssid = ColumnOf(t, Role::kBssid);
        if (bssid < 0 || Hex(line[static_cast<size_t>(bssid)]) != s.bssid.Text(0)) continue;
        const int rssi = ColumnOf(t, Role::kRssi);
        if (s.hasRssi && rssi >= 0 && line[static_cast<size_t>(rssi)] != std::to_string(s.rssi))
          continue;
        const int channel = ColumnOf(t, Role::kChannel);
        if (s.channel != 0 && channel >= 0 &&
            line[static_cast<size_t>(channel)] != std::to_string(s.channel))
          continue;
        const int ssid = ColumnOf(t, Role::kSsid);
        if (s.hasSsid && ssid >= 0 && Trimmed(line[static_cast<size_t>(ssid)]) != s.ssid) continue;
        return true;
      }
    }
    return false;
  }

  Product& product_;
  std::vector<Column> columns_;
  std::array<int, kMaxTypes> perType_;
  CellValues cells_;
  std::vector<std::vector<std::string>> lines_;
  std::vector<ApSighting> sightings_;
  std::vector<std::string> names_;
};

TEST(Observations, EverySightingIsInALineOfItsRecordUnderItsRoles) {
  TempDir dir;
  struct Seen {
    int sightings = 0, fixes = 0, frames = 0, sweeps = 0;
  };
  std::map<std::string, Seen> byFormat;
  for (const LogFormat* f : Formats()) {
    const std::string key(f->key);
    const std::string log = dir.Path("sample." + key);
    const std::string command =
        std::string(testing::SynthProgram()) + " " + key + " --size 300000 --seed 5 -o " + log;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    SCOPED_TRACE(key);
    auto found = IdentifyLog(log);
    ASSERT_TRUE(found);
    Product& p = *found->product;
    const Selection selection = WholeTable(p);
    ASSERT_TRUE(p.Open());
    Checker checker(p, selection);
    RecordLoop loop(p, selection, &checker);
    const RecordLoop::Result r = loop.Run(checker);
    p.Close();
    EXPECT_FALSE(r.failed || r.stopped);
    EXPECT_EQ(checker.matched, checker.sightings);
    byFormat[key] = {checker.sightings, checker.fixes, checker.frames, checker.sweeps};
  }
  for (const auto& [key, seen] : byFormat) {
    SCOPED_TRACE(key);
    EXPECT_GT(seen.sightings, 0);
    EXPECT_GT(seen.fixes, 0);
  }
  // Captured frames are what the 802.11b receivers record; spectra all but one format.
  EXPECT_GT(byFormat["vt3"].frames, 0);
  EXPECT_GT(byFormat["quastrel"].frames, 0);
  EXPECT_EQ(byFormat["vta"].frames, 0);
  EXPECT_GT(byFormat["vta"].sweeps, 0);
  EXPECT_GT(byFormat["tovrel"].sweeps, 0);
}

}  // namespace
}  // namespace orvane
