// The CSV and workbook writers, read back the way their users' programs read them: CSV through
// Python's csv module, the workbook by unzipping it and reading the sheets' XML.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_support.h"
#include "export/sinks.h"
#include "export/xlsx_sink.h"
#include "support/cells.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::Capture;
using testing::Col;
using testing::Padded;
using testing::ShellQuote;

using testing::ReadFile;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// Lines only, each ending in a line feed.
SinkOptions BareLines() {
  SinkOptions options;
  options.titles = false;
  options.crlf = false;
  return options;
}

bool WriteRows(RowSink& sink, const Rows& rows) {
  for (const auto& row : rows) {
    std::vector<std::string_view> values(row.begin(), row.end());
    if (!sink.Write(testing::CellsOf(values), Position{})) return false;
  }
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::vector<std::string> FolderNames(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Root()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Open descriptors of this process: a writer that drops its temporary file but keeps it open
// holds on to its disk space.
size_t OpenFiles() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// The records Python's csv module reads, strictly and as UTF-8.
constexpr const char* kReadCsv = R"(import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:
    for row in csv.reader(f, strict=True):
        sys.stdout.write('\x1f'.join(row) + '\x1e')
)";

Rows ReadCsv(const TempDir& dir, const std::string& path) {
  const std::string script = dir.Write("read_csv.py", std::string(kReadCsv));
  Rows rows;
  for (const std::string& record :
       Split(Capture("python3 " + script + " " + ShellQuote(path)), '\x1e'))
    rows.push_back(Split(record + '\x1f', '\x1f'));
  return rows;
}

// What both workbook readers start with: the workbook opened and its shared strings read.
constexpr const char* kXlsxPrelude = R"(import sys, zipfile
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
z = zipfile.ZipFile(sys.argv[1])
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).iter(M + 'si'):
        shared.append(''.join(t.text or '' for t in si.iter(M + 't')))
)";

// Every sheet of a workbook, in order: its name, whether the first row is frozen and its filter
// range, then one line per cell: reference, "number" or "text", the value, and for a number its
// format and for a title its boldness.
constexpr const char* kDumpXlsx = R"(st = ET.fromstring(z.read('xl/styles.xml'))
codes = {int(f.get('numFmtId')): f.get('formatCode') for f in st.iter(M + 'numFmt')}
bold = [f.find(M + 'b') is not None for f in st.find(M + 'fonts')]
xfs = [(int(x.get('numFmtId', '0')), bold[int(x.get('fontId', '0'))])
       for x in st.find(M + 'cellXfs')]
rels = {r.get('Id'): r.get('Target') for r in ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))}
out = []
for sheet in ET.fromstring(z.read('xl/workbook.xml')).iter(M + 'sheet'):
    ws = ET.fromstring(z.read('xl/' + rels[sheet.get(R + 'id')]))
    pane = ws.find(M + 'sheetViews/' + M + 'sheetView/' + M + 'pane')
    frozen = pane is not None and pane.get('state') == 'frozen' and pane.get('ySplit') == '1'
    af = ws.find(M + 'autoFilter')
    out.append('sheet %s %s %s' % (sheet.get('name'), 'frozen' if frozen else '-',
                                   af.get('ref') if af is not None else '-'))
    for c in ws.iter(M + 'c'):
        t = c.get('t', 'n')
        fmt, b = xfs[int(c.get('s', '0'))]
        if t == 'n':
            out.append('%s number %s %s' % (c.get('r'), c.find(M + 'v').text, codes.get(fmt, fmt)))
            continue
        if t == 's':
            text = shared[int(c.find(M + 'v').text)]
        elif t == 'inlineStr':
            text = ''.join(x.text or '' for x in c.iter(M + 't'))
        else:
            text = '?' + t
        out.append('%s text %s%s' % (c.get('r'), text, ' bold' if b else ''))
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)";

std::vector<std::string> DumpXlsx(const TempDir& dir, const std::string& path) {
  const std::string script = dir.Write("dump_xlsx.py", std::string(kXlsxPrelude) + kDumpXlsx);
  return Split(Capture("python3 " + script + " " + ShellQuote(path) + " 2>&1"), '\n');
}

TEST(CsvSink, QuotesOnlyWhereNeededTrimsPaddingAndWritesUtf8) {
  TempDir dir;
  const std::vector<Column> columns{
      Col("Address", FieldKind::kMac), Padded(Col("SSID", FieldKind::kText)),
      Col("RSSI", FieldKind::kInteger), Col("RSSI", FieldKind::kInteger),
      Col("Speed", FieldKind::kDecimal, 2)};
  // Values as the text output writes them, padding and all; the SSID carries the delimiter, a
  // quote, a line break and a byte that is not UTF-8 (Windows-1252 e acute). Only the SSID's
  // padding goes: its own leading spaces and the spaces of unpadded values stay.
  const Rows rows{
      {"001122334455", "Home,Net                        ", " -87", "-90", " 1.50"},
      {"AABBCCDDEEFF", "                  say \"hi\"", "", "-1", "n/a"},
      {"00-0C-41-4B-8B-3A", "caf\xE9\r\nbar", "1", "2", "3.00"},
      {"000A959D6816", "  inner  space  ", "5", "6", "7.25"},
  };
  const std::string path = dir.Write("out.csv", std::string("old"));
  auto sink = MakeCsvSink();
  ASSERT_TRUE(sink->Open(path, columns, SinkOptions{})) << sink->Error();
  ASSERT_TRUE(WriteRows(*sink, rows)) << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();

  EXPECT_EQ(ReadFile(path),
            "Address,SSID,RSSI_1,RSSI_2,Speed\r\n"
            "001122334455,\"Home,Net\", -87,-90, 1.50\r\n"
            "AABBCCDDEEFF,\"                  say \"\"hi\"\"\",,-1,n/a\r\n"
            "00-0C-41-4B-8B-3A,\"caf\xC3\xA9\r\nbar\",1,2,3.00\r\n"
            "000A959D6816,  inner  space,5,6,7.25\r\n");
  const Rows expected{
      {"Address", "SSID", "RSSI_1", "RSSI_2", "Speed"},
      {"001122334455", "Home,Net", " -87", "-90", " 1.50"},
      {"AABBCCDDEEFF", "                  say \"hi\"", "", "-1", "n/a"},
      {"00-0C-41-4B-8B-3A", "caf\xC3\xA9\r\nbar", "1", "2", "3.00"},
      {"000A959D6816", "  inner  space", "5", "6", "7.25"},
  };
  EXPECT_EQ(ReadCsv(dir, path), expected);
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"out.csv", "read_csv.py"}));
}

// Neighbouring numbers are copied from the reader's line at once, commas included: only while
// each cell's text follows the previous one's after one comma. A type the line leaves out has no
// text, and columns the user ordered apart from the line's order do not follow each other.
TEST(CsvSink, NumberRunsStopAtALeftOutTypeAndAtColumnsOutOfLineOrder) {
  TempDir dir;
  std::vector<Column> columns;
  for (const char* title : {"A", "B", "C", "D", "E", "F"})
    columns.push_back(Col(title, FieldKind::kInteger));
  columns.push_back(Col("Name", FieldKind::kText));
  // The reader's line, and each column's cell in it: C is left out, E stands after F, and the
  // name after a number that is not its neighbour.
  const std::string text = "1,-2, 4,6,5,net,";
  const auto at = [](uint32_t begin, uint32_t end, bool absent = false) {
    Cell c;
    c.begin = begin;
    c.end = end;
    c.absent = absent;
    return c;
  };
  const std::vector<Cell> cells{at(0, 1),   at(2, 4), at(5, 5, true), at(5, 7),
                                at(10, 11), at(8, 9), at(12, 15)};
  const std::string path = dir.Path("out.csv");
  auto sink = MakeCsvSink();
  ASSERT_TRUE(sink->Open(path, columns, BareLines())) << sink->Error();
  ASSERT_TRUE(sink->Write(Row(text, cells), Position{})) << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();
  EXPECT_EQ(ReadFile(path), "1,-2,, 4,5,6,net\n");
}

// Unpadded texts are copied from the reader's line with their neighbouring numbers, eight bytes
// looked at a step: a character CSV quotes or converts, at the start, the end or either side of
// an eight-byte boundary of the text, still sends that one value through quoting, and the copy
// goes on after it. A left-out type's text ends a copy and is written empty.
TEST(CsvSink, CopiedTextsStillQuoteAndConvertAnyCharacterAnywhere) {
  TempDir dir;
  const std::vector<Column> columns{Col("N", FieldKind::kInteger), Col("Name", FieldKind::kText),
                                    Col("M", FieldKind::kInteger), Col("Flag", FieldKind::kText),
                                    Col("Time", FieldKind::kText)};
  // The reader's line: each value's text and a comma after it.
  struct Line {
    std::string text;
    std::vector<Cell> cells;
  };
  const auto line = [](const std::vector<std::string>& values, int leftOut = -1) {
    Line l;
    for (size_t i = 0; i < values.size(); ++i) {
      Cell c;
      c.begin = static_cast<uint32_t>(l.text.size());
      c.absent = static_cast<int>(i) == leftOut;
      if (!c.absent) l.text += values[i];
      c.end = static_cast<uint32_t>(l.text.size());
      if (!c.absent) l.text += ',';
      l.cells.push_back(c);
    }
    return l;
  };
  std::vector<Line> lines;
  std::string expected;
  const std::string name = "abcdefghijklm";  // 13 bytes: one word and a tail
  for (const char special : {',', '"', '\r', '\n', '\xE9'}) {
    for (const size_t at : {0u, 6u, 7u, 8u, 12u}) {
      std::string value = name;
      value[at] = special;
      lines.push_back(line({"12", value, "-3", "ok", "11:09:09"}));
      std::string field;
      if (special == '\xE9') {
        field = name.substr(0, at) + "\xC3\xA9" + name.substr(at + 1);
      } else {
        field = "\"";
        for (char c : value) field += c == '"' ? std::string("\"\"") : std::string(1, c);
        field += '"';
      }
      expected += "12," + field + ",-3,ok,11:09:09\n";
    }
  }
  lines.push_back(line({"1", "plain", "2", "x", "11:09:10"}, 3));
  expected += "1,plain,2,,11:09:10\n";
  lines.push_back(line({"1", "", "2", "y,z", ""}));
  expected += "1,,2,\"y,z\",\n";

  const std::string path = dir.Path("out.csv");
  auto sink = MakeCsvSink();
  ASSERT_TRUE(sink->Open(path, columns, BareLines())) << sink->Error();
  for (const Line& l : lines)
    ASSERT_TRUE(sink->Write(Row(l.text, l.cells), Position{})) << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(CsvSink, StandardOutputWithLineFeedsAndNoTitles) {
  TempDir dir;
  const std::string captured = dir.Path("stdout");
  // A lone empty value is quoted: an empty line would read as no record at all.
  const std::vector<Column> columns{Padded(Col("SSID", FieldKind::kText))};
  SinkOptions options;
  options.titles = false;
  options.crlf = false;
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  auto sink = MakeCsvSink();
  const bool ok = sink->Open("-", columns, options) && WriteRows(*sink, {{"a"}, {"   "}, {"b"}}) &&
                  sink->Commit();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ASSERT_TRUE(ok) << sink->Error();
  EXPECT_EQ(ReadFile(captured), "a\n\"\"\nb\n");
  EXPECT_EQ(ReadCsv(dir, captured), (Rows{{"a"}, {""}, {"b"}}));
}

TEST(XlsxSink, CellsTypedByKindTitlesFrozenAndFiltered) {
  TempDir dir;
  const std::vector<Column> columns{
      Col("Address", FieldKind::kMac),  Padded(Col("SSID", FieldKind::kText), Padding::kLeading),
      Col("RSSI", FieldKind::kInteger), Col("SNR", FieldKind::kDecimal, 2),
      Col("Date", FieldKind::kDate),    Col("Time", FieldKind::kTime),
      Col("Privacy", FieldKind::kFlag), Col("RSSI", FieldKind::kInteger)};
  const Rows rows{
      {"001122334455", "   caf\xE9 net ", " -87", "12.50", "08/10/02", "08:09:14", "WEP", "-3"},
      // An empty number stays blank; a word in a number column stays a word; a number in a
      // text column stays text.
      {"000000000001", "    12345", "", "n/a", "08/10/02", "23:59:59", "No WEP", "nan"},
      // Past what a cell holds: cut at a character, not a byte, of the converted text.
      {"AABBCCDDEEFF", std::string(40000, '\xE9'), "1", "1.00", "", "", "", ""},
  };
  const std::string path = dir.Path("survey.xlsx");
  auto sink = MakeXlsxSink();
  ASSERT_TRUE(sink->Open(path, columns, SinkOptions{})) << sink->Error();
  ASSERT_TRUE(WriteRows(*sink, rows)) << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"survey.xlsx"});

  std::vector<std::string> expected{
      "sheet Data frozen A1:H3",
      "A1 text Address bold",
      "B1 text SSID bold",
      "C1 text RSSI_1 bold",
      "D1 text SNR bold",
      "E1 text Date bold",
      "F1 text Time bold",
      "G1 text Privacy bold",
      "H1 text RSSI_2 bold",
      "A2 text 001122334455",
      "B2 text caf\xC3\xA9 net ",
      "C2 number -87 0",
      "D2 number 12.5 0.00",
      "E2 text 08/10/02",
      "F2 text 08:09:14",
      "G2 text WEP",
      "H2 number -3 0",
      "A3 text 000000000001",
      "B3 text 12345",
      "D3 text n/a",
      "E3 text 08/10/02",
      "F3 text 23:59:59",
      "G3 text No WEP",
      "H3 text nan",
  };
  std::vector<std::string> longRow{"A4 text AABBCCDDEEFF", "B4 text ", "C4 number 1 0",
                                   "D4 number 1 0.00"};
  for (int i = 0; i < 32767; ++i) longRow[1] += "\xC3\xA9";
  expected.insert(expected.end(), longRow.begin(), longRow.end());
  expected[0] = "sheet Data frozen A1:H4";
  EXPECT_EQ(DumpXlsx(dir, path), expected);
}

// Through a symbolic link the file it names gets the workbook, as with the text output.
TEST(XlsxSink, ALinkStaysALink) {
  TempDir dir;
  const std::string file = dir.Write("real.xlsx", std::string("old"));
  const std::string link = dir.Path("link.xlsx");
  std::filesystem::create_symlink("real.xlsx", link);
  const std::vector<Column> columns{Col("A", FieldKind::kText)};
  auto sink = MakeXlsxSink();
  ASSERT_TRUE(sink->Open(link, columns, SinkOptions{})) << sink->Error();
  ASSERT_TRUE(WriteRows(*sink, {{"x"}}));
  ASSERT_TRUE(sink->Commit()) << sink->Error();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(DumpXlsx(dir, link),
            (std::vector<std::string>{"sheet Data frozen A1:A2", "A1 text A bold", "A2 text x"}));
}

TEST(XlsxSink, FullSheetsContinueOnNewSheetsWithTheTitlesAgain) {
  for (bool titles : {true, false}) {
    SCOPED_TRACE(titles ? "titles" : "no titles");
    TempDir dir;
    const std::vector<Column> columns{Col("N", FieldKind::kInteger), Col("Name", FieldKind::kText)};
    Rows rows;
    for (int i = 1; i <= 9; ++i) rows.push_back({std::to_string(i), "row" + std::to_string(i)});
    SinkOptions options;
    options.titles = titles;
    const std::string path = dir.Path("big.xlsx");
    auto sink = MakeXlsxSinkForTest(5);
    ASSERT_TRUE(sink->Open(path, columns, options)) << sink->Error();
    ASSERT_TRUE(WriteRows(*sink, rows)) << sink->Error();
    ASSERT_TRUE(sink->Commit()) << sink->Error();

    // Each sheet: its header line, then its cells; the data rows in order across the sheets.
    std::vector<std::string> sheets;
    std::vector<std::string> numbers;
    for (const std::string& line : DumpXlsx(dir, path)) {
      if (line.rfind("sheet ", 0) == 0) sheets.push_back(line);
      if (line[0] == 'A' && line.find(" number ") != std::string::npos)
        numbers.push_back(Split(line, ' ')[2]);
      if (line.find(" text N bold") != std::string::npos) sheets.back() += " +titles";
    }
    const std::vector<std::string> expected =
        titles ? std::vector<std::string>{"sheet Data frozen A1:B5 +titles",
                                          "sheet Data 2 frozen A1:B5 +titles",
                                          "sheet Data 3 frozen A1:B2 +titles"}
               : std::vector<std::string>{"sheet Data - -", "sheet Data 2 - -"};
    EXPECT_EQ(sheets, expected);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  }
}

struct Maker {
  const char* name;
  std::unique_ptr<RowSink> (*make)();
};
constexpr Maker kMakers[] = {{"csv", MakeCsvSink}, {"xlsx", MakeXlsxSink}};

// What neither writer may do: leave a trace of a stopped run, or take a target the text output
// would refuse.
TEST(CsvXlsxSinks, AbortLeavesTheTargetAndRefusedTargetsFailAtOpen) {
  const std::vector<Column> columns{Col("Address", FieldKind::kMac),
                                    Col("RSSI", FieldKind::kInteger)};
  for (const Maker& maker : kMakers) {
    SCOPED_TRACE(maker.name);
    TempDir dir;
    const std::string target = dir.Write("out", std::string("previous result"));
    const size_t openFiles = OpenFiles();
    auto sink = maker.make();
    ASSERT_TRUE(sink->Open(target, columns, SinkOptions{})) << sink->Error();
    ASSERT_TRUE(WriteRows(*sink, {{"001122334455", "-80"}, {"AABBCCDDEEFF", "-70"}}));
    sink->Abort();
    EXPECT_EQ(OpenFiles(), openFiles);
    EXPECT_EQ(ReadFile(target), "previous result");
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"out"});

    // A sink dropped without Commit after Open behaves as an Abort.
    ASSERT_TRUE(sink->Open(target, columns, SinkOptions{})) << sink->Error();
    sink.reset();
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"out"});

    std::filesystem::create_directory(dir.Path("folder"));
    struct Refused {
      std::string target;
      std::string error;
    };
    std::vector<Refused> refused{{dir.Path("folder"), "Is a directory"},
                                 {dir.Path("missing/out"), "No such file or directory"}};
    // The superuser may write anything; the permission case only holds for others.
    if (::geteuid() != 0) {
      ::chmod(target.c_str(), 0444);
      refused.push_back({target, "Permission denied"});
    }
    for (const Refused& r : refused) {
      sink = maker.make();
      EXPECT_FALSE(sink->Open(r.target, columns, SinkOptions{})) << r.target;
      EXPECT_NE(sink->Error().find(r.error), std::string::npos) << sink->Error();
    }
    ::chmod(target.c_str(), 0644);
    EXPECT_EQ(ReadFile(target), "previous result");
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"folder", "out"}));
  }
}

// A write that fails part way (here past a file size limit, as on a full disk) fails the run;
// the workbook library does not check its own writes of the rows, so the writer must.
TEST(CsvXlsxSinks, AWriteThatFailsFailsTheRunAndKeepsTheTarget) {
  const std::vector<Column> columns{Col("Address", FieldKind::kMac), Col("SSID", FieldKind::kText),
                                    Col("RSSI", FieldKind::kInteger)};
  Rows rows(20000, {"001122334455", "a network name of some length", "-87"});
  for (const Maker& maker : kMakers) {
    SCOPED_TRACE(maker.name);
    TempDir dir;
    const std::string target = dir.Write("out", std::string("previous result"));
    auto sink = maker.make();
    ASSERT_TRUE(sink->Open(target, columns, SinkOptions{})) << sink->Error();
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 256 * 1024;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = WriteRows(*sink, rows) && sink->Commit();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(sink->Error().empty());
    sink->Abort();
    EXPECT_TRUE(ReadFile(target) == "previous result");  // no dump of a binary workbook
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"out"});
  }
}

TEST(XlsxSink, RefusesStandardOutputAndMoreColumnsThanASheetHolds) {
  TempDir dir;
  auto sink = MakeXlsxSink();
  const std::vector<Column> one{Col("A", FieldKind::kText)};
  EXPECT_FALSE(sink->Open("-", one, SinkOptions{}));
  EXPECT_EQ(sink->Error(), "an Excel workbook cannot be written to standard output");

  const std::vector<Column> wide(16385, Col("RSSI", FieldKind::kInteger));
  sink = MakeXlsxSink();
  EXPECT_FALSE(sink->Open(dir.Path("wide.xlsx"), wide, SinkOptions{}));
  EXPECT_NE(sink->Error().find("16384 columns"), std::string::npos) << sink->Error();
  EXPECT_TRUE(FolderNames(dir).empty());
}

// --- Through the command line, against the text output of the same selection. ---

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome RunOrvane(const TempDir& dir, const std::string& args) {
  const std::string cmd = std::string(testing::OrvaneProgram()) + " " + args + " >" +
                          ShellQuote(dir.Path("stdout")) + " 2>" + ShellQuote(dir.Path("stderr")) +
                          " </dev/null";
  const int raw = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = ReadFile(dir.Path("stdout"));
  o.err = ReadFile(dir.Path("stderr"));
  return o;
}

// The text output's lines split at tabs, each value as the structured writers give it: the
// padding of the columns titled as in `padded` trimmed at its end, converted to UTF-8. Safe for
// selections where no value holds a tab.
Rows TextRows(const std::string& text, const std::set<std::string>& padded) {
  Rows rows;
  std::vector<Padding> padding;
  for (std::string line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> values;
    for (const std::string& v : Split(line + '\t', '\t')) {
      if (rows.empty()) padding.push_back(padded.count(v) ? Padding::kTrailing : Padding::kNone);
      const Padding p = padding.size() > values.size() ? padding[values.size()] : Padding::kNone;
      values.emplace_back();
      AppendUtf8(values.back(), TrimPadding(v, p));
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

// The workbook's rows, the sheets one after the other without the titles rows of later sheets,
// so they line up with the text output's lines: cells separated by \x1f, a number marked '#',
// a blank cell empty, rows separated by \x1e.
constexpr const char* kXlsxRows =
    R"(rels = {r.get('Id'): r.get('Target') for r in ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))}
def column(ref):
    n = 0
    for ch in ref:
        if ch.isdigit():
            break
        n = n * 26 + ord(ch) - 64
    return n - 1
out = []
for i, sheet in enumerate(ET.fromstring(z.read('xl/workbook.xml')).iter(M + 'sheet')):
    ws = ET.fromstring(z.read('xl/' + rels[sheet.get(R + 'id')]))
    for row in ws.iter(M + 'row'):
        if i > 0 and row.get('r') == '1':
            continue
        cells = []
        for c in row.iter(M + 'c'):
            cells += [''] * (column(c.get('r')) - len(cells))
            t = c.get('t', 'n')
            if t == 'n':
                cells.append('#' + c.find(M + 'v').text)
            elif t == 's':
                cells.append(shared[int(c.find(M + 'v').text)])
            else:
                cells.append(''.join(x.text or '' for x in c.iter(M + 't')))
        out.append('\x1f'.join(cells))
sys.stdout.buffer.write('\x1e'.join(out).encode('utf-8'))
)";

Rows ReadXlsxRows(const TempDir& dir, const std::string& path) {
  const std::string script = dir.Write("xlsx_rows.py", std::string(kXlsxPrelude) + kXlsxRows);
  Rows rows;
  for (const std::string& record :
       Split(Capture("python3 " + script + " " + ShellQuote(path)), '\x1e'))
    rows.push_back(Split(record + '\x1f', '\x1f'));
  return rows;
}

// Each CSV and workbook row holds the text output's values of the same line: the CSV as text,
// the workbook as text or as the same number (a blank cell for an empty value).
TEST(CsvXlsxCommandLine, RowsEqualTheTextOutputsLines) {
  struct Case {
    std::string example;
    std::string selection;
    std::set<std::string> padded;  // titles of the columns the log format pads
  };
  // A selection in an order of its own, with unpadded network names; and a whole log, with
  // padded ones.
  const std::vector<Case> cases{{"survey.tlf", "-t AP -t GPS -t 'SSID Data'", {}},
                                {"survey.log", "", {"SSID", "Data Rate"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    TempDir dir;
    const std::string log = dir.Path(c.example);
    std::filesystem::copy_file(std::string(testing::SourceFolder()) + "/examples/" + c.example,
                               log);
    Outcome o =
        RunOrvane(dir, "convert -q " + ShellQuote(log) + " " + c.selection + " -d tab -o -");
    ASSERT_EQ(o.status, 0) << o.err;
    const Rows text = TextRows(o.out.substr(0, o.out.size() - 2), c.padded);
    ASSERT_GT(text.size(), 100u);
    for (const auto& row : text) ASSERT_EQ(row.size(), text[0].size()) << "a value holds a tab";

    // The default output name: the input's last four characters replaced by the extension.
    o = RunOrvane(dir, "convert -q " + ShellQuote(log) + " " + c.selection + " -f csv");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string stem = log.substr(0, log.size() - 4);
    const Rows csv = ReadCsv(dir, stem + ".csv");
    ASSERT_EQ(csv.size(), text.size());
    for (size_t i = 1; i < text.size(); ++i) ASSERT_EQ(csv[i], text[i]) << "line " << i;

    o = RunOrvane(dir, "convert -q " + ShellQuote(log) + " " + c.selection + " -f xlsx");
    ASSERT_EQ(o.status, 0) << o.err;
    const Rows xlsx = ReadXlsxRows(dir, stem + ".xlsx");
    ASSERT_EQ(xlsx.size(), text.size());
    EXPECT_EQ(xlsx[0], csv[0]);  // the same unique titles
    for (size_t i = 1; i < text.size(); ++i) {
      ASSERT_LE(xlsx[i].size(), text[i].size());
      for (size_t j = 0; j < text[i].size(); ++j) {
        const std::string cell = j < xlsx[i].size() ? xlsx[i][j] : "";
        double number = 0;
        if (!cell.empty() && cell[0] == '#') {
          ASSERT_TRUE(ParseNumber(text[i][j], number)) << "line " << i << " value " << j;
          ASSERT_EQ(std::stod(cell.substr(1)), number) << "line " << i << " value " << j;
        } else {
          ASSERT_EQ(cell, text[i][j]) << "line " << i << " value " << j;
        }
      }
    }
  }
  TempDir dir;
  const std::string log = dir.Path("survey.tlf");
  std::filesystem::copy_file(std::string(testing::SourceFolder()) + "/examples/survey.tlf", log);
  const Outcome o = RunOrvane(dir, "convert -q " + ShellQuote(log) + " -f xlsx -o -");
  EXPECT_NE(o.status, 0);
  EXPECT_TRUE(o.out.empty());
  EXPECT_NE(o.err.find("standard output"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace orvane
