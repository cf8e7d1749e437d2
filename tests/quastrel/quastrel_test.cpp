/*
 * Feeds byte-stuffed logs to the Quastrel reader and checks the framing, the decoded lines, what
 * an observer hears and the handling of damaged files. Logs are built with QuastrelLog or joined
 * from single records with Rec and Concat, then run through Drive or DriveAllBlocks, which repeats
 * a run at several block sizes and compares the results. The reader carries field values from one
 * record to the next, so many cases put a good beacon first and check which of its values the
 * later record replaces. The last test compares the decoding with frames built by scapy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

#include "harness.h"
#include "logbuild/dot11.h"
#include "logbuild/quastrel.h"
#include "logbuild/vantor_survey.h"
#include "logbuild/vt3.h"
#include "readers/registry.h"
#include "support/paths.h"

namespace orvane::testing {
namespace {

using logbuild::Capture;
using logbuild::Mac;
using logbuild::QuastrelLog;
using logbuild::VT3Log;
namespace dot11 = logbuild::dot11;
using ByteVec = std::vector<uint8_t>;

// These are type indexes for a selection, not the type bytes in the log. There, 5 is a channel
// spectrum, 14 a full spectrum, 160 the clock, 7 GPS, and 6 and 9 are captured frames.
constexpr int kFull = vantor::kFullSpectrumType, kChannel = vantor::kChannelSpectrumType,
              kAp = vantor::kApStaType, kRtc = vantor::kRtcType, kGps = vantor::kGpsTypeIndex;
// The sender of the lab beacons, printed as 0040963A1107.
constexpr Mac kLab = {0x00, 0x40, 0x96, 0x3A, 0x11, 0x07};
constexpr Mac kStation = {0x00, 0x0D, 0x88, 0x5E, 0xC2, 0x11};

ByteVec Filled(size_t n, uint8_t value) {
  return ByteVec(n, value);
}

// The values stay in 0 to 15, below 0x11, so no byte needs an escape and a record takes exactly
// its payload plus 5 bytes.
ByteVec Counting(size_t n) {
  ByteVec v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 16);
  return v;
}

// The SSID column is always 64 characters wide. The text must not be longer than that: the
// subtraction is unsigned and would wrap to a huge length.
std::string Pad64(const std::string& text) {
  return text + std::string(64 - text.size(), ' ');
}

// ---------------------------------------------------------------------------------------------
// Framing

struct Framed {
  // Bytes taken by the read, including those skipped or abandoned before the record.
  int32_t count;
  uint8_t type;
  // The payload with its escapes undone and without the type byte.
  ByteVec payload;
};

// One log and every record it must give, in order; a record missing from the list must not appear.
struct FramingCase {
  const char* name;
  ByteVec log;
  std::vector<Framed> records;
};

// A record is 0x11 0x12, a type byte, the payload and 0x11 0x13, so it costs 5 bytes beyond its
// payload. Bytes of an abandoned record are not lost from the count: they are added to the next
// record's, as in 7 + 12 for the broken escape, where 12 is a 7-byte payload plus 5.
std::vector<FramingCase> FramingCases() {
  ByteVec escaped = Counting(130);
  // Escapes at the first, a middle and the last payload byte, the last one directly in front of
  // the end sequence.
  escaped[0] = escaped[64] = escaped[129] = 0x11;
  ByteVec longest = Filled(4099, 0x22);
  ByteVec tooLong = Filled(4100, 0x22);
  // The byte that passes the limit of 4099 is an escaped one here, so the limit has to hold for
  // escapes too. The abandoned record takes 4100 + 1 + 5 = 4106 bytes, written as 4099 + 7 below.
  ByteVec escapeTooLong = Filled(4099, 0x22);
  escapeTooLong.push_back(0x11);
  return {
      {"header skipped and counted",
       QuastrelLog().header("QUASTREL").record(5, Counting(130)).bytes(),
       {{15 + 135, 5, Counting(130)}}},
      {"each escape adds one byte",
       QuastrelLog().record(5, escaped).bytes(),
       {{135 + 3, 5, escaped}}},
      {"type byte 0x11 drops the byte after it",
       QuastrelLog()
           .raw({0x11, 0x12, 0x11, 0x14, 0x41, 0x11, 0x13})
           .raw({0x11, 0x12, 0x11, 0x13})
           .raw({0x42, 0x11, 0x13})
           .bytes(),
       {{7, 0x11, {0x41}}, {7, 0x11, {0x42}}}},
      {"broken escape abandons the record",
       QuastrelLog()
           .raw({0x11, 0x12, 5, 1, 2, 0x11, 0x15})
           .record(160, {1, 2, 3, 4, 5, 6, 7})
           .bytes(),
       {{7 + 12, 160, {1, 2, 3, 4, 5, 6, 7}}}},
      {"no start at the second 0x11 of 0x11 0x11 0x12",
       QuastrelLog().raw({0x11, 0x11, 0x12, 7, 8, 0x11, 0x13}).record(4, {9}).bytes(),
       {{7 + 6, 4, {9}}}},
      {"start sequence inside a payload starts nothing",
       QuastrelLog().raw({0x11, 0x12, 5, 1, 0x11, 0x12, 6, 2, 0x11, 0x13}).record(4, {9}).bytes(),
       {{10 + 6, 4, {9}}}},
      {"end of file inside a record drops it",
       QuastrelLog().record(4, {9}).raw({0x11, 0x12, 5, 1, 2}).bytes(),
       {{6, 4, {9}}}},
      {"empty payload", QuastrelLog().raw({0x11, 0x12, 0xA0, 0x11, 0x13}).bytes(), {{5, 160, {}}}},
      {"longest payload", QuastrelLog().record(5, longest).bytes(), {{4099 + 5, 5, longest}}},
      {"payload past 4099 bytes abandoned",
       QuastrelLog().record(5, tooLong).record(4, {9}).bytes(),
       {{4100 + 5 + 6, 4, {9}}}},
      {"escape past 4099 bytes abandoned",
       QuastrelLog().record(5, escapeTooLong).record(4, {9}).bytes(),
       {{4099 + 7 + 6, 4, {9}}}},
  };
}

TEST(QuastrelFraming, CountsTypesAndPayloadsAtEveryBlockSize) {
  for (const FramingCase& c : FramingCases()) {
    SCOPED_TRACE(c.name);
    // Nothing is selected: steps are recorded for every read, whether or not the record gives a
    // line.
    RunLog run = DriveAllBlocks(NewQuastrel, c.log, {});
    // Also shows that bytes left at the end of the file, such as a record without its end
    // sequence, give no step of their own.
    ASSERT_EQ(run.steps.size(), c.records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(run.steps[i].count, c.records[i].count) << "record " << i;
      EXPECT_EQ(run.steps[i].type, c.records[i].type) << "record " << i;
      EXPECT_EQ(run.steps[i].payload, c.records[i].payload) << "record " << i;
    }
  }
}

TEST(QuastrelFraming, SearchLimitSplitsTheCountButLosesNothing) {
  // A limit far below the gap between records: the search returns at the limit with no record
  // and resumes where it stopped, even between the two bytes of a start sequence.
  ByteVec log = QuastrelLog().garbage(100).raw({0x11}).bytes();
  // The 0x12 completes the start sequence whose 0x11 ends the first part. With 40 payload bytes,
  // the record cannot be finished within one search of 17 bytes either.
  ByteVec rest =
      QuastrelLog().raw({0x12, 5}).raw(Counting(40)).raw({0x11, 0x13}).record(4, {9}).bytes();
  log.insert(log.end(), rest.begin(), rest.end());
  for (size_t block : kBlockSizes) {
    SCOPED_TRACE(block);
    TempDir dir;
    quastrel::Quastrel reader(dir.Write("log", log));
    reader.SetSearchLimit(17);
    const Selection chosen = Choose(reader, {});
    RunLog run = Drive(reader, chosen, block);
    // The partial counts and the record counts add up to the file, so progress based on them
    // reaches the end.
    EXPECT_EQ(run.consumed, static_cast<int64_t>(log.size()));
    std::vector<uint8_t> types;
    for (const Step& s : run.steps) {
      if (!s.framed) {
        // A read without a record has used up the whole limit, no more and no less.
        EXPECT_EQ(s.count, 17);
        continue;
      }
      types.push_back(s.type);
    }
    EXPECT_EQ(types, (std::vector<uint8_t>{5, 4}));
  }
}

TEST(QuastrelFraming, NextRunFramesFromTheStartButKeepsTheState) {
  std::array<int16_t, 64> levels{};
  ByteVec log = QuastrelLog()
                    .record(5, logbuild::ChannelSpectrumPayload(6, -70, levels))
                    .record(160, logbuild::ClockPayload({.day = 9}))
                    .record(5, logbuild::ChannelSpectrumPayload(7, -70, levels))
                    .bytes();
  TempDir dir;
  quastrel::Quastrel reader(dir.Write("log", log));
  // The 64 two-byte levels alone take 128 bytes, so the limit of 100 always falls inside a channel
  // spectrum record.
  reader.SetSearchLimit(100);
  const Selection chosen = Choose(reader, {{kChannel, {0}}, {kRtc, {1}}});
  // Field 1 of the clock is the day. It reads 0 on the first line because the clock record comes
  // after the first spectrum.
  EXPECT_EQ(Drive(reader, chosen).Lines(), (std::vector<std::string>{"6,0", "7,9"}));
  // A run stopped while the search limit has split the first record...
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.ReadRecord(), 100);
  ASSERT_FALSE(reader.HasRecord());
  reader.Close();
  // ...leaves nothing of that record to the next run, which still sees the clock read before.
  RunLog next = Drive(reader, chosen);
  EXPECT_EQ(next.consumed, static_cast<int64_t>(log.size()));
  // The first line now shows day 9, left from the run before: opening the file again resets the
  // framing, not the decoded values.
  EXPECT_EQ(next.Lines(), (std::vector<std::string>{"6,9", "7,9"}));
}

// ---------------------------------------------------------------------------------------------
// Captured frames and the AP/Sta line

ByteVec Rec(uint8_t type, const ByteVec& payload) {
  // One framed record without a file header, ready to be joined with others by Concat.
  return QuastrelLog().record(type, payload).bytes();
}

// The rate is in units of 100 kbit/s, so 20 is 2 Mb. The channel is the one in the capture header;
// a beacon that names its own channel overrides it, which is why the default of 1 does not show in
// the lab beacon lines.
Capture Cap(int8_t rssi, uint8_t rate = 20, bool good = true, uint8_t channel = 1) {
  Capture c;
  c.rssi = rssi;
  c.rate = rate;
  c.good = good;
  c.channel = channel;
  return c;
}

ByteVec LabBeacon(int channel = 6, bool privacy = false) {
  dot11::ApBody body;
  body.ssid = "lab";
  body.channel = channel;
  if (privacy) body.capability |= dot11::kCapabilityPrivacy;
  return dot11::BeaconFrame(kLab, 1, body);
}

// A beacon whose elements follow the fixed fields exactly as given.
ByteVec BeaconWithElements(const ByteVec& elements) {
  dot11::ApBody body;
  // With no rates, the empty SSID element is the last thing in the frame. The cut of two bytes
  // below depends on that: it would remove part of another element if one followed.
  body.rates.clear();
  ByteVec frame = dot11::BeaconFrame(kLab, 1, body);
  frame.resize(frame.size() - 2);  // drop the empty SSID element
  frame.insert(frame.end(), elements.begin(), elements.end());
  return frame;
}

// Joins records into one log, or elements into one frame body, with nothing in between.
ByteVec Concat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// With kind 0 the last record was silent, so the line is one from an earlier record, or empty when
// there was none.
struct LineCase {
  const char* name;
  ByteVec log;
  int32_t kind;      // kind of the last record
  std::string line;  // the line it gave, or the line of the last record that gave one
};

// Every AP/Sta field but the multipath series.
namespace ap_sta = vantor::ap_sta;
// Other tests use positions in this list to index a split line: 0 is the channel, 1 the address, 2
// the SSID, 7 and 8 the frame type and subtype. The multipath series would add 22 columns.
const std::vector<int> kApFields = {ap_sta::kChannel, ap_sta::kAddress,   ap_sta::kSsid,
                                    ap_sta::kRssi,    ap_sta::kWep,       ap_sta::kDataRate,
                                    ap_sta::kGood,    ap_sta::kFrameType, ap_sta::kFrameSubtype};

// Most cases start with the good beacon to give the reader values to keep. The type and subtype
// columns follow records of type 6 only: after an ACK in a type 6 record, a beacon in a type 9
// record fills in its own channel and address but still reads "Control,ACK". A probe request
// changes only those two columns, so its RSSI of -40 does not appear.
std::vector<LineCase> ApLineCases() {
  const std::string lab = "0040963A1107";
  const std::string beaconLine =
      "6," + lab + "," + Pad64("lab") + ",-60,No WEP,2   Mb,1,Management,Beacon";
  ByteVec beacon = Rec(6, logbuild::CapturePayload(Cap(-60), LabBeacon()));
  // Element 3, one byte long: the channel. The beacon itself announces 6, so an 11 in the line
  // proves that this element was read.
  ByteVec ds11 = {3, 1, 11};
  ByteVec ssidLab = {0, 3, 'l', 'a', 'b'};
  // Element 1 lists supported rates. It must not affect the rate column, which comes from the
  // capture.
  ByteVec rates = {1, 2, 0x82, 0x84};
  // Twelve MAC bytes end two bytes into the second address, so only 00 40 of the sender is left
  // and the address reads 004000000000.
  ByteVec shortFrame = LabBeacon();
  shortFrame.resize(12);  // captured frame: rate, 3 receiver bytes, 12 MAC bytes = 16 bytes
  Capture announcesMore = Cap(-70);
  // More than the record holds: the length word must not make the reader take bytes that are not
  // there.
  announcesMore.announcedLength = 300;
  // A whole data frame whose length word takes in only the first two bytes of its second
  // address: the rest of the record is there but must read as zero.
  Capture announcesLess = Cap(-50, 110, true, 11);
  // The 16 bytes are the rate, three receiver bytes and 12 MAC bytes, which leaves 00 0D of the
  // station's address.
  announcesLess.announcedLength = 16;
  ByteVec reservedType = dot11::AckFrame(kStation);
  // Bits 2 and 3 of the first frame byte are the type, so 0x0C is type 3 with subtype 0.
  reservedType[0] = 0x0C;  // frame type 3
  return {
      {"good beacon", beacon, 1, beaconLine},
      {"privacy bit gives WEP", Rec(6, logbuild::CapturePayload(Cap(-60), LabBeacon(6, true))), 1,
       "6," + lab + "," + Pad64("lab") + ",-60,WEP,2   Mb,1,Management,Beacon"},
      {"probe request after a beacon shows the beacon's values",
       Concat({beacon, Rec(6, logbuild::CapturePayload(
                                  Cap(-40, 10), dot11::ProbeRequestFrame(kStation, 7, "x")))}),
       1, "6," + lab + "," + Pad64("lab") + ",-60,No WEP,2   Mb,1,Management,Probe Request"},
      {"ACK gives no line; a later type-9 beacon shows Control ACK",
       Concat({beacon, Rec(6, logbuild::CapturePayload(Cap(-40), dot11::AckFrame(kStation))),
               Rec(9, logbuild::CapturePayload(Cap(-61), LabBeacon(1)))}),
       1, "1," + lab + "," + Pad64("lab") + ",-61,No WEP,2   Mb,1,Control,ACK"},
      {"an ACK is kind 0",
       Concat({beacon, Rec(6, logbuild::CapturePayload(Cap(-40), dot11::AckFrame(kStation)))}), 0,
       beaconLine},
      {"data frame: channel from the header, empty SSID, never WEP",
       Concat({Rec(6, logbuild::CapturePayload(Cap(-60), LabBeacon(6, true))),
               Rec(6, logbuild::CapturePayload(
                          Cap(-50, 110, true, 11),
                          dot11::DataFrame(kLab, kStation, false, 3, ByteVec(30, 0x11))))}),
       1, "11,000D885EC211," + Pad64("") + ",-50,No WEP,11  Mb,1,Data,Data"},
      {"data frame cut by its length word after a whole one: bytes past the cut zero",
       Concat({Rec(6, logbuild::CapturePayload(
                          Cap(-50, 110, true, 11),
                          dot11::DataFrame(kLab, kStation, false, 3, ByteVec(30, 0x11)))),
               Rec(6, logbuild::CapturePayload(
                          announcesLess,
                          dot11::DataFrame(kLab, kStation, false, 4, ByteVec(30, 0x11))))}),
       1, "11,000D00000000," + Pad64("") + ",-50,No WEP,11  Mb,1,Data,Data"},
      {"SSID, rates and DS elements",
       Concat({beacon, Rec(9, logbuild::CapturePayload(
                                  Cap(-60), BeaconWithElements(Concat({ssidLab, rates, ds11}))))}),
       1, "11," + lab + "," + Pad64("lab") + ",-60,No WEP,2   Mb,1,Management,Beacon"},
      {"element 7 stops the walk before the DS element",
       Concat({beacon, Rec(9, logbuild::CapturePayload(
                                  Cap(-60), BeaconWithElements(Concat(
                                                {ssidLab, rates, {7, 3, 'U', 'S', ' '}, ds11}))))}),
       1, "6," + lab + "," + Pad64("lab") + ",-60,No WEP,2   Mb,1,Management,Beacon"},
      {"SSID element of 70 bytes: 32 characters written",
       Rec(6, logbuild::CapturePayload(
                  Cap(-60), BeaconWithElements(Concat({{0, 70}, ByteVec(70, 'S'), ds11})))),
       1,
       "11," + lab + "," + Pad64(std::string(32, 'S')) + ",-60,No WEP,2   Mb,1,Management,Beacon"},
      {"element running past the frame is not applied",
       Concat({beacon, Rec(9, logbuild::CapturePayload(
                                  Cap(-60), BeaconWithElements(Concat({ssidLab, {3, 5, 11}}))))}),
       1, "6," + lab + "," + Pad64("lab") + ",-60,No WEP,2   Mb,1,Management,Beacon"},
      {"frame under 40 bytes: empty SSID, channel kept, missing bytes zero",
       Concat({beacon, Rec(9, logbuild::CapturePayload(announcesMore, shortFrame))}), 1,
       "6,004000000000," + Pad64("") + ",-70,No WEP,2   Mb,1,Management,Beacon"},
      {"reserved frame type",
       Concat({beacon, Rec(6, logbuild::CapturePayload(Cap(-40), reservedType)),
               Rec(9, logbuild::CapturePayload(Cap(-60), LabBeacon()))}),
       1, "6," + lab + "," + Pad64("lab") + ",-60,No WEP,2   Mb,1,Reserved,Reserved"},
      {"bad beacon gives no line",
       Rec(6, logbuild::CapturePayload(Cap(-60, 20, false), LabBeacon())), 0, ""},
  };
}

TEST(QuastrelApSta, LinesOfCapturedFrames) {
  for (const LineCase& c : ApLineCases()) {
    SCOPED_TRACE(c.name);
    RunLog run = DriveAllBlocks(NewQuastrel, c.log, {{kAp, kApFields}});
    ASSERT_FALSE(run.steps.empty());
    EXPECT_EQ(run.steps.back().kind, c.kind);
    std::vector<std::string> lines = run.Lines();
    // Compares the last line of the run, which need not come from the last record.
    EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.line);
  }
}

TEST(QuastrelApSta, StaleBytesOfALongerRecordNeverShow) {
  // A full beacon, then a capture record cut inside the MAC header: the missing frame bytes and
  // capture fields read as zero, not as what the first record left behind.
  ByteVec full = logbuild::CapturePayload(Cap(-60, 110), LabBeacon(6, true));
  // Keeps the 93 bytes in front of the captured bytes, then the rate, three receiver bytes and 12
  // MAC bytes. RSSI and rate survive, while the address is cut after its second byte and the
  // privacy bit is gone.
  ByteVec cut(full.begin(), full.begin() + 93 + 16);
  cut[91] = 200;  // announces more than the record holds
  RunLog run = DriveAllBlocks(NewQuastrel, Concat({Rec(9, full), Rec(9, cut)}), {{kAp, kApFields}});
  ASSERT_EQ(run.Lines().size(), 2u);
  // Channel 6 is kept from the first beacon because the frame is too short to name one. Neither
  // record is of type 6, so the frame type and subtype are still at their initial 0 and 0, named
  // "Management" and "Association Request".
  EXPECT_EQ(run.Lines()[1],
            "6,004000000000," + Pad64("") + ",-60,No WEP,11  Mb,1,Management,Association Request");
}

// Every text is six characters wide, and an unknown code gives six spaces, so the column keeps its
// width.
TEST(QuastrelApSta, RateTexts) {
  const struct {
    uint8_t code;
    const char* text;
  } cases[] = {{10, "1   Mb"}, {20, "2   Mb"}, {55, "5.5 Mb"}, {110, "11  Mb"},
               {11, "      "}, {0, "      "},  {255, "      "}};
  ByteVec log;
  for (const auto& c : cases) {
    ByteVec r = Rec(6, logbuild::CapturePayload(Cap(-60, c.code), LabBeacon()));
    log.insert(log.end(), r.begin(), r.end());
  }
  RunLog run = DriveAllBlocks(NewQuastrel, log, {{kAp, {ap_sta::kDataRate}}});
  // An unknown rate does not silence the record: each of the seven beacons gives its line.
  ASSERT_EQ(run.Lines().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(run.Lines()[i], cases[i].text);
}

// A value is written as value * 100 / 2048 with one decimal: 1024 gives 50.0, 2047 gives 99.95 and
// rounds to 100.0, and 65535 gives 3200.0, so it is read as unsigned.
TEST(QuastrelApSta, MultipathScaledAndCutAt22) {
  Capture c = Cap(-60);
  const uint16_t values[] = {0, 1, 1024, 2048, 2047, 65535, 21, 3};
  std::copy(std::begin(values), std::end(values), c.multipath.begin());
  // Index 21 is the last value written; the one after it is set to show that it is left out.
  c.multipath[21] = 2048;
  c.multipath[22] = 4096;  // beyond the written series
  RunLog run = DriveAllBlocks(NewQuastrel, Rec(6, logbuild::CapturePayload(c, LabBeacon())),
                              {{kAp, {ap_sta::kMultipath}}});
  ASSERT_EQ(run.Lines().size(), 1u);
  std::vector<std::string> f = SplitFields(run.Lines()[0]);
  ASSERT_EQ(f.size(), 22u);
  EXPECT_EQ(
      std::vector<std::string>(f.begin(), f.begin() + 8),
      (std::vector<std::string>{"0.0", "0.0", "50.0", "100.0", "100.0", "3200.0", "1.0", "0.1"}));
  EXPECT_EQ(f[20], "0.0");
  EXPECT_EQ(f[21], "100.0");
}

// ---------------------------------------------------------------------------------------------
// Spectra, clock, GPS and the walk over the selection

TEST(QuastrelLines, SeriesTitlesRepeatOncePerValue) {
  // The log is empty: the titles come from the selection alone and need no record.
  RunLog run = DriveAllBlocks(NewQuastrel, {}, {{kFull}, {kChannel}, {kAp}, {kRtc}, {kGps}});
  std::vector<std::string> titles = SplitFields(run.titles);
  auto count = [&](const char* name) { return std::count(titles.begin(), titles.end(), name); };
  EXPECT_EQ(count("RSSI"), 273 + 1);  // the spectrum series and the AP/Sta field
  EXPECT_EQ(count("Individual RSSI"), 64);
  EXPECT_EQ(count("Multipath Data"), 22);
  // 273 levels, 2 + 64 for the channel spectrum, 9 + 22 for AP/Sta, 7 for the clock and 23 for GPS
  // make 400 titles.
  EXPECT_EQ(titles.size(), 273u + 66u + 31u + 7u + 23u);
  EXPECT_EQ(titles.front(), "RSSI");
  EXPECT_EQ(titles.back(), "Status");
}

// Levels are signed counts of 1/256: -19328 gives -75.50 and 64 gives 0.25. The top value 32767
// rounds up to 128.00, and -1 rounds to 0.00 without a minus sign.
TEST(QuastrelLines, FullSpectrumLevels) {
  std::array<int16_t, 273> levels{};
  const int16_t head[] = {-19328, 0, 32767, -1, -128, 1, -32768, 64};
  std::copy(std::begin(head), std::end(head), levels.begin());
  // Marks the last of the 273 levels, so a series cut short or shifted would be noticed.
  levels[272] = 256;
  ByteVec log = Rec(14, logbuild::FullSpectrumPayload(levels));
  RunLog run = DriveAllBlocks(NewQuastrel, log, {{kFull}});
  ASSERT_EQ(run.Lines().size(), 1u);
  std::vector<std::string> f = SplitFields(run.Lines()[0]);
  ASSERT_EQ(f.size(), 273u);
  EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 8),
            (std::vector<std::string>{"-75.50", "0.00", "128.00", "0.00", "-0.50", "0.00",
                                      "-128.00", "0.25"}));
  EXPECT_EQ(f[272], "1.00");
  // The same record gives no line while its type is not selected.
  RunLog other = DriveAllBlocks(NewQuastrel, log, {{kChannel}});
  // The frame is read and its values are kept, but a line is only due when the type that the
  // record belongs to is selected.
  EXPECT_EQ(other.steps.at(0).kind, 0);
}

TEST(QuastrelLines, ChannelSpectrumAndClock) {
  std::array<int16_t, 64> levels{};
  levels[0] = -19328;
  levels[63] = 128;
  ByteVec cs = logbuild::ChannelSpectrumPayload(11, 0, levels);
  // The second payload byte is the RSSI, signed: 0xB8 is -72.
  cs[1] = 0xB8;
  // The year counts from 2000, so 4 is written as 2004.
  logbuild::Clock clock{
      .month = 3, .day = 7, .year = 4, .hour = 9, .minute = 5, .second = 0, .marker = 1};
  ByteVec log = Concat({Rec(160, logbuild::ClockPayload(clock)), Rec(5, cs)});
  RunLog run = DriveAllBlocks(NewQuastrel, log, {{kRtc}, {kChannel}});
  // The clock is selected, yet its record only updates values; they appear on the next spectrum
  // line, in front because the clock was picked first.
  EXPECT_EQ(run.steps.at(0).kind, 0);
  ASSERT_EQ(run.Lines().size(), 1u);
  std::vector<std::string> f = SplitFields(run.Lines()[0]);
  ASSERT_EQ(f.size(), 7u + 2u + 64u);
  EXPECT_EQ(
      std::vector<std::string>(f.begin(), f.begin() + 10),
      (std::vector<std::string>{"3", "7", "2004", "9", "5", "0", "1", "11", "-72", "-75.50"}));
  EXPECT_EQ(f.back(), "0.50");
}

TEST(QuastrelLines, GpsFirstThenApStaAndNoLineFromGpsAlone) {
  logbuild::GpsFix fix;
  // In thousandths of an arc second, 3600000 to a degree; the sign gives the hemisphere letter.
  fix.latitude = 146549880;    // 40.7083 N
  fix.longitude = -266445000;  // 74.0125 W
  logbuild::GpsMessage gps = logbuild::BuildGpsMessage(fix);
  ByteVec log = Concat({Rec(7, ByteVec(gps.begin(), gps.end())),
                        Rec(6, logbuild::CapturePayload(Cap(-60), LabBeacon()))});
  RunLog run = DriveAllBlocks(NewQuastrel, log, {{kGps}, {kAp}});
  // Even when selected, a GPS record only updates the position for the lines that follow.
  EXPECT_EQ(run.steps.at(0).kind, 0);
  ASSERT_EQ(run.Lines().size(), 1u);
  std::vector<std::string> f = SplitFields(run.Lines()[0]);
  ASSERT_EQ(f.size(), 23u + 31u);
  EXPECT_EQ(f[0], "40.7083");
  EXPECT_EQ(f[5], "N");
  EXPECT_EQ(f[11], "W");
  // The first AP/Sta field, right behind the 23 GPS columns.
  EXPECT_EQ(f[23], "6");
  EXPECT_EQ(f[24], "0040963A1107");
  EXPECT_EQ(f.back(), "Beacon");
}

// The bad frame gives no line, so three records give two lines. Its channel, RSSI, rate and good
// flag are still stored and replace the beacon's, as the spectrum line after it shows. The
// trailing 0 on the first line is the spectrum channel before any spectrum was read.
TEST(QuastrelLines, SpectrumLineRepeatsTheLastFrameEvenWhenBad) {
  std::array<int16_t, 64> levels{};
  ByteVec log = Concat({Rec(6, logbuild::CapturePayload(Cap(-60), LabBeacon())),
                        Rec(6, logbuild::CapturePayload(Cap(-75, 55, false), LabBeacon(3))),
                        Rec(5, logbuild::ChannelSpectrumPayload(11, -80, levels))});
  RunLog run =
      DriveAllBlocks(NewQuastrel, log,
                     {{kAp, {ap_sta::kChannel, ap_sta::kRssi, ap_sta::kDataRate, ap_sta::kGood}},
                      {kChannel, {vantor::channel_spectrum::kChannel}}});
  EXPECT_EQ(run.Lines(), (std::vector<std::string>{"6,-60,2   Mb,1,0", "3,-75,5.5 Mb,0,11"}));
}

// ---------------------------------------------------------------------------------------------
// One decode per record: what it set, and what a listener hears beside its line

// What a listener heard from the records of one run, kept past the calls.
struct Heard final : public Observer {
  // Holds plain copies, the number of levels and the first of them, instead of the levels
  // themselves.
  struct SweepSeen {
    int channel;
    size_t count;
    double first;
  };
  std::vector<SweepSeen> sweeps;
  std::vector<CapturedFrame> frames;  // bytes not kept
  std::vector<ApSighting> sightings;
  // Entry i belongs to sightings[i]; the text is copied here before the field in the stored
  // sighting is emptied.
  std::vector<std::string> ssids;  // of the sightings
  void Sweep(const SpectrumSweep& s) override {
    sweeps.push_back({s.channel, s.levels.size(), s.levels.empty() ? 0.0 : s.levels[0]});
  }
  void Frame(const CapturedFrame& f) override {
    frames.push_back(f);
    frames.back().bytes = {};
  }
  void Sighting(const ApSighting& s) override {
    sightings.push_back(s);
    ssids.emplace_back(s.ssid);
    sightings.back().ssid = {};
  }
};

// Runs each record through two readers that differ in framing and must decode the payload alike.
// For each it compares the mask of what was set, the number of calls to the observer and the line.
TEST(VantorRecords, EachRecordSetsItsTypesAndTheLineAgreesWithWhatIsHeard) {
  using R = vantor::Reader11b;
  // Every captured frame sets these two bits, good or bad; only a good beacon adds kSetBeacon.
  const uint32_t frame = R::TypeBit(kAp) | R::kSetFrame;
  std::array<int16_t, 64> channelLevels{};
  // Levels are in 1/256, so this is -90 and still fits in 16 bits.
  channelLevels[0] = -90 * 256;
  std::array<int16_t, 273> fullLevels{};
  fullLevels[0] = -85 * 256;
  dot11::ApBody corp;
  corp.ssid = "corp";
  // Differs from the capture channel of 3, so a sighting on 11 must have taken the channel from
  // the beacon.
  corp.channel = 11;
  corp.capability |= dot11::kCapabilityPrivacy;
  const ByteVec corpBeacon = dot11::BeaconFrame(kStation, 4, corp);
  const logbuild::GpsMessage gps = logbuild::BuildGpsMessage(logbuild::GpsFix{});
  struct Case {
    const char* name;
    uint8_t type;
    ByteVec payload;
    uint32_t set;
    size_t sweeps, frames, sightings;
  } cases[] = {
      {"channel spectrum", 5, logbuild::ChannelSpectrumPayload(9, -70, channelLevels),
       R::TypeBit(kChannel), 1, 0, 0},
      {"full spectrum", 14, logbuild::FullSpectrumPayload(fullLevels), R::TypeBit(kFull), 1, 0, 0},
      {"clock", 160, logbuild::ClockPayload({}), R::TypeBit(kRtc), 0, 0, 0},
      {"GPS", 7, ByteVec(gps.begin(), gps.end()), R::TypeBit(kGps), 0, 0, 0},
      {"text", 1, ByteVec(8, 'v'), 0, 0, 0, 0},
      {"good beacon", 6, logbuild::CapturePayload(Cap(-55, 110, true, 3), corpBeacon),
       frame | R::kSetBeacon, 0, 1, 1},
      {"type-9 beacon", 9, logbuild::CapturePayload(Cap(-55, 110, true, 3), corpBeacon),
       frame | R::kSetBeacon, 0, 1, 1},
      {"bad beacon", 6, logbuild::CapturePayload(Cap(-55, 110, false, 3), corpBeacon), frame, 0, 1,
       0},
      {"probe request", 6,
       logbuild::CapturePayload(Cap(-40, 10), dot11::ProbeRequestFrame(kStation, 7, "x")), frame, 0,
       1, 0},
      {"data frame", 6,
       logbuild::CapturePayload(Cap(-50, 55, true, 4),
                                dot11::DataFrame(kLab, kStation, false, 3, ByteVec(30, 0))),
       frame, 0, 1, 0},
      {"ACK", 6, logbuild::CapturePayload(Cap(-40), dot11::AckFrame(kStation)), frame, 0, 1, 0},
  };
  const struct {
    const char* framing;
    ReaderFactory make;
    bool lengthFramed;
  } readers[] = {{"byte-stuffed", NewQuastrel, false}, {"length-framed", NewVT3, true}};
  for (const auto& [framing, make, lengthFramed] : readers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(framing) + ": " + c.name);
      // A good beacon first, so that the records that keep the AP/Sta values have some.
      const ByteVec warm = logbuild::CapturePayload(Cap(-60), LabBeacon());
      const ByteVec log = lengthFramed
                              ? VT3Log().record(6, warm).record(c.type, c.payload).bytes()
                              : QuastrelLog().record(6, warm).record(c.type, c.payload).bytes();
      TempDir dir;
      auto reader = make(dir.Write("log.bin", log));
      // Nine AP/Sta columns and the spectrum channel behind them, ten in all.
      const Selection chosen =
          Choose(*reader, {{kAp, kApFields}, {kChannel, {vantor::channel_spectrum::kChannel}}});
      Heard heard;
      reader->SetObserver(&heard);
      ASSERT_TRUE(reader->Open());
      ASSERT_GT(reader->ReadRecord(), 0);
      reader->ParseRecord();
      // Drops what the warm-up beacon caused. The object is emptied in place because the reader
      // holds a pointer to it.
      heard = {};
      ASSERT_GT(reader->ReadRecord(), 0);
      const int32_t kind = reader->ParseRecord();
      EXPECT_EQ(reader->Set(), c.set);
      ASSERT_EQ(heard.sweeps.size(), c.sweeps);
      ASSERT_EQ(heard.frames.size(), c.frames);
      ASSERT_EQ(heard.sightings.size(), c.sightings);
      // Asks for the line even when the record gives none, so the column count is checked for
      // silent records too.
      std::string text = reader->LinesFor(chosen);
      text.pop_back();
      const std::vector<std::string> line = SplitFields(text);
      ASSERT_EQ(line.size(), kApFields.size() + 1);
      if (c.sweeps > 0) {
        const bool channel = c.type == 5;
        // A full spectrum belongs to no single channel and is reported with channel 0.
        EXPECT_EQ(heard.sweeps[0].channel, channel ? 9 : 0);
        EXPECT_EQ(heard.sweeps[0].count, channel ? 64u : 273u);
        EXPECT_EQ(heard.sweeps[0].first, channel ? -90.0 : -85.0);
        if (channel) {
          EXPECT_EQ(line.back(), "9");
        }
      }
      if (c.frames > 0) {
        const CapturedFrame& f = heard.frames[0];
        // The frame is reported with the channel of the capture header, 3 for the corp beacon,
        // while its sighting has 11.
        EXPECT_EQ(f.channel, reader->Capture().channel);
        EXPECT_EQ(f.rssi, reader->Capture().rssi);
        EXPECT_EQ(f.rate, reader->Capture().rate);
        // Byte 90 of the payload is the good flag, and any value but 0 means good.
        EXPECT_EQ(f.good, c.payload[90] != 0);
      }
      if (c.sightings > 0) {
        // The sighting and the line are the same decoded frame.
        ASSERT_EQ(kind, kDataLine);
        const ApSighting& s = heard.sightings[0];
        EXPECT_EQ(s.bssid.Text(0), "000D885EC211");
        EXPECT_EQ(line[1], s.bssid.Text(0));
        EXPECT_EQ(heard.ssids[0], "corp");
        // The observer gets the SSID as it is; only the line pads it to 64 characters.
        EXPECT_EQ(line[2], Pad64(heard.ssids[0]));
        EXPECT_EQ(s.channel, 11);
        EXPECT_EQ(line[0], std::to_string(s.channel));
        EXPECT_EQ(line[3], std::to_string(s.rssi));
        EXPECT_EQ(s.privacy, Privacy::kEncrypted);
        EXPECT_EQ(line[4], "WEP");
        EXPECT_EQ(s.kind, BssKind::kInfrastructure);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Whole logs

std::vector<uint8_t> SurveyLog(uint64_t seed, int seconds) {
  // The log depends only on its arguments, so a failing test can be repeated with the same bytes.
  logbuild::VantorSurvey survey(seed, false);
  QuastrelLog log;
  log.header("QUASTREL");
  std::vector<logbuild::SurveyRecord> records;
  for (int s = 0; s < seconds; ++s) survey.NextSecond(records);
  for (const auto& r : records) log.record(r.type, r.payload);
  return log.bytes();
}

// The lines of a shortened log must be the first lines of the whole one: a cut may drop lines at
// the end but never change or add one.
TEST(QuastrelLogs, CutAtAnyByteKeepsTheLinesBeforeTheCut) {
  ByteVec log = SurveyLog(5, 2);
  const std::vector<Pick> picks = {{kAp, {0, 1, 2, 7, 8, 9}}, {kRtc}, {kChannel, {0, 1}}};
  RunLog full = DriveAllBlocks(NewQuastrel, log, picks);
  std::vector<std::string> fullLines = full.Lines();
  // Guards against a log with so few lines that the comparison would prove little.
  ASSERT_GT(fullLines.size(), 10u);
  TempDir dir;
  std::string path = dir.Write("cut.log", log);
  // Cutting from the end down keeps it to one truncation per length.
  for (size_t k = log.size(); k-- > 0;) {
    std::filesystem::resize_file(path, k);
    // A new reader for each length, because one used before would bring its old values into the
    // first lines.
    quastrel::Quastrel reader(path);
    const Selection chosen = Choose(reader, picks);
    std::vector<std::string> lines = Drive(reader, chosen).Lines();
    ASSERT_LE(lines.size(), fullLines.size()) << "cut at " << k;
    ASSERT_TRUE(std::equal(lines.begin(), lines.end(), fullLines.begin())) << "cut at " << k;
  }
}

// No expected lines are given: DriveAllBlocks itself checks that the block sizes agree on counts
// and lines, whatever the damage makes of the log.
TEST(QuastrelLogs, FlippedBytesConvertAlikeAtEveryBlockSize) {
  ByteVec log = SurveyLog(9, 2);
  // A fixed seed, so the variant number in a failure message is enough to find the same damage
  // again.
  std::mt19937 random(42);
  for (int variant = 0; variant < 60; ++variant) {
    ByteVec damaged = log;
    // One to six bytes are overwritten in each variant.
    int flips = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < flips; ++i) {
      // Favour the framing bytes: most damage that matters hits 0x11 pairs.
      uint8_t value = random() % 2 ? 0x11 : static_cast<uint8_t>(random());
      damaged[random() % damaged.size()] = value;
    }
    SCOPED_TRACE(variant);
    DriveAllBlocks(NewQuastrel, damaged, {{kFull}, {kChannel}, {kAp}, {kRtc}, {kGps}});
  }
}

TEST(QuastrelLogs, IdentifiedByEachHeader) {
  const struct {
    const char* header;
    // "VTP" begins with "VT", so the longer header has to win or a Plus log would get the plain
    // label.
    const char* label;
  } cases[] = {{"QUASTREL", "QTX Vantor"}, {"VTP", "QTX Vantor Plus"}, {"VT", "QTX Vantor"}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    std::string path = dir.Write("id.log", QuastrelLog().header(c.header).record(4, {1}).bytes());
    auto found = IdentifyLog(path);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->label, c.label);
    // The label alone would not show which reader was chosen; all three headers must lead to the
    // byte-stuffed one.
    EXPECT_NE(dynamic_cast<quastrel::Quastrel*>(found->product.get()), nullptr);
  }
}

TEST(QuastrelLogs, ExampleLogConverts) {
  std::string path = std::string(testing::SourceFolder()) + "/examples/survey.log";
  auto found = IdentifyLog(path);
  ASSERT_TRUE(found.has_value()) << path;
  // Drive needs the 802.11b interface, which IdentifyLog returns only as a general product.
  auto* reader = dynamic_cast<vantor::Reader11b*>(found->product.get());
  ASSERT_NE(reader, nullptr);
  const Selection chosen = Choose(*reader, {{kGps}, {kAp}});
  RunLog run = Drive(*reader, chosen);
  // Every byte of the file is counted by some read, including any between records.
  EXPECT_EQ(run.consumed, reader->InputSize());
  EXPECT_GT(run.Lines().size(), 50u);
}

// ---------------------------------------------------------------------------------------------
// Frames built by an independent 802.11 implementation

// The interpreter with scapy, if any: Debian's package installs for the system interpreter,
// which need not be the first python3 on the path.
std::string PythonWithScapy() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    // Only the exit status matters; the output is thrown away so that a missing module does not
    // clutter the test log.
    std::string probe = std::string(python) + " -c 'import scapy.layers.dot11' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

// Takes two digits at a time and ignores an odd one at the end; std::stoi throws when a pair does
// not start with a hex digit.
ByteVec FromHex(const std::string& hex) {
  ByteVec out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Brings an address with colons into the form the lines use: 00:0d:88:5e:c2:11 becomes
// 000D885EC211.
std::string MacText(std::string colons) {
  colons.erase(std::remove(colons.begin(), colons.end(), ':'), colons.end());
  std::transform(colons.begin(), colons.end(), colons.begin(), ::toupper);
  return colons;
}

TEST(QuastrelScapy, FramesFromAnIndependentStackDecode) {
  std::string python = PythonWithScapy();
  // An empty path means that no interpreter could import scapy; the test is then skipped, not
  // failed.
  if (python.empty()) GTEST_SKIP() << "python3 with scapy is not installed";
  std::string script = std::string(testing::SourceFolder()) + "/tests/quastrel/scapy_frames.py";
  std::FILE* pipe = ::popen((python + " " + script).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // The status is known only once the pipe is closed, and the rows are worth reading only if the
  // script succeeded.
  ASSERT_EQ(::pclose(pipe), 0) << output;

  struct Expected {
    int type, subtype;
    std::string mac, ssid, channel, privacy;
  };
  std::vector<Expected> expected;
  QuastrelLog log;
  std::istringstream lines(output);
  std::string row;
  uint8_t captureChannel = 3;
  while (std::getline(lines, row)) {
    std::vector<std::string> f = SplitFields(row, '\t');
    // A row holds the frame in hex, type, subtype, address, SSID in hex, channel and privacy, with
    // "-" for an address or SSID that is absent.
    ASSERT_EQ(f.size(), 7u) << row;
    // Record type 6, so the type and subtype columns follow every frame.
    log.record(6, logbuild::CapturePayload(Cap(-55, 110, true, captureChannel), FromHex(f[0])));
    ByteVec ssid = f[4] == "-" ? ByteVec{} : FromHex(f[4]);
    expected.push_back({std::stoi(f[1]), std::stoi(f[2]), f[3] == "-" ? "" : MacText(f[3]),
                        std::string(ssid.begin(), ssid.end()), f[5], f[6]});
  }
  // A script that printed nothing would otherwise pass without checking a single frame.
  ASSERT_GE(expected.size(), 6u);

  RunLog run = DriveAllBlocks(NewQuastrel, log.bytes(), {{kAp, kApFields}});
  ASSERT_EQ(run.steps.size(), expected.size());
  std::string lastDecoded;  // channel..RSSI of the last beacon or data frame
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    const Step& s = run.steps[i];
    SCOPED_TRACE(i);
    if (e.type == 1) {  // control frames give no line
      EXPECT_EQ(s.kind, 0);
      continue;
    }
    ASSERT_EQ(s.kind, 1);
    std::vector<std::string> f = SplitFields(s.line);
    ASSERT_EQ(f.size(), kApFields.size());
    EXPECT_EQ(f[7], vantor::frameTypeNames[static_cast<size_t>(e.type)]);
    // The table has 16 subtypes for each type: a beacon is 0 * 16 + 8 = 8, a plain data frame 2 *
    // 16 + 0 = 32.
    EXPECT_EQ(f[8], vantor::frameSubtypeNames[static_cast<size_t>(e.type * 16 + e.subtype)]);
    // Type 0 with subtype 8 is a beacon, the one management frame here whose contents are checked
    // field by field.
    if (e.type == 0 && e.subtype == 8) {
      EXPECT_EQ(f[0], e.channel);
      EXPECT_EQ(f[1], e.mac);
      EXPECT_EQ(f[2], Pad64(e.ssid));
      EXPECT_EQ(f[4], e.privacy == "1" ? "WEP" : "No WEP");
    } else if (e.type == 2) {
      // A data frame names no channel, so the line shows the one from the capture header.
      EXPECT_EQ(f[0], std::to_string(captureChannel));
      EXPECT_EQ(f[1], e.mac);
      EXPECT_EQ(f[2], Pad64(""));
    } else {
      // Other management frames only rename the type; the rest is the last decoded frame's.
      EXPECT_EQ(s.line.substr(0, s.line.find(",Management")), lastDecoded);
    }
    // Cuts off the type columns. In a data line ",Management" is not found and the whole line is
    // taken, so the next statement cuts at ",Data" instead.
    lastDecoded = s.line.substr(0, s.line.find(",Management"));
    if (e.type == 2) lastDecoded = s.line.substr(0, s.line.find(",Data"));
    // Holds for every line, since all frames are captured with rate 110 and the good flag set, and
    // carried values come from such frames too.
    EXPECT_EQ(f[5], "11  Mb");
    EXPECT_EQ(f[6], "1");
  }
}

}  // namespace
}  // namespace orvane::testing
