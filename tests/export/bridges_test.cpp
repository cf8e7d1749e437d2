// The two bridges to the wireless tools, through the real program and read back by independent
// readers: the capture file by tshark, WiGLE's CSV by Python's csv module, each against the text
// output of the same log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_support.h"
#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"
#include "logbuild/lengthframed.h"
#include "logbuild/tovrel.h"
#include "logbuild/vt3.h"
#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using logbuild::Bytes;
using logbuild::Mac;
using testing::Capture;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;
namespace dot11 = logbuild::dot11;

constexpr Mac kLab = {0x00, 0x40, 0x96, 0x3A, 0x11, 0x07};
constexpr Mac kCafe = {0x00, 0x0C, 0x41, 0x77, 0xE8, 0x6C};
constexpr Mac kStation = {0x00, 0x0D, 0x88, 0x5E, 0xC2, 0x11};

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) {
    if (!part.empty() && part.back() == '\r') part.pop_back();
    parts.push_back(part);
  }
  return parts;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "00:40:96:3a:11:07" and "0040963A1107" alike.
std::string Hex(const std::string& text) {
  std::string out;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return out;
}

// tshark shows a network name as text or, in some versions and for some names, as the hex of
// its bytes: either equals the text's name, which the logs keep to 32 characters.
bool SameName(const std::string& shown, const std::string& name) {
  std::string bytes;
  bool hex = shown.size() % 2 == 0;
  for (size_t i = 0; hex && i + 1 < shown.size(); i += 2) {
    hex = std::isxdigit(static_cast<unsigned char>(shown[i])) &&
          std::isxdigit(static_cast<unsigned char>(shown[i + 1]));
    if (hex) bytes.push_back(static_cast<char>(std::stoi(shown.substr(i, 2), nullptr, 16)));
  }
  for (const std::string& full : {shown, hex ? bytes : shown})
    if (full == name || (name.size() == 32 && full.rfind(name, 0) == 0)) return true;
  return false;
}

std::string Orvane(const std::string& args, int* status = nullptr) {
  return Capture(std::string(testing::OrvaneProgram()) + " " + args + " 2>&1", status);
}

bool HaveTshark() {
  return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

// tshark's fields of every packet, one row per packet.
std::vector<std::vector<std::string>> Tshark(const std::string& source,
                                             const std::vector<std::string>& fields) {
  std::string command = "tshark -r " + source + " -T fields -E separator=/t";
  for (const std::string& f : fields) command += " -e " + f;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Split(Capture(command + " 2>/dev/null"), '\n'))
    rows.push_back(Split(line + "\t", '\t'));
  return rows;
}

logbuild::GpsFix Fix(uint8_t second, double latitude, double longitude, bool threeD) {
  return testing::SurveyFix(second, latitude, longitude, threeD ? 0xE0 : 0xC0);
}

// Five frames: two before any time (one of them received bad), a control frame after the
// receiver's clock, a beacon after a GPS message whose time lies before the clock's, a data frame
// after a later 2D fix.
struct BuiltLog {
  std::string path;
  std::vector<size_t> frameSizes;
};

BuiltLog WriteBuiltLog(const TempDir& dir) {
  logbuild::VT3Log log;
  log.header();
  BuiltLog built;
  auto capture = [&](uint8_t channel, int8_t rssi, uint8_t rate, bool good, const Bytes& frame) {
    logbuild::Capture c;
    c.channel = channel;
    c.rssi = rssi;
    c.rate = rate;
    c.good = good;
    log.record(6, logbuild::CapturePayload(c, frame));
    built.frameSizes.push_back(frame.size());
  };
  dot11::ApBody lab;
  lab.ssid = "lab";
  lab.channel = 6;
  capture(6, -50, 20, true, dot11::BeaconFrame(kLab, 1, lab));
  capture(6, -91, 10, false, dot11::ProbeRequestFrame(kStation, 2, "lab"));
  log.record(160, logbuild::ClockPayload(
                      {.month = 5, .day = 2, .year = 4, .hour = 13, .minute = 30, .second = 12}));
  capture(6, -60, 110, true, dot11::AckFrame(kStation));
  const logbuild::GpsMessage first = logbuild::BuildGpsMessage(Fix(10, 51.5007, -0.1246, true));
  log.record(7, Bytes(first.begin(), first.end()));
  dot11::ApBody cafe;
  cafe.capability = dot11::kCapabilityEss | dot11::kCapabilityPrivacy;
  cafe.ssid = "cafe, upstairs";
  cafe.channel = 11;
  capture(11, -70, 20, true, dot11::BeaconFrame(kCafe, 7, cafe));
  const logbuild::GpsMessage second = logbuild::BuildGpsMessage(Fix(20, 51.5012, -0.1239, false));
  log.record(7, Bytes(second.begin(), second.end()));
  const Bytes payload(64, 0x5A);
  capture(11, -66, 110, true, dot11::DataFrame(kCafe, kStation, true, 8, payload));
  built.path = dir.Write("walk.vt3", log.bytes());
  return built;
}

// The text output's lines of a log, split at the delimiter (tab: no name below holds one).
std::vector<std::vector<std::string>> TextLines(const std::string& log, const std::string& types) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& line :
       Split(Orvane("convert -q " + ShellQuote(log) + " -o - -d tab --no-titles " + types), '\n'))
    lines.push_back(Split(line + "\t", '\t'));
  return lines;
}

TEST(Bridges, CaptureFileOfABuiltLogReadsBackInTshark) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
  TempDir dir;
  const BuiltLog log = WriteBuiltLog(dir);
  int status = -1;
  const std::string said = Orvane("convert -q " + ShellQuote(log.path) + " -f pcap", &status);
  ASSERT_EQ(status, 0) << said;
  const std::vector<std::vector<std::string>> packets =
      Tshark(ShellQuote(dir.Path("walk.pcap")),
             {"frame.time_epoch", "frame.len", "ppi.length", "ppi.80211-common.flags.fcs",
              "ppi.80211-common.flags.fcs-invalid", "wlan_radio.data_rate", "wlan_radio.channel",
              "wlan_radio.signal_dbm", "wlan.ta", "wlan.ssid", "ppi_gps.lat", "ppi_gps.lon",
              "ppi_gps.alt"});
  // As many packets as the log has capture records, each with the frame's bytes whole.
  ASSERT_EQ(packets.size(), log.frameSizes.size());
  const std::string clock = "1083504612", gpsLater = "1083504620";
  struct Expected {
    std::string time;
    bool bad;
    std::string rate, channel, signal;
    bool gps;
  };
  const Expected expected[] = {
      // Stamped from the first time known (the receiver's clock), none going backwards.
      {clock, false, "2", "6", "-50", false},
      {clock, true, "1", "6", "-91", false},
      {clock, false, "11", "6", "-60", false},
      // The GPS time lies before the clock's: the packet keeps the latest.
      {clock, false, "2", "11", "-70", true},
      {gpsLater, false, "11", "11", "-66", true},
  };
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i + 1));
    const std::vector<std::string>& p = packets[i];
    ASSERT_GE(p.size(), 13u);
    EXPECT_EQ(p[0].substr(0, p[0].find('.')), expected[i].time);
    EXPECT_EQ(std::stoul(p[1]) - std::stoul(p[2]), log.frameSizes[i]);
    EXPECT_TRUE(p[3] == "0" || p[3] == "False") << "no FCS is present: " << p[3];
    EXPECT_EQ(p[4] == "1" || p[4] == "True", expected[i].bad) << p[4];
    EXPECT_EQ(p[5], expected[i].rate);
    EXPECT_EQ(p[6], expected[i].channel);
    EXPECT_EQ(p[7], expected[i].signal);
    EXPECT_EQ(!p[10].empty(), expected[i].gps);
  }
  // Altitude with the 3D fix only.
  EXPECT_NEAR(std::stod(packets[3][12]), 43.21, 1e-3);
  EXPECT_TRUE(packets[4][12].empty());

  // The beacons' addresses, names, channels, signal and positions equal the text's.
  std::vector<std::vector<std::string>> beacons;
  for (const std::vector<std::string>& line :
       TextLines(log.path,
                 "-t \"AP/Sta Data=MAC Address,SSID,Channel,RSSI,Frame Subtype\" -t "
                 "\"GPS=Latitude (Dec. Deg.),Longitude (Dec. Deg.)\""))
    if (line.size() >= 7 && line[4] == "Beacon") beacons.push_back(line);
  ASSERT_EQ(beacons.size(), 2u);
  const size_t beaconPackets[] = {0, 3};
  for (size_t b = 0; b < 2; ++b) {
    const std::vector<std::string>& p = packets[beaconPackets[b]];
    EXPECT_EQ(Hex(p[8]), Hex(beacons[b][0]));
    EXPECT_TRUE(SameName(p[9], Trimmed(beacons[b][1]))) << p[9];
    EXPECT_EQ(p[6], beacons[b][2]);
    EXPECT_EQ(p[7], beacons[b][3]);
  }
  EXPECT_NEAR(std::stod(packets[3][10]), std::stod(beacons[1][5]), 5.1e-5);
  EXPECT_NEAR(std::stod(packets[3][11]), std::stod(beacons[1][6]), 5.1e-5);

  // Standard output, piped into tshark.
  const std::string piped =
      Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log.path) +
              " -f pcap -o - | tshark -r - -T fields -e wlan_radio.signal_dbm 2>/dev/null");
  EXPECT_EQ(piped, "-50\n-91\n-60\n-70\n-66\n");
}

// The README's one-liner, exactly as written there, on the built log: tshark shows each beacon's
// network name as text (tshark 4.0 gives the bare field as hex), with its signal, and a position
// only once there is a fix.
TEST(Bridges, TheReadmesTsharkOneLinerShowsNetworkNames) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
  std::string command;
  {
    std::istringstream readme(ReadFile(std::string(testing::SourceFolder()) + "/README.md"));
    for (std::string line; std::getline(readme, line);) {
      if (command.empty() && line.rfind("orvane convert walk.vt3 -f pcap -o - | tshark", 0) != 0)
        continue;
      command += line + "\n";
      if (line.empty() || line.back() != '\\') break;
    }
  }
  ASSERT_FALSE(command.empty()) << "the README has no tshark one-liner";
  TempDir dir;
  const BuiltLog log = WriteBuiltLog(dir);
  ASSERT_EQ(log.path, dir.Path("walk.vt3"));
  const std::string script = dir.Write("one-liner.sh", command);
  const std::string bin = std::filesystem::path(testing::OrvaneProgram()).parent_path().string();
  const std::vector<std::string> lines =
      Split(Capture("cd " + ShellQuote(dir.Path("")) + " && PATH=" + ShellQuote(bin) +
                    ":\"$PATH\" sh one-liner.sh 2>/dev/null"),
            '\n');
  ASSERT_EQ(lines.size(), 2u) << command;
  const std::vector<std::string> lab = Split(lines[0] + "\t", '\t');
  const std::vector<std::string> cafe = Split(lines[1] + "\t", '\t');
  ASSERT_EQ(lab.size(), 4u) << lines[0];
  ASSERT_EQ(cafe.size(), 4u) << lines[1];
  EXPECT_EQ(lab[0], "");
  EXPECT_EQ(lab[2], "-50");
  EXPECT_EQ(lab[3], "\"lab\"");
  EXPECT_NEAR(std::stod(cafe[0]), 51.5007, 1e-6);
  EXPECT_NEAR(std::stod(cafe[1]), -0.1246, 1e-6);
  EXPECT_EQ(cafe[2], "-70");
  EXPECT_EQ(cafe[3], "\"cafe, upstairs\"");
}

// Seeded sample logs of both 802.11b formats: every beacon received good is in the capture file
// with the address, name, channel, signal and position of a line of the text, in the text's
// order. (A beacon record that is not a capture keeps the frame type of the capture before it in
// the text, so the lines are matched by their values, not by their type.)
TEST(Bridges, CaptureFilesOfSampleLogsAgreeWithTheText) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
  TempDir dir;
  for (const char* format : {"vt3", "quastrel"}) {
    SCOPED_TRACE(format);
    const std::string log = dir.Path(std::string("walk.") + format);
    ASSERT_EQ(std::system((std::string(testing::SynthProgram()) + " " + format + " -o " +
                           ShellQuote(log) + " --seed 11 --size 200000")
                              .c_str()),
              0);
    int status = -1;
    const std::string pcap = dir.Path(std::string(format) + ".pcap");
    ASSERT_EQ((Orvane("convert -q " + ShellQuote(log) + " -f pcap -o " + ShellQuote(pcap), &status),
               status),
              0);
    const std::vector<std::vector<std::string>> lines =
        TextLines(log,
                  "-t \"AP/Sta Data=MAC Address,SSID,Channel,RSSI\" -t "
                  "\"GPS=Latitude (Dec. Deg.),Longitude (Dec. Deg.),Status\"");
    const std::vector<std::vector<std::string>> packets =
        Tshark(ShellQuote(pcap) +
                   " -Y 'wlan.fc.type_subtype == 8 && "
                   "ppi.80211-common.flags.fcs-invalid == 0'",
               {"wlan.ta", "wlan.ssid", "wlan_radio.channel", "wlan_radio.signal_dbm",
                "ppi_gps.lat", "ppi_gps.lon"});
    ASSERT_GT(packets.size(), 100u);
    // The walks' frames are well formed: no network name longer than 32 bytes, for one.
    EXPECT_EQ(Capture("tshark -r " + ShellQuote(pcap) +
                      " -Y _ws.malformed -T fields -e frame.number -e _ws.expert.message "
                      "2>/dev/null | head -3"),
              "");
    size_t next = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE("beacon " + std::to_string(i + 1));
      const std::vector<std::string>& p = packets[i];
      ASSERT_GE(p.size(), 6u);
      auto same = [&](const std::vector<std::string>& t) {
        if (t.size() < 7 || Hex(p[0]) != Hex(t[0]) || !SameName(p[1], Trimmed(t[1])) ||
            p[2] != t[2] || p[3] != t[3])
          return false;
        // Before the first fix the packet has no position.
        if (p[4].empty()) return true;
        return std::fabs(std::stod(p[4]) - std::stod(t[4])) <= 5.1e-5 &&
               std::fabs(std::stod(p[5]) - std::stod(t[5])) <= 5.1e-5;
      };
      while (next < lines.size() && !same(lines[next])) ++next;
      ASSERT_LT(next, lines.size()) << "no line of the text from here on has this beacon: " << p[0]
                                    << " " << p[1] << " " << p[2] << " " << p[3];
      ++next;
    }
  }
}

TEST(Bridges, LogWithoutFramesIsRefusedNamingTheFormatsThatHaveThem) {
  TempDir dir;
  const std::string log = dir.Path("walk.vta");
  ASSERT_EQ(std::system((std::string(testing::SynthProgram()) + " vta -o " + ShellQuote(log) +
                         " --seed 2 --size 50000")
                            .c_str()),
            0);
  int status = -1;
  const std::string said = Orvane("convert -q " + ShellQuote(log) + " -f pcap", &status);
  EXPECT_EQ(status, 2) << said;
  EXPECT_NE(said.find("no captured 802.11 frames"), std::string::npos) << said;
  EXPECT_NE(said.find("vt3"), std::string::npos) << said;
  EXPECT_NE(said.find("quastrel"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("walk.pcap")));
  // Types and fields mean nothing to a format written from what the records were.
  EXPECT_EQ((Orvane("convert -q " + ShellQuote(log) + " -f wigle -t GPS", &status), status), 2);
}

// The WiGLE rows, read with Python's csv module, against the text output of the same log: every
// row has a level, and its address, channel, RSSI and position stand together in a line of the
// text; its name is one the text gives that address; a name once known stays on the address's
// later rows; the frequency is the channel's.
constexpr const char* kWigleCheck = R"(
import csv, sys
wigle, text, version = sys.argv[1], sys.argv[2], sys.argv[3]
with open(wigle, newline='') as f:
    rows = list(csv.reader(f))
assert rows[0][0] == 'WigleWifi-' + version and rows[0][1].startswith('appRelease='), rows[0]
columns = {'1.4': ['MAC', 'SSID', 'AuthMode', 'FirstSeen', 'Channel', 'RSSI', 'CurrentLatitude',
                   'CurrentLongitude', 'AltitudeMeters', 'AccuracyMeters', 'Type'],
           '1.6': ['MAC', 'SSID', 'AuthMode', 'FirstSeen', 'Channel', 'Frequency', 'RSSI',
                   'CurrentLatitude', 'CurrentLongitude', 'AltitudeMeters', 'AccuracyMeters',
                   'RCOIs', 'MfgrId', 'Type']}[version]
assert rows[1] == columns, rows[1]
if version == '1.6':
    assert rows[0][-3:] == ['star=Sol', 'body=3', 'subBody=0'], rows[0]
def hexed(s):
    return ''.join(c for c in s.upper() if c in '0123456789ABCDEF')
by_level, names = {}, {}
with open(text, newline='') as f:
    for line in csv.reader(f, delimiter='\t'):
        values = set(v.rstrip(' ') for v in line)
        for v in values:
            if len(v) >= 12 and len(hexed(v)) == 12:
                names.setdefault(hexed(v), set()).update(values)
                for level in values:
                    if level[:1] == '-' and level[1:].isdigit():
                        by_level.setdefault((hexed(v), level), []).append(values)
named = set()
for cells in rows[2:]:
    assert len(cells) == len(columns), cells
    row = dict(zip(columns, cells))
    assert row['Type'] == 'WIFI' and row['RSSI'], row
    lines = by_level.get((hexed(row['MAC']), row['RSSI']), [])
    assert row['AuthMode'] in ('', '[ESS]', '[WEP][ESS]', '[IBSS]', '[WEP][IBSS]', '[WEP]'), row
    seen = row['FirstSeen']
    assert len(seen) == 19 and seen[4] == '-' and seen[13] == ':', row
    wanted = [v for v in (row['Channel'], row['RSSI'], '%.4f' % float(row['CurrentLatitude']),
                          '%.4f' % float(row['CurrentLongitude'])) if v]
    assert any(all(w in line for w in wanted) for line in lines), row
    if row['SSID']:
        assert row['SSID'] in names.get(hexed(row['MAC']), ()), row
        named.add(row['MAC'])
    else:
        assert row['MAC'] not in named, ('a name known before is missing', row)
    if version == '1.6':
        channel = int(row['Channel'] or 0)
        frequency = (2484 if channel == 14 else 2407 + 5 * channel) if 1 <= channel <= 14 else (
            5000 + 5 * channel if channel >= 32 else None)
        assert row['Frequency'] == (str(frequency) if frequency else ''), row
        assert row['RCOIs'] == '' and row['MfgrId'] == '', row
print(len(rows) - 2)
)";

TEST(Bridges, WigleRowsOfEveryLogFormatAgreeWithTheText) {
  TempDir dir;
  const std::string script = dir.Write("check.py", std::string(kWigleCheck));
  for (const char* format : {"vt3", "quastrel", "vta", "tovrel", "pernix"}) {
    const std::string log = dir.Path(std::string("walk.") + format);
    ASSERT_EQ(std::system((std::string(testing::SynthProgram()) + " " + format + " -o " +
                           ShellQuote(log) + " --seed 5 --size 150000")
                              .c_str()),
              0);
    const std::string text = dir.Path(std::string(format) + ".txt");
    ASSERT_EQ(std::system((std::string(testing::OrvaneProgram()) + " convert -q " +
                           ShellQuote(log) + " -d tab --no-titles -o " + ShellQuote(text))
                              .c_str()),
              0);
    // The layouts differ in their columns only: the earlier one is read back from one log.
    std::vector<std::pair<std::string, std::string>> layouts = {{"wigle", "1.6"}};
    if (std::string_view(format) == "tovrel") layouts.emplace_back("wigle14", "1.4");
    for (const auto& [key, version] : layouts) {
      SCOPED_TRACE(std::string(format) + " " + key);
      int status = -1;
      const std::string wigle = dir.Path(std::string(format) + "." + key + ".csv");
      const std::string said = Orvane(
          "convert -q " + ShellQuote(log) + " -f " + key + " -o " + ShellQuote(wigle), &status);
      ASSERT_EQ(status, 0) << said;
      const std::string checked =
          Capture("python3 " + ShellQuote(script) + " " + ShellQuote(wigle) + " " +
                      ShellQuote(text) + " " + version + " 2>&1",
                  &status);
      EXPECT_EQ(status, 0) << checked;
      EXPECT_GT(std::atoi(checked.c_str()), 10) << checked;
    }
  }
}

// The built log: the beacon before the first fix is left out and counted, the encrypted
// infrastructure one is "[WEP][ESS]" at the fix, with the accuracy from the fix's dilution, in
// either layout; standard output works.
TEST(Bridges, WigleLeavesOutSightingsBeforeTheFirstFix) {
  TempDir dir;
  const BuiltLog log = WriteBuiltLog(dir);
  struct Case {
    const char* format;
    const char* preHeader;
    const char* row;
  };
  const Case cases[] = {
      {"wigle", "WigleWifi-1.6,appRelease=",
       "00:0c:41:77:e8:6c,\"cafe, upstairs\",[WEP][ESS],2004-05-02 13:30:10,11,2462,-70,51.5007,"
       "-0.1246,43.21,8.5,,,WIFI"},
      {"wigle14", "WigleWifi-1.4,appRelease=",
       "00:0c:41:77:e8:6c,\"cafe, upstairs\",[WEP][ESS],2004-05-02 13:30:10,11,-70,51.5007,"
       "-0.1246,43.21,8.5,WIFI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    int status = -1;
    const std::string out = dir.Path(std::string(c.format) + ".csv");
    const std::string said =
        Orvane("convert -q " + ShellQuote(log.path) + " -f " + c.format + " -o " + ShellQuote(out),
               &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(said.find("1 sighting was left out: it had no GPS position"), std::string::npos)
        << said;
    const std::vector<std::string> lines = Split(ReadFile(out), '\n');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind(c.preHeader, 0), 0u) << lines[0];
    EXPECT_EQ(lines[2], c.row);
    EXPECT_EQ(Capture(std::string(testing::OrvaneProgram()) + " convert -q " +
                      ShellQuote(log.path) + " -f " + c.format + " -o - 2>/dev/null"),
              ReadFile(out));
  }
}

// A WiGLE row says whether the network encrypts and what kind it is, from the beacon's
// capability, and its frequency from the channel.
TEST(Bridges, WigleAuthModeAndFrequencyFromEachBeacon) {
  TempDir dir;
  struct Case {
    uint16_t capability;
    int channel;
    const char* authMode;
    const char* frequency;
  };
  constexpr uint16_t kIbss = 0x0002;
  const Case cases[] = {
      {dot11::kCapabilityEss, 1, "[ESS]", "2412"},
      {dot11::kCapabilityEss | dot11::kCapabilityPrivacy, 14, "[WEP][ESS]", "2484"},
      {kIbss, 6, "[IBSS]", "2437"},
      {kIbss | dot11::kCapabilityPrivacy, 13, "[WEP][IBSS]", "2472"},
      // Neither kind: what the frame says, and no more.
      {dot11::kCapabilityPrivacy, 3, "[WEP]", "2422"},
      {0, 36, "", "5180"},
  };
  logbuild::VT3Log log;
  log.header();
  const logbuild::GpsMessage fix = logbuild::BuildGpsMessage(Fix(10, 51.5007, -0.1246, true));
  log.record(7, Bytes(fix.begin(), fix.end()));
  for (size_t i = 0; i < std::size(cases); ++i) {
    dot11::ApBody body;
    body.capability = cases[i].capability;
    body.ssid = "net";
    body.channel = cases[i].channel;
    logbuild::Capture c;
    c.channel = static_cast<uint8_t>(cases[i].channel);
    c.rssi = -60;
    Mac bssid = kLab;
    bssid[5] = static_cast<uint8_t>(i);
    log.record(6, logbuild::CapturePayload(c, dot11::BeaconFrame(bssid, 1, body)));
  }
  const std::string path = dir.Write("walk.vt3", log.bytes());
  const std::vector<std::string> lines =
      Split(Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(path) +
                    " -f wigle -o - 2>/dev/null"),
            '\n');
  ASSERT_EQ(lines.size(), 2 + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].authMode);
    const std::vector<std::string> cells = Split(lines[2 + i] + ",", ',');
    ASSERT_EQ(cells.size(), 14u) << lines[2 + i];
    EXPECT_EQ(cells[2], cases[i].authMode);
    EXPECT_EQ(cells[4], std::to_string(cases[i].channel));
    EXPECT_EQ(cells[5], cases[i].frequency);
  }
}

// A Tovrel walk names its networks in records of their own: a row carries the latest name the
// log gave its address before it, a record that only names an address gives no row, and a
// sighting while the fix is lost gives none either, nor one at the last fix.
TEST(Bridges, WigleRowsTakeNamesFromOtherRecordsAndNoStalePosition) {
  namespace tv = logbuild::tovrel;
  constexpr Mac kLobby = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
  constexpr Mac kVault = {0x00, 0x40, 0x96, 0x21, 0x7C, 0x03};
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  auto gps = [&](uint8_t second, double latitude, uint8_t status) {
    logbuild::GpsFix f = Fix(second, latitude, 13.3777, true);
    f.status = status;
    const logbuild::GpsMessage m = logbuild::BuildGpsMessage(f);
    log.record(tv::kGpsPosition, Bytes(m.begin(), m.end()));
  };
  auto ap = [&](const Mac& address, int8_t rssi, uint8_t wep) {
    log.record(tv::kApLong,
               tv::ApPayload({.channel = 6, .address = address, .rssi = rssi, .wep = wep}, true));
  };
  auto name = [&](const Mac& address, std::string_view ssid) {
    log.record(tv::kSsid, logbuild::SsidPayload(address, ssid));
  };
  gps(1, 52.5164, 0xE0);
  ap(kLobby, -40, 0);  // not named yet
  name(kLobby, "lobby");
  name(kVault, "vault");
  ap(kLobby, -41, 0);
  ap(kVault, -70, 1);
  gps(2, 52.5170, 0x20);  // the fix is lost, the message repeats a position
  ap(kLobby, -42, 0);
  gps(3, 52.5180, 0xE0);
  name(kLobby, "lobby, east");
  ap(kLobby, -43, 0);
  TempDir dir;
  const std::string path = dir.Write("walk.tlf", log.bytes());
  int status = -1;
  const std::string said = Orvane(
      "convert -q " + ShellQuote(path) + " -f wigle -o " + ShellQuote(dir.Path("w.csv")), &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("1 sighting was left out: it had no GPS position"), std::string::npos)
      << said;
  const std::vector<std::string> lines = Split(ReadFile(dir.Path("w.csv")), '\n');
  ASSERT_EQ(lines.size(), 6u) << ReadFile(dir.Path("w.csv"));
  const std::string rest = ",2004-05-02 13:30:0";
  EXPECT_EQ(lines[2],
            "00:0a:95:9d:68:16,,[ESS]" + rest + "1,6,2437,-40,52.5164,13.3777,43.21,8.5,,,WIFI");
  EXPECT_EQ(lines[3], "00:0a:95:9d:68:16,lobby,[ESS]" + rest +
                          "1,6,2437,-41,52.5164,13.3777,43.21,8.5,,,WIFI");
  EXPECT_EQ(lines[4], "00:40:96:21:7c:03,vault,[WEP][ESS]" + rest +
                          "1,6,2437,-70,52.5164,13.3777,43.21,8.5,,,WIFI");
  EXPECT_EQ(lines[5], "00:0a:95:9d:68:16,\"lobby, east\",[ESS]" + rest +
                          "3,6,2437,-43,52.518,13.3777,43.21,8.5,,,WIFI");
}

// WiGLE's CSV and the CSV of one log are two outputs: neither default name is the other's.
TEST(Bridges, WigleAndCsvOfOneLogGetNamesOfTheirOwn) {
  TempDir dir;
  const BuiltLog log = WriteBuiltLog(dir);
  for (const char* format : {"wigle", "csv"}) {
    int status = -1;
    const std::string said =
        Orvane("convert -q " + ShellQuote(log.path) + " -f " + format, &status);
    EXPECT_EQ(status, 0) << format << ": " << said;
  }
  EXPECT_EQ(ReadFile(dir.Path("walk.wigle.csv")).rfind("WigleWifi-", 0), 0u);
  EXPECT_EQ(ReadFile(dir.Path("walk.csv")).find("WigleWifi-"), std::string::npos);
}

// A receiver that loses the sky repeats its last position with "Acquiring Satellites": what is
// heard then has no position in any product written from the records (no GPS field in the
// packet, no WiGLE row, not the strongest position or the estimate of the table), until the next
// fix. A damaged message's impossible date is no time for any of them.
TEST(Bridges, NothingHeardWhileTheFixIsLostIsPlaced) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
  TempDir dir;
  const std::string path = dir.Write("walk.vt3", testing::FixLossLog());

  int status = -1;
  std::string said = Orvane("convert -q " + ShellQuote(path) + " -f pcap", &status);
  ASSERT_EQ(status, 0) << said;
  const auto packets = Tshark(ShellQuote(dir.Path("walk.pcap")),
                              {"frame.time_epoch", "wlan_radio.signal_dbm", "ppi_gps.lat"});
  ASSERT_EQ(packets.size(), 4u);
  const bool placed[] = {true, false, false, true};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("packet " + std::to_string(i + 1));
    ASSERT_GE(packets[i].size(), 3u);
    EXPECT_EQ(!packets[i][2].empty(), placed[i]) << packets[i][2];
    // Never a time before the first real one (the damaged date is not taken).
    EXPECT_GE(std::stod(packets[i][0]), 1083504610.0);
  }

  said =
      Orvane("convert -q " + ShellQuote(path) + " -f wigle -o " + ShellQuote(dir.Path("walk.csv")),
             &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(said.find("2 sightings were left out: they had no GPS position"), std::string::npos)
      << said;
  const std::vector<std::string> rows = Split(ReadFile(dir.Path("walk.csv")), '\n');
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[2].find(",-60,51.5007,-0.1246,"), std::string::npos) << rows[2];
  EXPECT_NE(rows[3].find(",-58,51.502,-0.123,"), std::string::npos) << rows[3];

  const std::vector<std::string> table =
      Split(Orvane("aps -q " + ShellQuote(path) + " -f csv -o -", &status), '\n');
  ASSERT_EQ(status, 0);
  ASSERT_EQ(table.size(), 2u);
  const std::vector<std::string> titles = Split(table[0], ',');
  const std::vector<std::string> row = Split(table[1], ',');
  ASSERT_EQ(titles.size(), row.size());
  auto cell = [&](const std::string& title) {
    for (size_t i = 0; i < titles.size(); ++i)
      if (titles[i] == title) return row[i];
    return std::string("no column ") + title;
  };
  EXPECT_EQ(cell("Max RSSI"), "-40");
  EXPECT_EQ(cell("Max RSSI Latitude"), "");
  // The estimate is made of the two placed sightings only, between the two fixes.
  EXPECT_EQ(cell("Estimate Sightings"), "2");
  EXPECT_GT(std::stod(cell("Latitude")), 51.5007);
  EXPECT_LT(std::stod(cell("Latitude")), 51.5020);
  EXPECT_EQ(cell("First Seen"), "2004-05-02 13:30:10");
  EXPECT_EQ(cell("Last Seen"), "2004-05-02 13:30:30");
}

}  // namespace
}  // namespace orvane
