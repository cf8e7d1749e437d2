// `orvane report` as a user runs it and as a client reads what it wrote: every section filled or
// said empty for every sample walk and example log, the HTML parsed by html5lib and rendered by
// chromium, the PDF read by pdftotext, its numbers against `orvane aps` and `orvane coverage`
// of the same logs, the same bytes from the same logs, and the refusals of every output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/geodesy.h"
#include "logbuild/gps_message.h"
#include "logbuild/lengthframed.h"
#include "logbuild/tovrel.h"
#include "report/html.h"
#include "report/report_page.h"
#include "support/interrupt.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
namespace tv = logbuild::tovrel;
using testing::Capture;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;

// Debian's Python, where its html5lib package is.
constexpr const char* kPython = "/usr/bin/python3";

using testing::Outcome;

Outcome Orvane(const TempDir& dir, const std::string& args) {
  return testing::RunProgram(dir, args + " </dev/null");
}

// A sample walk of `shape`; an indoor walk writes its markers file and plan beside it.
std::string Walk(const TempDir& dir, const std::string& name, const std::string& shape,
                 int seed = 1) {
  std::string cmd = std::string(testing::SynthProgram()) + " tovrel --size 60000 --seed " +
                    std::to_string(seed) + " --walk " + shape + " -o " + ShellQuote(dir.Path(name));
  if (shape == "indoor")
    cmd += " --markers-out " + ShellQuote(dir.Path(name + ".csv")) + " --plan-out " +
           ShellQuote(dir.Path(name + ".png"));
  return std::system(cmd.c_str()) == 0 ? dir.Path(name) : "";
}

std::string IndoorOptions(const std::string& log) {
  return " --markers " + ShellQuote(log + ".csv") + " --plan " + ShellQuote(log + ".png") +
         " --plan-scale 20";
}

std::string Unescaped(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += 1)
      text.replace(at, std::string_view(from).size(), to);
  return text;
}

// Each section's markup, from its heading to the next, by heading; missing ones absent.
std::map<std::string, std::string> Sections(const std::string& html) {
  std::map<std::string, std::string> found;
  for (const char* title : report::kSections) {
    const size_t at = html.find(std::string(">") + title + "</h2>");
    if (at == std::string::npos) continue;
    const size_t from = at + std::string_view(title).size() + 6;
    size_t end = html.find("<h2", from);
    if (end == std::string::npos) end = html.find("</body>", from);
    found[title] = html.substr(from, end - from);
  }
  return found;
}

// Every section is there, in order, and says something: a table, a picture or words.
void ExpectEverySection(const std::string& html) {
  const auto sections = Sections(html);
  size_t last = 0;
  for (const char* title : report::kSections) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(sections.count(title));
    const size_t at = html.find(std::string(">") + title + "</h2>");
    EXPECT_GT(at, last);
    last = at;
    const std::string& body = sections.at(title);
    EXPECT_TRUE(body.find("<p") != std::string::npos || body.find("<table") != std::string::npos)
        << body.substr(0, 200);
  }
}

// The rows of the table in `section` (their cells as text), the heads first.
std::vector<std::vector<std::string>> TableRows(const std::string& section) {
  std::vector<std::vector<std::string>> rows;
  const size_t begin = section.find("<table"), end = section.find("</table>");
  if (begin == std::string::npos) return rows;
  const std::string table = section.substr(begin, end - begin);
  for (size_t tr = table.find("<tr>"); tr != std::string::npos; tr = table.find("<tr>", tr + 1)) {
    const size_t close = table.find("</tr>", tr);
    const std::string row = table.substr(tr, close - tr);
    std::vector<std::string> cells;
    for (size_t c = row.find("<t", 3); c != std::string::npos; c = row.find("<t", c + 1)) {
      const size_t open = row.find('>', c) + 1;
      const size_t shut = row.find("</t", open);
      cells.push_back(Unescaped(row.substr(open, shut - open)));
      c = shut;
    }
    rows.push_back(cells);
  }
  return rows;
}

// The pictures' bytes, in the page's order.
std::vector<QByteArray> Pictures(const std::string& html) {
  std::vector<QByteArray> out;
  const std::string mark = "src=\"data:image/png;base64,";
  for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1)) {
    const size_t from = at + mark.size();
    out.push_back(QByteArray::fromBase64(
        QByteArray::fromStdString(html.substr(from, html.find('"', from) - from))));
  }
  return out;
}

std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else if (c != '\r') {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// html5lib's strict parser over each file: the errors it met, one line each; empty when none.
std::string HtmlErrors(const TempDir& dir, const std::vector<std::string>& files) {
  const std::string script = dir.Write("parse.py", std::string(R"(import sys
import html5lib
for path in sys.argv[1:]:
    try:
        with open(path, 'rb') as f:
            html5lib.HTMLParser(strict=True).parse(f)
    except Exception as e:
        print(path, repr(e))
print('parsed')
)"));
  std::string args;
  for (const std::string& f : files) args += " " + ShellQuote(f);
  const std::string out = Capture(std::string(kPython) + " " + ShellQuote(script) + args + " 2>&1");
  return out == "parsed\n" ? "" : out;
}

// Every example log and every sample walk shape, each with every section filled or said
// empty; each HTML parses without an error and each PDF holds the same sections.
TEST(Report, EveryExampleAndWalkShapeHasEverySection) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> runs;  // name, the command's arguments
  for (const char* walk : {"lanes", "drive", "indoor"}) {
    const std::string log = Walk(dir, std::string(walk) + ".tlf", walk);
    ASSERT_FALSE(log.empty());
    // Indoors with requirements too: the findings' markup is parsed and read back as well.
    runs.emplace_back(
        walk, ShellQuote(log) + (walk == std::string("indoor")
                                     ? IndoorOptions(log) + " --require 'best>=-60,overlap<=1'"
                                     : ""));
  }
  for (const auto& entry : fs::directory_iterator(fs::path(testing::SourceFolder()) / "examples"))
    runs.emplace_back(entry.path().filename().string(), ShellQuote(entry.path().string()));
  ASSERT_GE(runs.size(), 4u);
  std::vector<std::string> pages;
  for (const auto& [name, args] : runs) {
    SCOPED_TRACE(name);
    const std::string html = dir.Path(name + ".html"), pdf = dir.Path(name + ".pdf");
    const Outcome o =
        Orvane(dir, "report -q " + args + " -o " + ShellQuote(html) + " --pdf " + ShellQuote(pdf));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    ExpectEverySection(ReadFile(html));
    pages.push_back(html);
    const std::string text = Capture("pdftotext " + ShellQuote(pdf) + " - 2>&1");
    size_t last = 0;
    for (const char* title : report::kSections) {
      // A heading begins a line, or a page (a form feed).
      size_t at = text.find(std::string("\n") + title + "\n");
      if (at == std::string::npos) at = text.find(std::string("\f") + title + "\n");
      EXPECT_NE(at, std::string::npos) << title;
      if (at == std::string::npos) continue;
      EXPECT_GT(at, last) << title;
      last = at;
    }
  }
  EXPECT_EQ(HtmlErrors(dir, pages), "");
}

// The count of distinct colours in a picture, and its share of pixels that are not white.
std::pair<size_t, double> Colours(const QImage& image) {
  std::set<QRgb> seen;
  int64_t inked = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      const QRgb c = image.pixel(x, y);
      if (seen.size() < 10000) seen.insert(c);
      inked += qRed(c) + qGreen(c) + qBlue(c) < 3 * 245 ? 1 : 0;
    }
  const double sampled = std::max(1.0, (image.height() / 2.0) * (image.width() / 2.0));
  return {seen.size(), static_cast<double>(inked) / sampled};
}

// A real browser draws the page: its maps and tables in colour, every heading in its DOM.
TEST(Report, ChromiumDrawsThePageWithEveryHeading) {
  TempDir dir;
  const std::string log = Walk(dir, "lanes.tlf", "lanes");
  const std::string html = dir.Path("site.html");
  const Outcome o = Orvane(dir, "report -q " + ShellQuote(log) + " -o " + ShellQuote(html));
  ASSERT_EQ(o.status, 0) << o.err;
  // As root the sandbox must be off; a profile of its own keeps the browser from any other.
  const std::string shot = dir.Path("shot.png");
  const std::string browser =
      "timeout 120 chromium --headless --no-sandbox --disable-gpu "
      "--user-data-dir=" +
      ShellQuote(dir.Path("profile")) + " ";
  const std::string url = ShellQuote("file://" + html);
  Capture(browser + "--window-size=1100,2400 --screenshot=" + ShellQuote(shot) + " " + url +
          " >/dev/null 2>&1");
  // The file is whole once the browser has ended; wait for it on a loaded machine all the same.
  for (int i = 0; i < 600 && !fs::exists(shot); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(shot))) << "no screenshot";
  const auto [colours, inked] = Colours(image);
  EXPECT_GT(colours, 50u);
  EXPECT_GT(inked, 0.1);
  const std::string dom = Capture(browser + "--dump-dom " + url + " 2>/dev/null");
  for (const char* title : report::kSections)
    EXPECT_NE(dom.find(std::string(">") + title + "</h2>"), std::string::npos) << title;
  EXPECT_EQ(dom.find("<script"), std::string::npos);
}

// The inventory is the table `orvane aps` writes of the same logs, row for row in the order of
// network and address, and each map is the quick-look `orvane coverage` draws, byte for byte:
// outdoors, against a baseline survey, and indoors over the plan.
TEST(Report, NumbersAreThoseOfApsAndCoverage) {
  TempDir dir;
  const std::string lanes = Walk(dir, "lanes.tlf", "lanes");
  const std::string older = Walk(dir, "older.tlf", "lanes", 2);
  const std::string indoor = Walk(dir, "indoor.tlf", "indoor");
  struct Case {
    const char* name;
    std::string logs, options, coverageOptions;
  };
  const Case cases[] = {
      {"outdoors", ShellQuote(lanes), "", ""},
      {"baseline", ShellQuote(lanes), " --baseline " + ShellQuote(older), ""},
      {"indoors", ShellQuote(indoor), IndoorOptions(indoor), IndoorOptions(indoor)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string html = dir.Path(std::string(c.name) + ".html");
    Outcome o = Orvane(dir, "report -q " + c.logs + c.options + " -o " + ShellQuote(html));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string page = ReadFile(html);
    const auto sections = Sections(page);

    // The table's rows, with the markers' only, not the plan's options.
    std::string apsOptions = c.options;
    if (const size_t plan = apsOptions.find(" --plan "); plan != std::string::npos)
      apsOptions.resize(plan);
    const std::string csv = dir.Path(std::string(c.name) + ".csv");
    o = Orvane(dir, "aps -q -f csv " + c.logs + apsOptions + " -o " + ShellQuote(csv));
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::vector<std::string>> table = ReadCsv(ReadFile(csv));
    ASSERT_GT(table.size(), 2u);
    const std::vector<std::string> titles = table.front();
    table.erase(table.begin());
    const auto shown = TableRows(sections.at("Access-point inventory"));
    ASSERT_EQ(shown.size(), table.size() + 1);
    const std::vector<std::string>& heads = shown.front();
    std::vector<size_t> at;
    for (const std::string& h : heads) {
      const auto it = std::find(titles.begin(), titles.end(), h);
      ASSERT_NE(it, titles.end()) << h;
      at.push_back(static_cast<size_t>(it - titles.begin()));
    }
    EXPECT_EQ(heads[0], "SSID");
    EXPECT_EQ(heads[1], "BSSID");
    EXPECT_EQ(c.options.find("--baseline") != std::string::npos, heads.back() == "Change");
    std::vector<std::vector<std::string>> expected;
    for (const auto& row : table) {
      std::vector<std::string> cells;
      for (size_t k : at) cells.push_back(row[k]);
      expected.push_back(cells);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return std::tie(a[0], a[1]) < std::tie(b[0], b[1]);
    });
    EXPECT_EQ(std::vector(shown.begin() + 1, shown.end()), expected);
    if (c.options.find("--baseline") == std::string::npos) {
      EXPECT_NE(sections.at("Summary").find(std::to_string(table.size()) + " access points"),
                std::string::npos);
    }

    // The best server's map, and the first network's.
    const std::vector<QByteArray> pictures = Pictures(page);
    ASSERT_GE(pictures.size(), 2u);
    const std::string mark = "<h3>Network ";
    const size_t named = page.find(mark);
    ASSERT_NE(named, std::string::npos);
    const std::string network = Unescaped(
        page.substr(named + mark.size(), page.find("</h3>", named) - named - mark.size()));
    const size_t networkPicture = Pictures(page.substr(0, named)).size();
    // A level metric's map is the quick-look of that metric alone.
    const size_t second = page.find("<h3>Second server</h3>");
    ASSERT_NE(second, std::string::npos);
    const size_t secondPicture = Pictures(page.substr(0, second)).size();
    const std::pair<std::string, size_t> maps[] = {
        {"", 0},
        {" --ssid " + ShellQuote(network), networkPicture},
        {" --metric second", secondPicture}};
    for (const auto& [choice, index] : maps) {
      const std::string tif = dir.Path(std::string(c.name) + std::to_string(index) + ".tif");
      o = Orvane(dir,
                 "coverage -q " + c.logs + c.coverageOptions + choice + " -o " + ShellQuote(tif));
      ASSERT_EQ(o.status, 0) << o.err;
      const std::string png = ReadFile(tif.substr(0, tif.size() - 4) + ".png");
      EXPECT_TRUE(pictures[index] == QByteArray::fromStdString(png)) << "map " << index;
    }
  }
}

// The requirements' shares are those `orvane coverage --require` prints for the same logs, one
// sentence each, and each that fails is a finding: evidence, then an action.
TEST(Report, RequirementsAreJudgedAsCoverageJudgesThem) {
  TempDir dir;
  const std::string log = ShellQuote(Walk(dir, "lanes.tlf", "lanes"));
  const std::string required = " --require 'best>=-67,second>=-75,overlap<=1,count>=1'";
  const std::string html = dir.Path("site.html");
  Outcome o = Orvane(dir, "report -q " + log + required + " -o " + ShellQuote(html));
  ASSERT_EQ(o.status, 0) << o.err;
  const auto sections = Sections(ReadFile(html));
  o = Orvane(dir, "coverage " + log + required + " -o " + ShellQuote(dir.Path("site.tif")));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string summary = Unescaped(sections.at("Summary"));
  const std::string findings = Unescaped(sections.at("Findings"));
  for (const char* term : {"best>=-67", "second>=-75", "overlap<=1", "count>=1"}) {
    SCOPED_TRACE(term);
    const std::string said = std::string("orvane: ") + term + ": ";
    const size_t at = o.err.find(said);
    ASSERT_NE(at, std::string::npos) << o.err;
    const size_t from = at + said.size();
    const std::string share = o.err.substr(from, o.err.find(' ', from) - from);
    EXPECT_NE(summary.find(std::string("<code>") + term + "</code>: " + share +
                           " % of the walked area passes."),
              std::string::npos)
        << summary;
    if (share == "100.0") {
      EXPECT_NE(findings.find(std::string(term) + "</code> passes in every tile walked"),
                std::string::npos);
    } else {
      EXPECT_NE(findings.find(std::string(term) + "</code> fails in "), std::string::npos);
    }
  }
  EXPECT_NE(findings.find("Suggested action:"), std::string::npos);
  const std::string all = "all requirements: ";
  const size_t every = o.err.find(all);
  ASSERT_NE(every, std::string::npos);
  const std::string share =
      o.err.substr(every + all.size(), o.err.find(' ', every + all.size()) - every - all.size());
  EXPECT_NE(summary.find("Every requirement: " + share + " %"), std::string::npos);
}

// The same logs and options give the same bytes, made from another folder at another time, and
// the page tells nothing of the machine's folders.
TEST(Report, SameLogsGiveTheSameBytes) {
  TempDir dir;
  const std::string log = Walk(dir, "lanes.tlf", "lanes");
  std::string made[2][2];
  for (int k = 0; k < 2; ++k) {
    const fs::path folder = dir.Root() / ("run" + std::to_string(k));
    fs::create_directories(folder);
    fs::copy_file(log, folder / "lanes.tlf");
    const Outcome o = Orvane(dir, "report -q " + ShellQuote((folder / "lanes.tlf").string()) +
                                      " -o " + ShellQuote((folder / "site.html").string()) +
                                      " --pdf " + ShellQuote((folder / "site.pdf").string()));
    ASSERT_EQ(o.status, 0) << o.err;
    made[k][0] = ReadFile((folder / "site.html").string());
    made[k][1] = ReadFile((folder / "site.pdf").string());
  }
  EXPECT_TRUE(made[0][0] == made[1][0]);
  EXPECT_TRUE(made[0][1] == made[1][1]);
  EXPECT_EQ(made[0][0].find(dir.Root().string()), std::string::npos);
  // Provenance: the log's size and SHA-256.
  const std::string digest = Capture("sha256sum " + ShellQuote(log) + " | cut -c1-64");
  EXPECT_NE(made[0][0].find(digest.substr(0, 64)), std::string::npos);
  // The PDF's date is the logs' last, not the moment it was written.
  EXPECT_NE(made[0][1].find("/CreationDate (D:20010727"), std::string::npos);
}

// A log of a network with a hostile name, no GPS fix at all and a tail no reader can frame: the
// name stays text, each section says the logs hold nothing for it, the tail is counted.
TEST(Report, HostileNamesStayTextAndEmptySectionsSaySo) {
  TempDir dir;
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  const logbuild::Mac ap = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
  const std::string name = "<script>alert(1)</script>\xFF\x01&";
  for (int i = 0; i < 20; ++i) {
    log.record(
        tv::kApShort,
        tv::ApPayload({.channel = 6, .address = ap, .rssi = static_cast<int8_t>(-50)}, false));
    log.record(tv::kSsid, logbuild::SsidPayload(ap, name));
  }
  // A length no record can have: the rest of the file is left unconverted.
  log.length(60000).garbage(40);
  const std::string path = dir.Write("nofix.tlf", log.bytes());
  const std::string html = dir.Path("nofix.html");
  const Outcome o = Orvane(dir, "report -q " + ShellQuote(path) + " -o " + ShellQuote(html));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string page = ReadFile(html);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;\xEF\xBF\xBD\xEF\xBF\xBD&amp;"),
            std::string::npos);
  ExpectEverySection(page);
  const auto sections = Sections(page);
  EXPECT_NE(sections.at("Maps").find("No GPS fix and no marker position: no map can be drawn."),
            std::string::npos);
  EXPECT_NE(sections.at("Summary").find("No GPS fix and no marker position"), std::string::npos);
  EXPECT_NE(sections.at("Data quality").find("nothing heard can be placed"), std::string::npos);
  EXPECT_NE(sections.at("Summary").find("The logs hold no date."), std::string::npos);
  EXPECT_EQ(HtmlErrors(dir, {html}), "");
  // The bytes left are those the conversion tells of.
  const Outcome converted = Orvane(dir, "convert -q " + ShellQuote(path) + " -o -");
  EXPECT_NE(converted.err.find("The last 42 bytes"), std::string::npos) << converted.err;
  EXPECT_NE(sections.at("Data quality").find("<td>42</td>"), std::string::npos);
}

// A walk at `north` metres from the first site's place, heard "corp" throughout.
std::vector<uint8_t> WalkAt(double north) {
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  const logbuild::Mac corp = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
  for (int e = 0; e <= 60; e += 2) {
    const double lat = 52.5163 + north / kMetresPerDegree;
    const double lon = 13.3777 + e / MetresPerDegreeEast(52.5163);
    tv::RecordFix(log, static_cast<int32_t>(std::lround(lat * 3600000.0)),
                  static_cast<int32_t>(std::lround(lon * 3600000.0)));
    log.record(
        tv::kApShort,
        tv::ApPayload({.channel = 6, .address = corp, .rssi = static_cast<int8_t>(-50 - e / 4)},
                      false));
  }
  return log.bytes();
}

// Every metric `orvane coverage --metric` knows is a map of the report, or says why there is
// none (a walk without captured frames has no data rate).
TEST(Report, EveryMetricIsAMapOrSaysWhyNot) {
  TempDir dir;
  const std::string log = Walk(dir, "lanes.tlf", "lanes");
  const std::string html = dir.Path("site.html");
  const Outcome o = Orvane(
      dir, "report -q " + ShellQuote(log) +
               " --metric second,third,count,channel,overlap,sir,rate,per -o " + ShellQuote(html));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string maps = Sections(ReadFile(html)).at("Maps");
  const char* titles[] = {"Second server",
                          "Third server",
                          "Access points heard",
                          "Best server&#39;s channel",
                          "Overlap",
                          "Signal over co-channel interference",
                          "Highest data rate",
                          "Packet error rate"};
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    const size_t at = maps.find(std::string("<h3>") + title + "</h3>");
    ASSERT_NE(at, std::string::npos);
    const size_t next = maps.find("<h3>", at + 4);
    const std::string map = maps.substr(at, next - at);
    EXPECT_TRUE(map.find("data:image/png") != std::string::npos ||
                map.find("No map: the logs hold nothing it is made of.") != std::string::npos)
        << map.substr(0, 300);
  }
  EXPECT_EQ(Pictures(maps).size(), 1 + std::size(titles) - 1 + 3)
      << "the best server, every metric but the rate, three networks";
}

// Logs walked 50 km apart: the data quality tells each log's site and lists the sites.
TEST(Report, LogsAtSitesApartAreTold) {
  TempDir dir;
  const std::string here = dir.Write("here.tlf", WalkAt(0)),
                    there = dir.Write("there.tlf", WalkAt(50000));
  const std::string html = dir.Path("site.html");
  const Outcome o = Orvane(
      dir, "report -q " + ShellQuote(here) + " " + ShellQuote(there) + " -o " + ShellQuote(html));
  ASSERT_EQ(o.status, 0) << o.err;
  const auto sections = Sections(ReadFile(html));
  EXPECT_NE(sections.at("Summary").find("2 sites more than 5 km apart"), std::string::npos);
  const auto rows = TableRows(sections.at("Data quality"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].front(), "here.tlf");
  EXPECT_EQ(rows[1].back(), "1");
  EXPECT_EQ(rows[2].back(), "2");
  EXPECT_NE(sections.at("Data quality").find("site 2: from 52.96"), std::string::npos);
}

// An interrupt during the pass (and the digests read beside it) ends the command at once and
// leaves the earlier report as it was, with nothing beside it.
TEST(Report, AnInterruptLeavesTheEarlierReportAlone) {
  TempDir dir;
  // A walk, then gigabytes of zeros the reader scans and the digest reads: both take long.
  // Sparse, so it costs no disk space.
  const std::string log = dir.Write("long.tlf", WalkAt(0));
  fs::resize_file(log, 64ull << 30);
  const std::string html = dir.Write("site.html", std::string("earlier report\n"));
  const std::string err = dir.Path("stderr");
  const testing::Interrupted run = testing::InterruptWhenWatching(
      {testing::OrvaneProgram(), "report", log, "-o", html, "--pdf", dir.Path("site.pdf"), "-q"},
      err);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.ended) << "the report did not stop";
  const int raw = run.raw;
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  EXPECT_NE(ReadFile(err).find("stopped by SIGINT"), std::string::npos);
  EXPECT_EQ(ReadFile(html), "earlier report\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Root()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"long.tlf", "site.html", "stderr"}));
}

// Refused like every output, before anything is read, and nothing left behind; a report in
// place stays as it was.
TEST(Report, OutputsAreRefusedLikeEveryOutput) {
  TempDir dir;
  const std::string log = Walk(dir, "lanes.tlf", "lanes");
  const std::string old = dir.Write("old.html", std::string("before"));
  fs::create_directories(dir.Path("folder.html"));
  const std::string notLog = dir.Write("notes.txt", std::string("not a log\n"));
  struct Case {
    const char* name;
    std::string args;
    int status;
  };
  const std::string L = ShellQuote(log);
  const Case cases[] = {
      {"the HTML is the log", L + " -o " + L, 4},
      {"the PDF is the log", L + " -o " + ShellQuote(dir.Path("a.html")) + " --pdf " + L, 4},
      {"the PDF is the HTML", L + " -o " + ShellQuote(old) + " --pdf " + ShellQuote(old), 2},
      {"a folder", L + " -o " + ShellQuote(dir.Path("folder.html")), 4},
      {"not a log", ShellQuote(notLog) + " -o " + ShellQuote(old), 3},
      {"a database", L + " -o 'PG:dbname=survey password=secret'", 2},
      {"a metric that is none", L + " --metric second,loud -o " + ShellQuote(old), 2},
      {"a requirement that is none", L + " --require 'loud>=3' -o " + ShellQuote(old), 2},
      {"markers with a baseline",
       L + " --baseline " + L + " --markers " + ShellQuote(dir.Path("m.csv")) + " -o " +
           ShellQuote(old),
       2},
  };
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.Root()))
      if (e.path().filename() != "stderr") names.insert(e.path().string());
    return names;
  };
  const std::set<std::string> before = listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Orvane(dir, "report -q " + c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find("secret"), std::string::npos);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(ReadFile(old), "before");
  }
  // Both files in place together, the old report replaced.
  const Outcome o = Orvane(dir, "report -q " + L + " -o " + ShellQuote(old) + " --pdf " +
                                    ShellQuote(dir.Path("old.pdf")));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(ReadFile(old), "before");
  EXPECT_EQ(ReadFile(dir.Path("old.pdf")).substr(0, 5), "%PDF-");
}

// Names from the logs as page text: markup escaped, bytes no browser takes as text replaced.
TEST(ReportPage, EscapesWhatTheLogsName) {
  const std::pair<std::string, std::string> cases[] = {
      {"corp", "corp"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6"},
      {"\xFF", "\xEF\xBF\xBD"},                                  // no UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
      {std::string("a\0b\x1B\x7F", 5),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},  // a noncharacter
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(report::Escaped(in), out) << in;
}

}  // namespace
}  // namespace orvane
