// Requirements on grids made by hand: the expressions read (and refused), the verdict of each
// cell, the shares of the walked area and the tiles' statistics and verdicts.
#include "survey/requirements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::survey {
namespace {

constexpr std::string_view kMetrics[] = {"best", "second", "count", "channel", "overlap", "sir"};
constexpr float N = kNoData;

TEST(Requirements, ExpressionsAreReadOrRefusedNamingTheTerm) {
  struct Case {
    const char* text;
    std::vector<std::string> shown;    // read: each requirement's text
    std::vector<std::string> columns;  // and its tiles' column
    const char* term = nullptr;        // refused: the term named
    const char* reason = nullptr;      // and a part of the reason
  };
  const Case cases[] = {
      {"best>=-67,second>=-75,sir>=25,overlap<=2",
       {"best>=-67", "second>=-75", "sir>=25", "overlap<=2"},
       {"best_ge_minus67", "second_ge_minus75", "sir_ge_25", "overlap_le_2"}},
      {"  Best >= -67 , count>2,overlap <3 ",
       {"best>=-67", "count>2", "overlap<3"},
       {"best_ge_minus67", "count_gt_2", "overlap_lt_3"}},
      {"channel=6,channel==11,sir>=+2.5",
       {"channel=6", "channel=11", "sir>=2.5"},
       {"channel_eq_6", "channel_eq_11", "sir_ge_2p5"}},
      {"sir>=25.1234567", {"sir>=25.1234567"}, {"sir_ge_25p1234567"}},
      // The same requirement twice is judged once.
      {"best>=-67,best >= -67.0", {"best>=-67"}, {"best_ge_minus67"}},
      {"best>=-67, bestt>=-67 ",
       {},
       {},
       "bestt>=-67",
       "no metric 'bestt' (the metrics are: best, second"},
      {"pass>=1", {}, {}, "pass>=1", "no metric 'pass'"},
      {"best>=-67,,sir>=25", {}, {}, "", "empty"},
      {"best>=-67,", {}, {}, "", "empty"},
      {"", {}, {}, "", "empty"},
      {"best-67", {}, {}, "best-67", "no comparison"},
      {"best=>-67", {}, {}, "best=>-67", "not a number"},
      {"best>=", {}, {}, "best>=", "no number"},
      {"best>=-67dBm", {}, {}, "best>=-67dBm", "not a number"},
      {"sir>=nan", {}, {}, "sir>=nan", "not a number"},
      {"sir>=inf", {}, {}, "sir>=inf", "not a number"},
      {"sir>=1e999", {}, {}, "sir>=1e999", "not a number"},
      {"sir>=0x10", {}, {}, "sir>=0x10", "not a number"},
      {"sir>=-", {}, {}, "sir>=-", "not a number"},
      {">=-67", {}, {}, ">=-67", "no metric before"},
      {"best >= -67 second >= -75", {}, {}, "best >= -67 second >= -75", "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Requirement> read;
    RequirementError error;
    const bool ok = ParseRequirements(c.text, kMetrics, read, error);
    if (c.term) {
      ASSERT_FALSE(ok);
      EXPECT_TRUE(read.empty());
      EXPECT_EQ(error.term, c.term);
      EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
      continue;
    }
    ASSERT_TRUE(ok) << error.term << ": " << error.reason;
    ASSERT_EQ(read.size(), c.shown.size());
    for (size_t k = 0; k < read.size(); ++k) {
      EXPECT_EQ(read[k].text, c.shown[k]);
      EXPECT_EQ(read[k].column, c.columns[k]);
    }
  }
  std::vector<Requirement> read;
  RequirementError error;
  // Every metric a map has may be required, and nothing else.
  const std::vector<std::string_view> all = RequirableMetrics();
  for (std::string_view m :
       {"best", "second", "third", "count", "channel", "overlap", "sir", "rate", "per"})
    EXPECT_TRUE(ParseRequirements(std::string(m) + ">=1", all, read, error)) << m;
  EXPECT_FALSE(ParseRequirements("pass>=1", all, read, error));
  ASSERT_TRUE(ParseRequirements("sir>=25,best>=-67,sir<=60", kMetrics, read, error));
  EXPECT_EQ(RequiredMetrics(read), (std::vector<std::string>{"sir", "best"}));
}

TEST(Requirements, EachComparisonHoldsAtItsBoundOrNot) {
  struct Case {
    const char* text;
    float below, at, above;
  };
  // 1 holds, 0 does not, for a value under the bound, at it and over it.
  const Case cases[] = {{"sir>=2.1", 0, 1, 1},
                        {"sir<=2.1", 1, 1, 0},
                        {"sir>2.1", 0, 0, 1},
                        {"sir<2.1", 1, 0, 0},
                        {"sir=2.1", 0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Requirement> r;
    RequirementError error;
    ASSERT_TRUE(ParseRequirements(c.text, kMetrics, r, error));
    // The cell's value is a float: 2.1 there is 2.1 here.
    EXPECT_EQ(r[0].Holds(2.0f), c.below != 0);
    EXPECT_EQ(r[0].Holds(2.1f), c.at != 0);
    EXPECT_EQ(r[0].Holds(2.2f), c.above != 0);
    EXPECT_FALSE(r[0].Holds(kNoData));
  }
}

// A grid of 4 x 2 cells of 1 m, its north-west corner at (10, 20): levels and two metrics.
CoverageGrid HandGrid() {
  CoverageGrid g;
  g.epsg = 32633;
  g.west = 10;
  g.north = 20;
  g.cell = 1;
  g.width = 4;
  g.height = 2;
  g.levels = {-50, -60, -70, N,  //
              -66, -68, N,   N};
  g.bands.push_back({"best", "best (dBm)", "dBm", false, g.levels});
  // No second access point heard at two walked cells.
  g.bands.push_back({"second",
                     "second (dBm)",
                     "dBm",
                     false,
                     {-70, N, -80, N,  //
                      -74, -72, N, N}});
  return g;
}

std::vector<Requirement> Read(const char* text) {
  std::vector<Requirement> r;
  RequirementError error;
  EXPECT_TRUE(ParseRequirements(text, kMetrics, r, error)) << error.reason;
  return r;
}

TEST(Requirements, EveryWalkedCellIsJudgedAndTheRestHaveNoVerdict) {
  const CoverageGrid g = HandGrid();
  RequirementResult result;
  std::string error;
  ASSERT_TRUE(EvaluateRequirements(g, Read("best>=-67,second>=-75"), result, error)) << error;
  EXPECT_EQ(result.pass.metric, "pass");
  EXPECT_EQ(result.pass.description, "pass (1 pass, 0 fail: best>=-67, second>=-75)");
  EXPECT_TRUE(result.pass.categorical);
  // Cell 1 has no second access point: it fails, it is not left out.
  EXPECT_EQ(result.pass.values, (std::vector<float>{1, 0, 0, N,  //
                                                    1, 0, N, N}));
  EXPECT_EQ(result.walked, 5);
  EXPECT_EQ(result.passed, (std::vector<int64_t>{3, 3}));
  EXPECT_EQ(result.passedAll, 2);

  // A cell where a metric has a value is walked even without a level (a map of one access
  // point, not heard there).
  CoverageGrid one = g;
  one.levels.assign(one.levels.size(), N);
  ASSERT_TRUE(EvaluateRequirements(one, Read("second>=-75"), result, error));
  EXPECT_EQ(result.walked, 5);
  EXPECT_EQ(result.passed, (std::vector<int64_t>{3}));

  EXPECT_FALSE(EvaluateRequirements(g, Read("sir>=25"), result, error));
  EXPECT_NE(error.find("sir"), std::string::npos);
}

TEST(Requirements, SharesAndTilesCountTheCellsWalkedThroughAlone) {
  // Only the first column held a sample; the other cells were filled beside it.
  CoverageGrid g = HandGrid();
  g.walked = {1, 0, 0, 0,   //
              1, 0, 1, 0};  // the last walked cell has no value: no verdict, not counted
  RequirementResult result;
  std::string error;
  ASSERT_TRUE(EvaluateRequirements(g, Read("best>=-67,second>=-75"), result, error)) << error;
  // The pass band still covers every mapped cell.
  EXPECT_EQ(result.pass.values, (std::vector<float>{1, 0, 0, N,  //
                                                    1, 0, N, N}));
  EXPECT_EQ(result.walked, 2);
  EXPECT_EQ(result.passed, (std::vector<int64_t>{2, 2}));
  EXPECT_EQ(result.passedAll, 2);

  // Tiles of 1 m: one per walked cell, with the statistics of that cell alone.
  TileGrid t = MakeTiles(g, Read("best>=-67"), 1);
  ASSERT_EQ(t.tiles.size(), 2u);
  EXPECT_EQ(t.tiles[0].west, 10);
  EXPECT_EQ(t.tiles[0].north, 20);
  EXPECT_EQ(t.tiles[1].north, 19);
  for (const Tile& tile : t.tiles) {
    EXPECT_EQ(tile.samples, 1);
    EXPECT_EQ(tile.overall, Verdict::kPass);
  }
  // A tile over walked and filled cells: its statistics and verdict are of the walked ones.
  t = MakeTiles(g, Read("best>=-60"), 2);
  ASSERT_EQ(t.tiles.size(), 1u);  // x 10..12; x 12..14 holds no walked cell with a value
  EXPECT_EQ(t.tiles[0].samples, 2);
  EXPECT_EQ(t.tiles[0].statistics[0].max, -50);
  EXPECT_EQ(t.tiles[0].statistics[0].min, -66);  // not -68, filled beside the walk
  EXPECT_EQ(t.tiles[0].overall, Verdict::kFail);
  EXPECT_DOUBLE_EQ(t.tiles[0].passPercent, 50);
}

TEST(Requirements, SharesReadAllOrNoneOnlyWhenTheyAre) {
  EXPECT_EQ(SharePercent(941, 1000), "94.1");
  EXPECT_EQ(SharePercent(1000, 1000), "100.0");
  EXPECT_EQ(SharePercent(19999, 20000), "99.9");
  EXPECT_EQ(SharePercent(1, 20000), "0.1");
  EXPECT_EQ(SharePercent(0, 20000), "0.0");
  EXPECT_EQ(SharePercent(0, 0), "0.0");
}

TEST(Requirements, TilesLieOnWholeTilesOfTheGridsMetres) {
  // Cells of 1 m from x = 10 .. 14, y = 18 .. 20; tiles of 3 m have edges at multiples of 3:
  // columns 9..12 and 12..15, rows 18..21 (one row of tiles over both rows of cells).
  CoverageGrid g = HandGrid();
  g.bands.push_back({"count",
                     "count",
                     "access points",
                     true,
                     {3, 2, 1, N,  //
                      2, 2, N, N}});
  const std::vector<Requirement> r = Read("best>=-67,second>=-75");
  TileGrid t = MakeTiles(g, r, 3);
  EXPECT_EQ(t.side, 3);
  ASSERT_EQ(t.metrics.size(), 3u);
  EXPECT_EQ(t.metrics[2].name, "count");
  ASSERT_EQ(t.tiles.size(), 2u);
  const Tile& a = t.tiles[0];
  EXPECT_EQ(a.west, 9);
  EXPECT_EQ(a.north, 21);
  EXPECT_EQ(a.samples, 4);  // x 10..12: -50, -60 and -66, -68
  EXPECT_EQ(a.statistics[0].min, -68);
  EXPECT_EQ(a.statistics[0].median, -63);  // between -66 and -60
  EXPECT_EQ(a.statistics[0].max, -50);
  EXPECT_EQ(a.statistics[1].min, -74);  // the cell without a second is not in its statistics
  EXPECT_EQ(a.statistics[1].median, -72);
  EXPECT_EQ(a.statistics[2].median, 2);  // a count's median is one of its values
  // best fails at -68, second at the cell without one.
  EXPECT_EQ(a.verdicts, (std::vector<Verdict>{Verdict::kFail, Verdict::kFail}));
  EXPECT_EQ(a.overall, Verdict::kFail);
  EXPECT_DOUBLE_EQ(a.passPercent, 50);
  const Tile& b = t.tiles[1];
  EXPECT_EQ(b.west, 12);
  EXPECT_EQ(b.samples, 1);  // x 12..13 only: -70 with a second of -80
  EXPECT_EQ(b.statistics[0].median, -70);
  EXPECT_EQ(b.verdicts, (std::vector<Verdict>{Verdict::kFail, Verdict::kFail}));

  // A side that is not a whole number of cells is rounded to one.
  g.cell = 2;
  g.west = 8;
  g.north = 20;
  t = MakeTiles(g, Read("best>=-80"), 4.4);
  EXPECT_EQ(t.side, 4);
  ASSERT_EQ(t.tiles.size(), 2u);  // x 8..12 and 12..16
  EXPECT_EQ(t.tiles[0].west, 8);
  EXPECT_EQ(t.tiles[0].north, 20);
  EXPECT_EQ(t.tiles[0].samples, 4);
  EXPECT_EQ(t.tiles[0].overall, Verdict::kPass);
  EXPECT_EQ(t.tiles[1].west, 12);
  EXPECT_EQ(t.tiles[1].samples, 1);
}

TEST(Requirements, TileRowsFollowTheGridsNorthingsBelowZero) {
  // A floor plan's metres may lie south and west of its origin: tiles still have their edges on
  // whole tiles.
  CoverageGrid g;
  g.cell = 1;
  g.west = -3;
  g.north = 1;
  g.width = 3;
  g.height = 3;
  g.levels = {-50, N,   N,  //
              N,   -60, N,  //
              N,   N,   -70};
  g.bands.push_back({"best", "best (dBm)", "dBm", false, g.levels});
  const TileGrid t = MakeTiles(g, Read("best>=-65"), 2);
  // Cells span x -3..0 and y -2..1; tiles of 2 m: x -4..-2, -2..0; y 0..2, -2..0. The tile at
  // x -4..-2, y -2..0 holds no walked cell and is left out.
  ASSERT_EQ(t.tiles.size(), 2u);
  EXPECT_EQ(t.tiles[0].west, -4);
  EXPECT_EQ(t.tiles[0].north, 2);
  EXPECT_EQ(t.tiles[0].overall, Verdict::kPass);  // -50
  EXPECT_EQ(t.tiles[1].west, -2);
  EXPECT_EQ(t.tiles[1].north, 0);
  EXPECT_EQ(t.tiles[1].samples, 2);
  EXPECT_EQ(t.tiles[1].statistics[0].median, -65);
  EXPECT_EQ(t.tiles[1].overall, Verdict::kFail);  // -70
}

}  // namespace
}  // namespace orvane::survey
