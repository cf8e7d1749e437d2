/*
 * Turns a comma-separated list of metric comparisons into requirements and judges a coverage grid
 * by them, cell by cell or gathered into square tiles. ParseRequirements produces the bounds along
 * with the texts and column names that later output carries. EvaluateRequirements and EachTile
 * both look up the bands through BandsOf and put the cells' values to Requirement::Holds, but the
 * first refuses a grid lacking a required band while the second counts its walked cells as
 * failing. EachTile needs the layout that LayOutTiles made from the same grid; MakeTiles runs the
 * two in that order. Nothing is kept between calls: state lives in the arguments and results.
 */
#include "survey/requirements.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace orvane::survey {

namespace {

using Comparison = Requirement::Comparison;

struct Operator {
  std::string_view text;  // as typed; equality is shown as "="
  Comparison comparison;
  std::string_view word;  // in the tiles' column names
};
// Longer spellings first, so ">=" is not read as ">" followed by "=".
constexpr Operator kOperators[] = {
    {">=", Comparison::kAtLeast, "ge"}, {"<=", Comparison::kAtMost, "le"},
    {"==", Comparison::kEqual, "eq"},   {">", Comparison::kAbove, "gt"},
    {"<", Comparison::kBelow, "lt"},    {"=", Comparison::kEqual, "eq"},
};

// Skips "==" so that both spellings of equality come out as "=". The last return is reached only
// by a value outside the enum.
const Operator& Shown(Comparison comparison) {
  for (const Operator& o : kOperators)
    if (o.comparison == comparison && o.text != "==") return o;
  return kOperators[0];
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The whole text must be consumed, so "2.5dB" is refused. from_chars takes no leading plus, hence
// its removal here; it does read "inf" and "nan", which the isfinite check turns away, and a
// number too large for a double comes back as an error.
std::optional<double> Number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string BoundText(double bound) {
  char text[32];
  // Enough digits that the text shown is the bound judged by.
  std::snprintf(text, sizeof text, "%.10g", bound);
  return text;
}

// "-67.5" as "minus67p5": a column name of letters, digits and underscores.
std::string ColumnWord(const std::string& number) {
  // The plus of an exponent is dropped, so 1e+10 becomes "1e10", while 1e-05 becomes "1eminus05".
  std::string out;
  for (char c : number) {
    if (c == '-')
      out += "minus";
    else if (c == '.')
      out += 'p';
    else if (c == '+')
      continue;
    else
      out += IsNameChar(c) ? c : '_';
  }
  return out;
}

// The band of each requirement's metric; null where the grid has none.
std::vector<const GridBand*> BandsOf(const CoverageGrid& grid,
                                     const std::vector<Requirement>& requirements) {
  // The result runs parallel to `requirements`, index for index. Its pointers lead into
  // grid.bands, so that vector must not change while they are in use.
  std::vector<const GridBand*> bands;
  for (const Requirement& r : requirements) {
    const auto found = std::find_if(grid.bands.begin(), grid.bands.end(),
                                    [&](const GridBand& b) { return b.metric == r.metric; });
    bands.push_back(found == grid.bands.end() ? nullptr : &*found);
  }
  return bands;
}

// A missing band and a band shorter than the grid both read as no value, so callers need no check
// of their own.
float ValueAt(const GridBand* band, size_t cell) {
  return band && cell < band->values.size() ? band->values[cell] : kNoData;
}

// A cell is mapped when anything of the map has a value there: its level, or any metric (a
// map of one access point has no level where others were heard).
bool Mapped(const CoverageGrid& grid, size_t cell) {
  // The pass band is left out below because it holds verdicts, not measurements.
  if (cell < grid.levels.size() && grid.levels[cell] != kNoData) return true;
  for (const GridBand& b : grid.bands)
    if (b.metric != kPassMetric && cell < b.values.size() && b.values[cell] != kNoData) return true;
  return false;
}

// A mapped cell the walk passed through: the shares count measured places, not the cells the
// gridding filled beside them, whose levels are the walk's carried sideways.
bool Walked(const CoverageGrid& grid, size_t cell) {
  // A grid with an empty `walked` makes no distinction, and its mapped cells all count as walked.
  // In a non-empty one, a cell past its end counts as not walked.
  if (!grid.walked.empty() && (cell >= grid.walked.size() || grid.walked[cell] == 0)) return false;
  return Mapped(grid, cell);
}

// Division rounding down, where C++ rounds toward zero: -1 / 5 gives 0, but cell -1 belongs to
// tile -1. Without this, the tiles on both sides of zero would merge into one of double width.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

bool Requirement::Holds(float value) const {
  // A missing value is turned away before any comparison, so its marker can't meet a bound by its
  // own number.
  if (value == kNoData || std::isnan(value)) return false;
  // Compared in the values' own precision: a cell of 2.1 meets ">=2.1".
  const float b = static_cast<float>(bound);
  switch (comparison) {
    case Comparison::kAtLeast:
      return value >= b;
    case Comparison::kAtMost:
      return value <= b;
    case Comparison::kAbove:
      return value > b;
    case Comparison::kBelow:
      return value < b;
    case Comparison::kEqual:
      return value == b;
  }
  return false;
}

// Takes one term per turn of the loop. For "Best >= -67" the name is lowered to "best", the
// operator found is ">=", the bound is -67, and the column becomes "best_ge_minus67". The names in
// `metrics` must be lower case to be matched.
bool ParseRequirements(std::string_view text, std::span<const std::string_view> metrics,
                       std::vector<Requirement>& out, RequirementError& error) {
  out.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view given = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Clearing `out` here means that a failure leaves no half-read list behind, even when earlier
    // terms were good.
    auto fail = [&](std::string reason) {
      error = {std::string(Trim(given)), std::move(reason)};
      out.clear();
      return false;
    };
    std::string_view term = Trim(given);
    // Empty input ends here, and so does a trailing comma, which leaves an empty last term.
    if (term.empty()) return fail("an empty requirement (such as best>=-67)");
    size_t n = 0;
    while (n < term.size() && IsNameChar(term[n])) ++n;
    if (n == 0) return fail("no metric before the comparison (such as best>=-67)");
    std::string metric(term.substr(0, n));
    for (char& c : metric) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (std::find(metrics.begin(), metrics.end(), metric) == metrics.end()) {
      std::string known;
      for (std::string_view m : metrics) known.append(known.empty() ? "" : ", ").append(m);
      return fail("no metric '" + metric + "' (the metrics are: " + known + ")");
    }
    term = Trim(term.substr(n));
    const Operator* op = nullptr;
    for (const Operator& o : kOperators)
      if (term.substr(0, o.text.size()) == o.text) {
        op = &o;
        break;
      }
    if (!op) return fail("no comparison (>=, <=, >, < or =) after '" + metric + "'");
    const std::string_view number = Trim(term.substr(op->text.size()));
    const std::optional<double> bound = Number(number);
    if (!bound)
      return fail(number.empty() ? "no number after the comparison"
                                 : "the bound is not a number (such as -67 or 2.5)");
    Requirement r;
    r.metric = metric;
    r.comparison = op->comparison;
    r.bound = *bound;
    const std::string shown = BoundText(*bound);
    r.text = metric + std::string(Shown(op->comparison).text) + shown;
    r.column = metric + "_" + std::string(op->word) + "_" + ColumnWord(shown);
    // Duplicates are recognised by column, built from the normalised parts: "best>=-67" and "BEST
    // >= -67.0" give the same one. This also keeps column names unique; the first term stays.
    if (std::none_of(out.begin(), out.end(),
                     [&](const Requirement& k) { return k.column == r.column; }))
      out.push_back(std::move(r));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

std::vector<std::string_view> RequirableMetrics() {
  // The metrics are numbered from 0 without gaps; past the last, MetricName gives no name.
  std::vector<std::string_view> names;
  // The loop stops only on "?", so MetricName must return that for the first number past the last
  // metric.
  for (uint8_t m = 0;; ++m) {
    const std::string_view name = MetricName(static_cast<Metric>(m));
    if (name == "?") break;
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> RequiredMetrics(const std::vector<Requirement>& requirements) {
  std::vector<std::string> metrics;
  for (const Requirement& r : requirements)
    if (std::find(metrics.begin(), metrics.end(), r.metric) == metrics.end())
      metrics.push_back(r.metric);
  return metrics;
}

bool EvaluateRequirements(const CoverageGrid& grid, const std::vector<Requirement>& requirements,
                          RequirementResult& result, std::string& error) {
  result = RequirementResult{};
  const std::vector<const GridBand*> bands = BandsOf(grid, requirements);
  // Checked before any cell is judged: otherwise an absent band would look like a metric that
  // failed everywhere.
  for (size_t k = 0; k < requirements.size(); ++k)
    if (!bands[k]) {
      error = "the map has no " + requirements[k].metric + " to judge " + requirements[k].text;
      return false;
    }
  const size_t cells = static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height);
  result.pass.metric = std::string(kPassMetric);
  result.pass.description = std::string(kPassMetric) + " (1 pass, 0 fail:";
  for (size_t k = 0; k < requirements.size(); ++k)
    result.pass.description += (k > 0 ? ", " : " ") + requirements[k].text;
  result.pass.description += ")";
  result.pass.categorical = true;
  result.pass.values.assign(cells, kNoData);
  result.passed.assign(requirements.size(), 0);
  for (size_t cell = 0; cell < cells; ++cell) {
    // Unmapped cells keep the kNoData assigned above, which sets them apart from a failing 0.
    if (!Mapped(grid, cell)) continue;
    const bool walked = Walked(grid, cell);
    // The flag is added as 0 or 1, so cells filled beside the walk get a verdict in the band but
    // don't enter the counts. With three mapped cells of which two were walked, `walked` ends at 2
    // while the band holds three verdicts.
    result.walked += walked;
    bool all = true;
    for (size_t k = 0; k < requirements.size(); ++k) {
      if (requirements[k].Holds(ValueAt(bands[k], cell)))
        result.passed[k] += walked;
      else
        all = false;
    }
    result.passedAll += walked && all;
    result.pass.values[cell] = all ? 1.0f : 0.0f;
  }
  return true;
}

std::string SharePercent(int64_t passed, int64_t walked) {
  // Nothing walked would otherwise divide by zero.
  if (walked <= 0) return "0.0";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f",
                100.0 * static_cast<double>(passed) / static_cast<double>(walked));
  // Rounding can reach the ends: 9999 of 10000 prints as "100.0" and is shown as "99.9", and 1 of
  // 10000 prints as "0.0" and is shown as "0.1".
  std::string shown = text;
  // A share that is not all (or not none) must not read as if it were.
  if (passed < walked && shown == "100.0") return "99.9";
  if (passed > 0 && shown == "0.0") return "0.1";
  return shown;
}

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "fail";
    case Verdict::kNoData:
      break;
  }
  return "no data";
}

TileLayout LayOutTiles(const CoverageGrid& grid, const std::vector<Requirement>& requirements,
                       double side) {
  TileLayout out;
  out.epsg = grid.epsg;
  out.requirements = requirements;
  // With cells of 2 m and a wanted side of 5 m, 2.5 rounds to 3 cells and the side becomes 6 m. A
  // grid without a positive cell size keeps a side of 0, and EachTile hands out no tiles for it.
  if (grid.cell > 0) {
    out.cells = std::max<int64_t>(1, std::llround(side / grid.cell));
    out.side = static_cast<double>(out.cells) * grid.cell;
  }
  // EachTile filters the bands by the same test in the same order, which is what lines a tile's
  // statistics up with these names.
  for (const GridBand& b : grid.bands)
    if (b.metric != kPassMetric) out.metrics.push_back({b.metric, b.unit});
  return out;
}

bool EachTile(const CoverageGrid& grid, const TileLayout& layout,
              const std::function<bool(const Tile&)>& each) {
  if (grid.width <= 0 || grid.height <= 0 || !(grid.cell > 0)) return true;
  const int64_t k = layout.cells;
  const std::vector<Requirement>& requirements = layout.requirements;
  std::vector<const GridBand*> metrics;
  for (const GridBand& b : grid.bands)
    if (b.metric != kPassMetric) metrics.push_back(&b);
  const std::vector<const GridBand*> required = BandsOf(grid, requirements);

  // The grid's edges lie on whole cells of its metres; the tiles' on whole tiles.
  const int64_t west = std::llround(grid.west / grid.cell);
  const int64_t north = std::llround(grid.north / grid.cell);
  // Counted in cells from the zero of the grid's metres. With west = -3, a width of 10 and k = 5,
  // the cells run from -3 to 6, so the tile columns run from -1 to 1 and there are 3.
  const int64_t firstColumn = FloorDiv(west, k);
  const int64_t columns = FloorDiv(west + grid.width - 1, k) - firstColumn + 1;
  // What one tile gathers while its rows are read. The values themselves are kept because a median
  // can't be built up from running totals.
  struct Pending {
    int64_t samples = 0, passedAll = 0;
    std::vector<bool> failed;
    std::vector<std::vector<float>> values;
  };
  std::vector<Pending> row(static_cast<size_t>(columns));
  const auto width = static_cast<size_t>(grid.width);

  int r = 0;
  while (r < grid.height) {
    // north - r - 1 is the row's southern edge in cells. With north = 12 and k = 5, rows 0 and 1
    // give 11 and 10, tile row 2, and row 2 gives 9, tile row 1; the topmost tiles here are cut to
    // two rows.
    const int64_t tileRow = FloorDiv(north - r - 1, k);
    // The accumulators are reused for the next row of tiles, so whatever the last one left must be
    // emptied first.
    for (Pending& p : row) {
      p.samples = p.passedAll = 0;
      p.failed.assign(requirements.size(), false);
      p.values.resize(metrics.size());
      for (auto& v : p.values) v.clear();
    }
    for (; r < grid.height && FloorDiv(north - r - 1, k) == tileRow; ++r) {
      for (size_t c = 0; c < width; ++c) {
        const size_t cell = static_cast<size_t>(r) * width + c;
        if (!Walked(grid, cell)) continue;
        Pending& p =
            row[static_cast<size_t>(FloorDiv(west + static_cast<int64_t>(c), k) - firstColumn)];
        ++p.samples;
        bool all = true;
        for (size_t q = 0; q < requirements.size(); ++q)
          if (!requirements[q].Holds(ValueAt(required[q], cell))) {
            p.failed[q] = true;
            all = false;
          }
        p.passedAll += all;
        // Cells without a value are skipped, so a metric's statistics may rest on fewer cells than
        // `samples`.
        for (size_t m = 0; m < metrics.size(); ++m)
          if (const float v = ValueAt(metrics[m], cell); v != kNoData && !std::isnan(v))
            p.values[m].push_back(v);
      }
    }
    for (size_t t = 0; t < row.size(); ++t) {
      Pending& p = row[t];
      if (p.samples == 0) continue;
      Tile tile;
      tile.west = static_cast<double>(firstColumn + static_cast<int64_t>(t)) * layout.side;
      // tileRow numbers the tile by its southern edge, so its northern edge is one side further
      // up.
      tile.north = static_cast<double>(tileRow + 1) * layout.side;
      tile.samples = p.samples;
      tile.passPercent = 100.0 * static_cast<double>(p.passedAll) / static_cast<double>(p.samples);
      for (size_t m = 0; m < metrics.size(); ++m) {
        std::vector<float>& v = p.values[m];
        TileStatistic s;
        if (!v.empty()) {
          // The extremes are copied out before nth_element reorders the vector, after which these
          // iterators would point at other values.
          const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
          s.min = *lo;
          s.max = *hi;
          // A count or a channel's median is one of its values; a level's lies between the
          // two middle ones.
          const size_t half = v.size() / 2;
          const bool between = v.size() % 2 == 0 && !metrics[m]->categorical;
          // Of -70, -68, -66, -60 the lower middle is index 1, so -68. nth_element leaves nothing
          // smaller after it, so the least of the rest, -66, is the upper middle and the median is
          // -67. A categorical band stays at -68.
          const size_t at = v.size() % 2 == 0 ? half - 1 : half;
          std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
          s.median = v[at];
          if (between) {
            const float upper =
                *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
            s.median = (s.median + upper) / 2;
          }
        }
        tile.statistics.push_back(s);
      }
      // One failing walked cell fails the tile: with 3 of 4 cells passing everything, passPercent
      // is 75 and the overall verdict is still fail. Without requirements the tile passes.
      bool all = true;
      for (size_t q = 0; q < requirements.size(); ++q) {
        tile.verdicts.push_back(p.failed[q] ? Verdict::kFail : Verdict::kPass);
        all = all && !p.failed[q];
      }
      tile.overall = all ? Verdict::kPass : Verdict::kFail;
      if (!each(tile)) return false;
    }
  }
  return true;
}

TileGrid MakeTiles(const CoverageGrid& grid, const std::vector<Requirement>& requirements,
                   double side) {
  TileGrid out;
  // Only the layout part of `out` is assigned, and it must be filled before EachTile reads it. The
  // callback then appends to `tiles`, which EachTile doesn't look at, and never stops the walk, so
  // the returned value tells nothing.
  static_cast<TileLayout&>(out) = LayOutTiles(grid, requirements, side);
  EachTile(grid, out, [&](const Tile& tile) {
    out.tiles.push_back(tile);
    return true;
  });
  return out;
}

}  // namespace orvane::survey
