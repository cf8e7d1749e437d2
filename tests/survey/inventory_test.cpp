// The site's inventory: who made each radio (from a registry folder the test writes and names
// through the setting), which radios are one box, and what changed since a baseline survey,
// through `orvane aps` on small Tovrel logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "base/geodesy.h"
#include "logbuild/gps_message.h"
#include "logbuild/tovrel.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "survey/baseline.h"
#include "survey/devices.h"

namespace orvane {
namespace {

using namespace logbuild;
using testing::Capture;
using testing::ShellQuote;
using testing::TempDir;

// The result of `Parse` is dereferenced unchecked, so `text` must be a well-formed address.
Mac AddressOf(const char* text) {
  const MacAddress a = *MacAddress::Parse(text);
  return {a[0], a[1], a[2], a[3], a[4], a[5]};
}

// A Tovrel log: header, then fixes and access points heard there.
class TovrelWalk {
 public:
  // The header is written on construction, so it stands before anything the chained calls add.
  // `FixAt` and `Ap` return the walk itself, and their order is the order of the records: an
  // access point belongs to the fix written before it.
  TovrelWalk() { log_.record(tovrel::kHeader, tovrel::Header(0, 0)); }
  // A fix `north` metres north of 48.0 N 11.0 E.
  TovrelWalk& FixAt(double north, uint8_t second) {
    GpsFix f;
    // The message holds degrees as whole numbers of 1/3600000 degree: 48.0 becomes 172800000.
    // Rounding, not truncation, keeps the stored place within half a unit of the one asked for.
    f.latitude = static_cast<int32_t>(std::lround((48.0 + north / kMetresPerDegree) * 3600000.0));
    f.longitude = 11 * 3600000;
    f.second = second;
    log_.record(tovrel::kGpsPosition, BuildGpsMessage(f));
    return *this;
  }
  // Writes one sighting, with the privacy flag as 0 or 1. The name travels in a record of its own,
  // tied to the sighting by the address.
  TovrelWalk& Ap(const char* address, uint8_t channel, bool encrypted, const char* name,
                 int8_t rssi = -50) {
    log_.record(tovrel::kApShort, tovrel::ApPayload({.channel = channel,
                                                     .address = AddressOf(address),
                                                     .rssi = rssi,
                                                     .wep = static_cast<uint8_t>(encrypted)},
                                                    false));
    // An empty name writes no SSID record at all, so the access point is heard without one. `name`
    // must not be null.
    if (*name) log_.record(tovrel::kSsid, SsidPayload(AddressOf(address), name));
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return log_.bytes(); }

 private:
  LengthFramedLog log_;
};

using Table = std::map<std::string, std::map<std::string, std::string>>;

// The rows of `orvane aps -d tab --eol lf` by address, each row's cells by title.
Table ReadTable(const std::string& text, std::vector<std::string>* titlesOut = nullptr) {
  // The first line gives the titles and each later line a row. Empty input leaves the titles
  // empty, which callers can test for.
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> titles;
  Table rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    size_t from = 0;
    // Each turn takes the text up to the next tab; the push after the loop takes what follows the
    // last one. Empty cells are kept: "a\t\tb" gives "a", "" and "b", so cells stay under their
    // own titles.
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      cells.push_back(line.substr(from, tab - from));
    cells.push_back(line.substr(from));
    if (titles.empty()) {
      titles = cells;
      continue;
    }
    // A short row is filled with "<missing>", which no test mistakes for a cell that is present
    // but empty. Cells beyond the titles are dropped. Two lines of one address fall into one row,
    // so a duplicate shows up as too small a row count.
    for (size_t i = 0; i < titles.size(); ++i)
      rows[cells.at(0)][titles[i]] = i < cells.size() ? cells[i] : "<missing>";
  }
  if (titlesOut) *titlesOut = titles;
  return rows;
}

// Each test gets a folder of its own for logs, registry and captured messages. `Aps` runs the real
// program through the shell and returns its table; `Errors` then tells what that run said.
class Inventory : public ::testing::Test {
 protected:
  // `orvane aps ARGS -d tab --eol lf` with the registry folder `registry`.
  std::string Aps(const std::string& args, const std::string& registry, int* status) {
    // The setting is placed before the command, so it holds for this one run and leaves the test's
    // own environment alone. `args` goes to the shell as it is, so callers quote their paths.
    // Messages go to a file to keep them out of the table that `ReadTable` parses.
    return Capture("ORVANE_IEEE_DATA=" + ShellQuote(registry) + " " +
                       std::string(testing::OrvaneProgram()) + " aps -q -d tab --eol lf " + args +
                       " 2>" + ShellQuote(dir.Path("stderr")),
                   status);
  }
  // Each run overwrites the file, so this is the text of the latest `Aps` call only.
  std::string Errors() { return testing::ReadFile(dir.Path("stderr")); }
  TempDir dir;
};

constexpr const char* kTitles = "Registry,Assignment,Organization Name,Organization Address\n";

// Each hexadecimal digit of an assignment is 4 bits: 40D855 is a 24-bit block, 40D8551 a 28-bit
// one and 70B3D5F2F a 36-bit one. 40:D8:55:1F:00:01 lies in both of the first two and must get the
// longer one's name; 40:D8:55:2F:00:01 lies in the 24-bit block alone and falls back to it.
TEST_F(Inventory, EachRadioIsNamedByTheLongestBlockThatHoldsIt) {
  std::filesystem::create_directory(dir.Path("registry"));
  // The sound rows try the CSV quoting: a comma, doubled quotes and a line break inside quotes,
  // and a CRLF line end among LF ones. The wrapped name must come out with its runs of blanks and
  // line breaks as single spaces and its ends trimmed.
  dir.Write("registry/oui.csv",
            std::string(kTitles) +
                "MA-L,001A2B,Large Block Works,1 Main Street\n"
                "MA-L,40D855,Registration Authority,\"Piscataway, NJ\"\n"
                "MA-L,70B3D5,Registration Authority,Piscataway NJ\n"
                "MA-L,0C0D0E,\"Comma Radios, Ltd.\",\"Unit 4, Harbour Road\"\r\n"
                "MA-L,0C0D0F,\"The \"\"Quoted\"\" Company\",\"Somewhere\nacross two lines\"\n"
                "MA-L,0C0D10,\"  Wrapped\n   Name  Inc \",Town\n"
                // Damaged rows, each skipped without taking the rows after it.
                "MA-L,ZZ1122,Not Hexadecimal,\n"
                "MA-L,44668,Too Short,\n"
                "MA-Q,446688,Unknown Registry,\n"
                "MA-L,446688,,no name\n"
                "a line of no registry at all\n"
                ",,,\n"
                "MA-L,48A0B0,After The Damage,Town");  // no line end at the end
  // The open quote runs to the end of the file, so its row has no proper end. 4C:4C:4C:40:00:01
  // lies in that block and is expected without a vendor, while the row before it still counts.
  dir.Write("registry/mam.csv", std::string(kTitles) +
                                    "MA-M,40D8551,Medium Block Radios,Town\n"
                                    "MA-M,4C4C4C4,\"Never closed,Town\n");  // a file cut short
  dir.Write("registry/oui36.csv", std::string(kTitles) + "MA-S,70B3D5F2F,Small Block Sensors,\n");
  // No 24-bit row covers 00:50:C2, so the gauge's name can come only from this 36-bit block.
  dir.Write("registry/iab.csv", std::string(kTitles) + "IAB,0050C27D5,Individual Block Gauges,\n");
  struct Case {
    const char* address;
    const char* vendor;
  } const cases[] = {
      {"00:1A:2B:01:02:03", "Large Block Works"},
      {"40:D8:55:1F:00:01", "Medium Block Radios"},  // the 28-bit block inside the 24-bit one
      {"40:D8:55:2F:00:01", "Registration Authority"},
      {"70:B3:D5:F2:F1:23", "Small Block Sensors"},
      {"00:50:C2:7D:5A:BC", "Individual Block Gauges"},
      {"0C:0D:0E:00:00:01", "Comma Radios, Ltd."},
      {"0C:0D:0F:00:00:01", "The \"Quoted\" Company"},
      {"0C:0D:10:00:00:01", "Wrapped Name Inc"},
      {"44:66:88:00:00:01", ""},
      {"48:A0:B0:00:00:01", "After The Damage"},
      {"4C:4C:4C:40:00:01", ""},
      {"02:1A:2B:01:02:03", "(locally administered)"},
      {"00:99:88:77:66:55", ""},
  };
  TovrelWalk walk;
  walk.FixAt(0, 1);
  // The addresses are all different, so the table must have exactly one row for each case.
  for (const Case& c : cases) walk.Ap(c.address, 6, true, "");
  const std::string log = dir.Write("walk.tlf", walk.Bytes());

  int status = -1;
  Table rows = ReadTable(Aps(ShellQuote(log), dir.Path("registry"), &status));
  ASSERT_EQ(status, 0) << Errors();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(rows[c.address]["Vendor"], c.vendor);
  }
  // Heard together at one place, the local variant of an address is a radio of its box; every
  // other address is a box of its own, numbered by its lowest address.
  EXPECT_EQ(rows["00:1A:2B:01:02:03"]["Device"], "1");
  EXPECT_EQ(rows["02:1A:2B:01:02:03"]["Device"], "1");
  EXPECT_EQ(rows["00:50:C2:7D:5A:BC"]["Device"], "2");
  // Thirteen addresses with one pair sharing a box make twelve boxes. This is the highest address,
  // so it has the last number.
  EXPECT_EQ(rows["70:B3:D5:F2:F1:23"]["Device"], "12");

  // Without the registry the table is whole, its vendors unknown; a local address still says
  // what it is.
  rows = ReadTable(Aps(ShellQuote(log), dir.Path("no-such-folder"), &status));
  // A registry folder that does not exist is no failure: the command still ends with 0.
  ASSERT_EQ(status, 0) << Errors();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(rows[c.address]["Vendor"],
              std::string(c.address).starts_with("02:") ? "(locally administered)" : "");
  }
}

// An access point heard from minute `from` to minute `to` of one hour by the GPS clock (none
// when `from` is negative), placed `east` metres east of a point (nowhere when NaN), with a 90 %
// radius (unknown when negative).
survey::AccessPoint Radio(const char* address, int from, int to, double east, double radius) {
  survey::AccessPoint ap;
  ap.bssid = *MacAddress::Parse(address);
  // With a negative `from` both times keep their defaults, which stand for no time.
  if (from >= 0) {
    ap.first = ObservedTime::Of(ObservedTime::Source::kGps, 2026, 12, 19, 10, from, 0);
    ap.last = ObservedTime::Of(ObservedTime::Source::kGps, 2026, 12, 19, 10, to, 0);
  }
  // Without a place the estimate's fields are left untouched, so `radius` counts only together
  // with a real `east`.
  if (!std::isnan(east)) {
    ap.estimated = true;
    ap.latitude = 48.0;
    // A degree of longitude is shorter away from the equator, so the metres are divided by its
    // length at 48 N.
    ap.longitude = 11.0 + east / MetresPerDegreeEast(48.0);
    ap.radius90 = radius;
  }
  return ap;
}

// The expected numbers stand in the order of the input, not of the addresses: the first case lists
// ...:58 before ...:50, and both are 1. The places are 100 m apart in the radius case, more than
// 20 + 20 but less than 20 + 150, so only the second pair is one box. Without radii the limit lies
// between 24 m and 26 m. In the last case the two ends are 40 m apart and join only through the
// radio between them.
TEST(Devices, RadiosOfOneBoxShareANumberInTheOrderOfTheirLowestAddress) {
  const double nowhere = std::nan("");
  struct Case {
    const char* what;
    std::vector<survey::AccessPoint> aps;
    std::vector<int> devices;
  } const cases[] = {
      {"two bands of one box, and a neighbour whose address differs above the low 4 bits",
       {Radio("00:11:22:33:44:58", 0, 10, 5, -1), Radio("00:11:22:33:44:50", 0, 10, 0, -1),
        Radio("00:11:22:33:44:60", 0, 10, 0, -1)},
       {1, 1, 2}},
      {"the local variants of a universal address, whatever their first octet",
       {Radio("00:11:22:33:44:50", 0, 10, 0, -1), Radio("02:11:22:33:44:51", 0, 10, 0, -1),
        Radio("06:11:22:33:44:50", 0, 10, 0, -1)},
       {1, 1, 1}},
      {"two makers' addresses that share their last octets",
       {Radio("00:11:22:33:44:50", 0, 10, 0, -1), Radio("04:11:22:33:44:50", 0, 10, 0, -1)},
       {1, 2}},
      {"heard 45 minutes apart, or within the minute's gap",
       {Radio("00:11:22:33:44:50", 0, 5, 0, -1), Radio("00:11:22:33:44:51", 50, 55, 0, -1),
        Radio("00:11:22:33:44:52", 6, 8, 0, -1)},
       {1, 2, 1}},
      {"one without a time: not kept apart",
       {Radio("00:11:22:33:44:50", 0, 5, 0, -1), Radio("00:11:22:33:44:51", -1, -1, 0, -1)},
       {1, 1}},
      {"100 m apart with radii of 20 m; with one of 150 m",
       {Radio("00:11:22:33:44:50", 0, 10, 0, 20), Radio("00:11:22:33:44:51", 0, 10, 100, 20),
        Radio("00:11:22:33:44:60", 0, 10, 0, 20), Radio("00:11:22:33:44:61", 0, 10, 100, 150)},
       {1, 2, 3, 3}},
      {"24 m apart without radii, 26 m apart, and one without a place",
       {Radio("00:11:22:33:44:50", 0, 10, 0, -1), Radio("00:11:22:33:44:51", 0, 10, 24, -1),
        Radio("00:11:22:33:44:60", 0, 10, 0, -1), Radio("00:11:22:33:44:61", 0, 10, 26, -1),
        Radio("00:11:22:33:44:70", 0, 10, 0, -1), Radio("00:11:22:33:44:71", 0, 10, nowhere, -1)},
       {1, 1, 2, 3, 4, 4}},
      {"a box through another: each 20 m from the middle one, 40 m from each other",
       {Radio("00:11:22:33:44:52", 0, 10, 40, -1), Radio("00:11:22:33:44:50", 0, 10, 0, -1),
        Radio("00:11:22:33:44:51", 0, 10, 20, -1)},
       {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases are const and `GroupDevices` writes each number into the list it is given, so it
    // works on a copy.
    std::vector<survey::AccessPoint> aps = c.aps;
    survey::GroupDevices(aps);
    std::vector<int> devices;
    for (const survey::AccessPoint& ap : aps) devices.push_back(ap.device);
    EXPECT_EQ(devices, c.devices);
  }
}

TEST(Baseline, AChangeIsAMoveBeyondBothRadiiOrAnotherChannelPrivacyOrName) {
  // The common starting point: channel 6, encrypted, named "office". Cases differ from it only in
  // what they set, so an expected text names just that difference.
  auto at = [](double east, double radius) {
    survey::AccessPoint ap = Radio("00:11:22:33:44:50", 0, 10, east, radius);
    ap.channels = {6};
    ap.seenEncrypted = true;
    ap.names = {"office"};
    return ap;
  };
  survey::AccessPoint renamed = at(0, -1), hidden = at(0, -1), other = at(0, -1);
  // "office" is still heard here, yet the new "guest" is expected as a change of name. The
  // reverse, where "guest" is heard no longer and "office" remains, is expected to be none.
  renamed.names = {"guest", "office"};
  // An empty list of names says nothing about the name, so it must not be reported as a change.
  hidden.names.clear();
  // Channel 6 remains in the list, yet the expected text is "channel 6 -> 11".
  other.channels = {11, 6};
  other.seenOpen = true;
  other.seenEncrypted = false;
  other.names = {"guest"};
  // This one has no place, and no channel, privacy or name either; what one survey does not know
  // is not a change.
  survey::AccessPoint unplaced = Radio("00:11:22:33:44:50", 0, 10, std::nan(""), -1);
  // The limit of a move is the sum of the two radii: 20 + 15 = 35, so 35 m is unchanged and 36 m
  // is moved. An unknown radius counts as 30, so 59 m and 61 m lie on either side of 60, and 41 m
  // is beyond 10 + 30.
  struct Case {
    const char* what;
    survey::AccessPoint before, now;
    const char* change;
  } const cases[] = {
      {"at one place", at(0, 5), at(0, 5), "unchanged"},
      {"the circles touch", at(0, 20), at(35, 15), "unchanged"},
      {"the circles are apart", at(0, 20), at(36, 15), "moved"},
      {"no radius counts 30 m each", at(0, -1), at(59, -1), "unchanged"},
      {"beyond two unknown radii", at(0, -1), at(61, -1), "moved"},
      {"one radius known", at(0, 10), at(41, -1), "moved"},
      {"placed once only", at(0, 5), unplaced, "unchanged"},
      {"heard under another name", at(0, -1), renamed, "name office -> guest"},
      {"the old name among the names heard now", renamed, at(0, -1), "unchanged"},
      {"a name heard once only", at(0, -1), hidden, "unchanged"},
      {"everything else", at(0, 5), other,
       "channel 6 -> 11; privacy Encrypted -> Open; name office -> guest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(survey::ChangeSince(c.before, c.now), c.change);
  }
}

// Three access points are in both logs, ...:40 only in the baseline and ...:50 only in the new
// log. In the new log ...:30 is heard after the second fix, 2000 m north of where the baseline
// heard it.
TEST_F(Inventory, ABaselineSurveyGivesEachAccessPointItsChange) {
  const std::string then = dir.Write("then.tlf", TovrelWalk()
                                                     .FixAt(0, 1)
                                                     .Ap("00:1A:2B:00:00:10", 6, true, "steady")
                                                     .Ap("00:1A:2B:00:00:20", 1, false, "lobby")
                                                     .Ap("00:1A:2B:00:00:30", 11, true, "store")
                                                     .Ap("00:1A:2B:00:00:40", 3, true, "old")
                                                     .Bytes());
  const std::string now = dir.Write("now.tlf", TovrelWalk()
                                                   .FixAt(0, 1)
                                                   .Ap("00:1A:2B:00:00:10", 6, true, "steady")
                                                   .Ap("00:1A:2B:00:00:20", 6, true, "guest")
                                                   .Ap("00:1A:2B:00:00:50", 1, false, "fresh")
                                                   .FixAt(2000, 2)
                                                   .Ap("00:1A:2B:00:00:30", 11, true, "store")
                                                   .Bytes());
  // Vendors play no part here, so the registry folder is one that does not exist.
  const std::string registry = dir.Path("no-registry");
  int status = -1;
  std::vector<std::string> titles;
  Table rows = ReadTable(
      Aps(ShellQuote(now) + " --baseline " + ShellQuote(then), registry, &status), &titles);
  ASSERT_EQ(status, 0) << Errors();
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), "Change");
  const std::map<std::string, std::string> changes = {
      {"00:1A:2B:00:00:10", "unchanged"},
      {"00:1A:2B:00:00:20", "channel 1 -> 6; privacy Open -> Encrypted; name lobby -> guest"},
      {"00:1A:2B:00:00:30", "moved"},
      {"00:1A:2B:00:00:40", "gone"},
      {"00:1A:2B:00:00:50", "new"},
  };
  // The table is the union of both surveys: four access points in each, three of them shared, make
  // five rows. The size is checked first because `rows[address]` below would add an empty row for
  // an address that is absent.
  ASSERT_EQ(rows.size(), changes.size());
  for (const auto& [address, change] : changes) EXPECT_EQ(rows[address]["Change"], change);
  // What is gone is shown as the baseline heard it; the rest as heard now.
  EXPECT_EQ(rows["00:1A:2B:00:00:40"]["SSID"], "old");
  EXPECT_EQ(rows["00:1A:2B:00:00:40"]["Channel"], "3");
  EXPECT_EQ(rows["00:1A:2B:00:00:20"]["SSID"], "guest");

  // A log in both lists is allowed: nothing changed against itself.
  rows = ReadTable(Aps(ShellQuote(now) + " --baseline " + ShellQuote(now), registry, &status));
  ASSERT_EQ(status, 0) << Errors();
  ASSERT_EQ(rows.size(), 4u);
  for (auto& [address, row] : rows) EXPECT_EQ(row["Change"], "unchanged") << address;

  // Without a baseline there is no such column.
  ReadTable(Aps(ShellQuote(now), registry, &status), &titles);
  ASSERT_EQ(status, 0) << Errors();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Change"), 0);
}

// Each case must end with its own exit status and message, and leave the files that were there
// before as they were.
TEST_F(Inventory, ABaselineThatCannotBeReadOrIsTheOutputFailsTheCommand) {
  const std::string log = dir.Write(
      "now.tlf", TovrelWalk().FixAt(0, 1).Ap("00:1A:2B:00:00:10", 6, true, "steady").Bytes());
  const std::string notALog = dir.Write("notes.txt", std::string("not a log at all\n"));
  // The known content is a witness: if a failing command had opened this file for writing, the
  // check in the loop would no longer find "before".
  const std::string out = dir.Write("aps.csv", std::string("before\n"));
  struct Case {
    const char* what;
    std::string args;
    int status;
    const char* message;
  } const cases[] = {
      {"a missing baseline log", "--baseline " + ShellQuote(dir.Path("gone.tlf")), 4,
       "cannot read input"},
      {"a baseline file no reader claims", "--baseline " + ShellQuote(notALog), 3,
       "Not a Valid WLAN File."},
      {"the output is the baseline",
       "-f csv -o " + ShellQuote(log + "x") + " --baseline " + ShellQuote(log + "x"), 4,
       "refusing to write"},
      {"the database's table", "-f postgis -o 'PG:dbname=survey' --baseline " + ShellQuote(log), 2,
       "--baseline does not apply to the postgis format"},
  };
  // The output named as the baseline must exist as a log.
  dir.Write("now.tlfx", testing::ReadFile(log));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases that begin with "-f" bring their own format and output; the others write CSV to `out`,
    // so they have a file that could be harmed.
    const std::string args =
        c.args.starts_with("-f") ? c.args : "-f csv -o " + ShellQuote(out) + " " + c.args;
    int status = -1;
    // Messages are joined to the standard output here, so `err` holds both and the message is
    // found in either.
    const std::string err = Capture(
        std::string(testing::OrvaneProgram()) + " aps -q " + ShellQuote(log) + " " + args + " 2>&1",
        &status);
    EXPECT_EQ(status, c.status) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(testing::ReadFile(out), "before\n");
  }
  // The file named as both output and baseline must still hold the log's bytes, so the refusal has
  // to come before the output is opened for writing.
  EXPECT_EQ(testing::ReadFile(dir.Path("now.tlfx")), testing::ReadFile(log));
}

}  // namespace
}  // namespace orvane
