// The structured rows: every line as exactly one cell per column, the very texts of the text
// output with the numbers they state, whatever the log; fields in the user's order; positions; the
// writers' helpers.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/rows.h"
#include "readers/registry.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Keeps every row it is given.
class KeepingSink : public RowSink {
 public:
  struct Row {
    std::vector<std::string> values;
    Position where;
  };
  std::vector<Column> columns;
  std::vector<Row> rows;
  std::vector<std::vector<Cell>> cells;  // beside each row, its cells as given
  bool committed = false;

  bool Open(const std::string&, std::span<const Column> c, const SinkOptions&) override {
    columns.assign(c.begin(), c.end());
    return true;
  }
  bool Write(const orvane::Row& row, const Position& where) override {
    Row kept{{}, where};
    for (size_t i = 0; i < row.size(); ++i) kept.values.emplace_back(row.Text(i));
    rows.push_back(std::move(kept));
    std::vector<Cell> line;
    for (size_t i = 0; i < row.size(); ++i) line.push_back(row[i]);
    cells.push_back(std::move(line));
    return true;
  }
  bool Commit() override { return committed = true; }
  void Abort() override {}
  const std::string& Error() const override { return error_; }

 private:
  std::string error_;
};

std::shared_ptr<Product> LoadAll(const std::string& path) {
  auto found = IdentifyLog(path);
  if (!found) return nullptr;
  return std::move(found->product);
}

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string::npos ? at : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// The row without the columns of types whose values are all empty.
std::vector<std::string> WithoutEmptyTypes(const std::vector<Column>& columns,
                                           const std::vector<std::string>& values) {
  std::vector<std::string> kept;
  for (size_t c = 0; c < columns.size(); ++c) {
    bool typeEmpty = true;
    for (size_t d = 0; d < columns.size(); ++d)
      if (columns[d].type == columns[c].type && !values[d].empty()) typeEmpty = false;
    if (!typeEmpty) kept.push_back(values[c]);
  }
  return kept;
}

// The example logs and a seeded sample log of every format.
std::vector<std::string> Logs(const TempDir& dir) {
  std::vector<std::string> logs;
  for (const char* name : {"survey.log", "survey.pnx", "survey.tlf", "survey.vt3", "survey.vta"})
    logs.push_back(std::string(testing::SourceFolder()) + "/examples/" + name);
  for (const LogFormat* f : Formats()) {
    const std::string out = dir.Path(std::string("sample.") + std::string(f->key));
    const std::string command =
        // Sample walks through a site hear many access points at once: 200 KB give thousands
        // of lines of every type a format has.
        std::string(testing::SynthProgram()) + " " + std::string(f->key) +
        " --size 200000 --seed 3 -o " + out;
    if (std::system(command.c_str()) == 0) logs.push_back(out);
  }
  return logs;
}

TEST(Rows, EveryLineGivesTheTextsOfTheTextOutputAndTheNumbersTheyState) {
  TempDir dir;
  for (const std::string& log : Logs(dir)) {
    SCOPED_TRACE(log);
    std::shared_ptr<Product> p = LoadAll(log);
    ASSERT_TRUE(p);
    RunSettings text;
    text.delimiter = '\t';
    text.titles = false;
    text.crlf = false;
    ASSERT_EQ(DataConvert(p, dir.Path("text.out"), text, WholeTable(*p)).Run().status,
              RunStatus::kComplete);
    auto keep = std::make_shared<KeepingSink>();
    RunSettings rows;
    rows.sink = keep;
    const RunResult r = DataConvert(p, dir.Path("rows.out"), rows, WholeTable(*p)).Run();
    ASSERT_EQ(r.status, RunStatus::kComplete);
    EXPECT_TRUE(keep->committed);

    const std::vector<std::string> lines = Split(ReadFile(dir.Path("text.out")), '\n');
    ASSERT_EQ(lines.size(), keep->rows.size() + 1);  // the text ends in a line feed
    EXPECT_EQ(r.lines, static_cast<int64_t>(keep->rows.size()));
    // Tabs never occur inside the values of these logs, so the text splits safely here. A type
    // the reader left out of a text line (a search without result) is empty in the row.
    for (size_t i = 0; i < keep->rows.size(); ++i) {
      const std::vector<std::string> text = Split(lines[i], '\t');
      std::vector<std::string> values = keep->rows[i].values;
      if (text.size() != values.size()) values = WithoutEmptyTypes(keep->columns, values);
      ASSERT_EQ(text.size(), values.size()) << "line " << i;
      for (size_t v = 0; v < values.size(); ++v)
        ASSERT_EQ(text[v], values[v]) << "line " << i << ", column " << v;
      // A value of a number field is a number, and exactly the one its text states.
      for (size_t v = 0; v < keep->columns.size(); ++v) {
        const std::string& value = keep->rows[i].values[v];
        const Cell& cell = keep->cells[i][v];
        const FieldKind kind = keep->columns[v].kind;
        if (value.empty()) continue;
        if (kind == FieldKind::kInteger || kind == FieldKind::kDecimal) {
          ASSERT_NE(cell.number, Cell::Number::kNone) << "line " << i << ": " << value;
        }
        if (cell.number == Cell::Number::kNone) continue;
        double stated = 0.0;
        const std::string_view digits(value.data() + value.find_first_not_of(' '));
        ASSERT_EQ(std::from_chars(digits.data(), digits.data() + digits.size(), stated).ec,
                  std::errc());
        ASSERT_EQ(stated, cell.real) << "line " << i << ": " << value;
        if (cell.number == Cell::Number::kInteger) {
          ASSERT_EQ(static_cast<double>(cell.integer), stated);
        }
      }
    }
    EXPECT_FALSE(keep->rows.empty());
  }
}

TEST(Rows, TheColumnWriterOfTextGivesTheBytesOfTheTextOutput) {
  TempDir dir;
  for (const std::string& log : Logs(dir)) {
    SCOPED_TRACE(log);
    std::shared_ptr<Product> p = LoadAll(log);
    ASSERT_TRUE(p);
    for (char delimiter : {',', ' '}) {
      RunSettings direct;
      direct.delimiter = delimiter;
      RunSettings columns = direct;
      columns.sink = MakeTextSink();
      ASSERT_EQ(DataConvert(p, dir.Path("a.out"), direct, WholeTable(*p)).Run().status,
                RunStatus::kComplete);
      ASSERT_EQ(DataConvert(p, dir.Path("b.out"), columns, WholeTable(*p)).Run().status,
                RunStatus::kComplete);
      // Reported by line: these files run to megabytes. Where the reader left a type out of a
      // line, the column writer keeps the columns in place with empty fields instead.
      const std::vector<std::string> a = Split(ReadFile(dir.Path("a.out")), '\n');
      const std::vector<std::string> b = Split(ReadFile(dir.Path("b.out")), '\n');
      ASSERT_EQ(a.size(), b.size());
      size_t same = 0;
      for (size_t i = 0; i < a.size(); ++i) {
        if (Split(a[i], delimiter).size() != Split(b[i], delimiter).size()) continue;
        ASSERT_EQ(a[i], b[i]) << "line " << i;
        ++same;
      }
      EXPECT_GT(same, a.size() / 2);
    }
  }
}

TEST(Rows, FieldsGoOutInTheUsersOrder) {
  TempDir dir;
  std::shared_ptr<Product> p =
      LoadAll(std::string(testing::SourceFolder()) + "/examples/survey.vt3");
  ASSERT_TRUE(p);
  // One type of three single-valued fields or more, alone on the line.
  auto plain = [&](int t) {
    if (p->FieldCount(t) < 3) return false;
    for (int f = 0; f < p->FieldCount(t); ++f)
      if (p->FieldRepeat(t, f) != 1) return false;
    return true;
  };
  int type = 0;
  while (type < p->TypeCount() && !plain(type)) ++type;
  ASSERT_LT(type, p->TypeCount());
  Selection one = WholeTable(*p);
  for (int t = 0; t < p->TypeCount(); ++t) one.Deselect(t);
  one.Select(type, 0);
  std::vector<int> order = {2, 0};
  one.OrderFields(type, p->FieldCount(type), order);
  const auto& fieldOrder = one.types[static_cast<size_t>(type)].fieldOrder;
  ASSERT_EQ(fieldOrder[0], 2);
  ASSERT_EQ(fieldOrder[1], 0);
  ASSERT_EQ(fieldOrder[2], 1);

  RunSettings tab;
  tab.delimiter = '\t';
  ASSERT_EQ(DataConvert(p, dir.Path("ordered.out"), tab, one).Run().status, RunStatus::kComplete);
  one.OrderFields(type, p->FieldCount(type), {});
  ASSERT_EQ(DataConvert(p, dir.Path("table.out"), tab, one).Run().status, RunStatus::kComplete);

  const std::vector<std::string> ordered = Split(ReadFile(dir.Path("ordered.out")), '\n');
  const std::vector<std::string> table = Split(ReadFile(dir.Path("table.out")), '\n');
  ASSERT_EQ(ordered.size(), table.size());
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    std::vector<std::string> expected = Split(table[i], '\t');
    ASSERT_GE(expected.size(), 3u);
    std::rotate(expected.begin(), expected.begin() + 2, expected.begin() + 3);
    EXPECT_EQ(Split(ordered[i], '\t'), expected) << "line " << i;
  }
}

TEST(Rows, EachLineCarriesTheLatestFix) {
  TempDir dir;
  for (const char* name : {"survey.vt3", "survey.tlf"}) {
    SCOPED_TRACE(name);
    std::shared_ptr<Product> p =
        LoadAll(std::string(testing::SourceFolder()) + "/examples/" + name);
    ASSERT_TRUE(p);
    auto keep = std::make_shared<KeepingSink>();
    RunSettings rows;
    rows.sink = keep;
    ASSERT_EQ(DataConvert(p, dir.Path("rows.out"), rows, WholeTable(*p)).Run().status,
              RunStatus::kComplete);
    int lon = -1, lat = -1;
    for (size_t c = 0; c < keep->columns.size(); ++c) {
      if (keep->columns[c].title == "Longitude (Dec. Deg.)") lon = static_cast<int>(c);
      if (keep->columns[c].title == "Latitude (Dec. Deg.)") lat = static_cast<int>(c);
    }
    ASSERT_GE(lon, 0);
    ASSERT_GE(lat, 0);
    int located = 0;
    for (const KeepingSink::Row& row : keep->rows) {
      if (!row.where.valid) continue;
      ++located;
      double x = 0, y = 0;
      ASSERT_TRUE(ParseNumber(row.values[static_cast<size_t>(lon)], x));
      ASSERT_TRUE(ParseNumber(row.values[static_cast<size_t>(lat)], y));
      // The texts hold what the latest message said, fixed or not; a line's point is the
      // latest fix, so the two agree while the fix holds, which it does throughout these walks.
      EXPECT_NEAR(row.where.longitude, x, 1e-4);
      EXPECT_NEAR(row.where.latitude, y, 1e-4);
    }
    EXPECT_GT(located, 0);
  }
}

TEST(Rows, ValueHelpers) {
  struct Number {
    const char* text;
    bool ok;
    double value;
  } numbers[] = {{"-87", true, -87},
                 {"  6 ", true, 6},
                 {"0.13", true, 0.13},
                 {"1.234568E7", true, 1.234568e7},
                 {"", false, 0},
                 {"2D Fix", false, 0},
                 {"001122334455", true, 1122334455},
                 {"-", false, 0}};
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.text);
    double v = 0;
    EXPECT_EQ(ParseNumber(n.text, v), n.ok);
    if (n.ok) {
      EXPECT_DOUBLE_EQ(v, n.value);
    }
  }

  struct Utf8 {
    std::string in, out;
  } texts[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},  // valid UTF-8 stays
      {"caf\xE9", "caf\xC3\xA9"},      // a lone Latin byte is Windows-1252
      {"\x80uro",
       "\xE2\x82\xAC"
       "uro"},  // 0x80 is the euro sign there
      // Control characters stay, for the writers to hold or escape as their target can.
      {"a\x01"
       "b\tc\r\x7F",
       "a\x01"
       "b\tc\r\x7F"},
      {"\x9D\x01\xE9", "\xC2\x9D\x01\xC3\xA9"},  // also in Windows-1252 text
      {"\xC3", "\xC3\x83"},                      // a cut sequence is not UTF-8
  };
  for (const Utf8& t : texts) {
    std::string out;
    AppendUtf8(out, t.in);
    EXPECT_EQ(out, t.out);
  }
  // Only the side a format pads loses its spaces; a name's own spaces stay on the other side,
  // and an unpadded field keeps them all.
  EXPECT_EQ(TrimPadding("  SSID one    ", Padding::kTrailing), "  SSID one");
  EXPECT_EQ(TrimPadding("    marker 7 ", Padding::kLeading), "marker 7 ");
  EXPECT_EQ(TrimPadding(" name ", Padding::kNone), " name ");
  EXPECT_EQ(TrimPadding("    ", Padding::kTrailing), "");
  EXPECT_EQ(TrimPadding(std::string_view("ab \0 ", 5), Padding::kTrailing), "ab");
  // A name padded to its field's width, past eight bytes, a zero among the spaces.
  const std::string padded = "net" + std::string(9, ' ') + '\0' + std::string(16, ' ');
  EXPECT_EQ(TrimPadding(padded, Padding::kTrailing), "net");
  EXPECT_EQ(TrimPadding(std::string(16, ' ') + "x" + std::string(8, ' '), Padding::kTrailing),
            std::string(16, ' ') + "x");
  EXPECT_EQ(TrimPadding(std::string(17, ' '), Padding::kTrailing), "");
}

TEST(Rows, ColumnNamesAreUniqueAndLegal) {
  auto columns = [](std::vector<std::string> titles) {
    std::vector<Column> c;
    for (auto& t : titles) c.push_back(Column{.title = t});
    return c;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(UniqueColumnNames(columns({"RSSI", "RSSI", "Channel", "RSSI"}), 0, false),
            (Names{"RSSI_1", "RSSI_2", "Channel", "RSSI_3"}));
  // A numbered name never takes one that stands on its own.
  EXPECT_EQ(UniqueColumnNames(columns({"A", "A", "A_1"}), 0, false), (Names{"A_2", "A_3", "A_1"}));
  EXPECT_EQ(UniqueColumnNames(columns({"Latitude (Dec. Deg.)", "3D", "Good/Bad"}), 0, true),
            (Names{"Latitude_Dec_Deg", "_3D", "Good_Bad"}));
  // Cut to the limit, then numbered within it; case does not make names differ.
  EXPECT_EQ(
      UniqueColumnNames(columns({"Individual RSSI", "Individual RSSI", "rssi", "RSSI"}), 10, true),
      (Names{"Individu_1", "Individu_2", "rssi_1", "RSSI_2"}));
}

}  // namespace
}  // namespace orvane
