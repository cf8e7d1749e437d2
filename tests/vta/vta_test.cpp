/*
 * Checks the VTA log reader from framing up to finished output files. Logs are built in memory,
 * written to a temporary folder and opened with a pick of types and fields. ReadRecord then finds
 * a record, ParseRecord says whether it only changed state or triggers a line, and LineDue and
 * LinesFor turn the held state into text. The fixture's Drive runs that loop and gathers the
 * outcome in a Pass, using the selection stored by the latest Open. Later tests listen through an
 * observer, run DataConvert and call the command-line programs.
 */
#include "readers/vta/vta_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/convert.h"
#include "logbuild/gps_message.h"
#include "logbuild/vta.h"
#include "readers/registry.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::ReadFile;
using orvane::testing::TempDir;
using vta::VTA;
namespace vl = logbuild::vta;
using Log = vl::Log;

// One byte at a time puts a refill between any two bytes of a sync, length or level; 7 lets
// refills fall at changing places in a record.
constexpr size_t kBlockSizes[] = {1, 7, InputFile::kDefaultBufferSize};

// What one pass over a log gave: the count of every ReadRecord, the kind of every record, and
// the text of every data line.
struct Pass {
  // Includes the result that stopped the loop, so it is one longer than types and kinds.
  std::vector<int32_t> counts;
  std::vector<int> types;
  std::vector<int32_t> kinds;
  std::string text;
  int64_t consumed = 0;
  bool operator==(const Pass&) const = default;
};

// Types to select, in Selected-list order, with the fields to check (empty: all of them; -1:
// none).
using Pick = std::vector<std::pair<int, std::vector<int>>>;

// Types are numbered in the order given, which is also the order of their columns. A pick of
// {type, {}} checks all fields, {type, {0, 3}} those two, and {type, {-1}} none: that list is not
// empty, so CheckFields is passed over, and the loop then drops the -1.
Selection Select(const VTA& r, const Pick& pick) {
  Selection s = Selection::Nothing(r.TypeCount());
  int position = 0;
  for (const auto& [type, fields] : pick) {
    s.Select(type, position++);
    if (fields.empty()) s.CheckFields(type, r.FieldCount(type));
    for (int f : fields) {
      if (f >= 0) s.Check(type, f);
    }
  }
  return s;
}

class VtaTest : public ::testing::Test {
 protected:
  // Each call writes the same file name and replaces selection_, so finish with one reader before
  // opening the next. The check on Open is an EXPECT because a fatal assertion cannot be used in a
  // function that returns a value.
  std::unique_ptr<VTA> Open(const vl::Bytes& bytes, const Pick& pick = {},
                            size_t block = InputFile::kDefaultBufferSize) {
    auto r = std::make_unique<VTA>(dir_.Write("log.vta", bytes));
    selection_ = Select(*r, pick);
    r->SetReadBufferSize(block);
    EXPECT_TRUE(r->Open());
    return r;
  }

  // Reads the whole log, writing every data line as a run would, with the selection of the
  // reader opened last.
  Pass Drive(VTA& r) const {
    Pass p;
    for (;;) {
      // Returns the bytes used, skipped ones included. ParseRecord has to follow before any line
      // is asked for, since LinesFor writes from the state that parsing leaves.
      int32_t n = r.ReadRecord();
      p.counts.push_back(n);
      if (n <= 0) break;
      p.consumed += n;
      p.types.push_back(r.RecordType());
      int32_t kind = r.ParseRecord();
      // As the run loop decides: a line the selection does not make due is no line.
      if (kind == kDataLine && !r.LineDue(selection_)) kind = kStateOnly;
      p.kinds.push_back(kind);
      if (kind == kDataLine) p.text += r.LinesFor(selection_);
    }
    return p;
  }

  Pass Run(const vl::Bytes& bytes, const Pick& pick = {},
           size_t block = InputFile::kDefaultBufferSize) {
    auto r = Open(bytes, pick, block);
    return Drive(*r);
  }

  TempDir dir_;
  Selection selection_;
};

vl::Bytes Text(std::string_view s) {
  return vl::Bytes(s.begin(), s.end());
}

// Levels in 1/16 units: value(i) for each of n points.
template <class F>
vl::Bytes Levels(int n, F value) {
  // A raw level is 16 times the level shown, so 160 reads as 10. The values must fit in 16 bits,
  // or the cast below changes them.
  std::vector<int16_t> raw;
  for (int i = 0; i < n; ++i) raw.push_back(static_cast<int16_t>(value(i)));
  return vl::LevelsPayload(raw);
}

vl::AccessPoint Ap(int16_t frequency, std::string ssid = "lab") {
  return vl::AccessPoint{.address = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16},
                         .rssi = -75,
                         .ssid = std::move(ssid),
                         .ssidLength = -1,
                         .frequency = frequency};
}

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

TEST(VtaIdentify, LabelAndTable) {
  TempDir dir;
  std::string path = dir.Write("a.vta", Log().header("VTA").record(1, Text("x")).bytes());
  auto found = IdentifyLog(path);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->label, "QTX Vantor A");
  EXPECT_EQ(found->product->TypeCount(), static_cast<int>(std::size(vta::kTypes)));
}

// Each case: the log, then what each ReadRecord call returns (count, and the record's type and
// payload length when the count is not 0).
struct FramingCase {
  const char* name;
  Log log;
  std::vector<std::tuple<int32_t, int, int32_t>> records;
};

// The 14 in the counts is the fixed part of a record: 3 sync bytes, 6 of stamp, 2 of marker
// length, 2 of body length and the type byte. The body length includes the type byte, so 4098
// announces a payload of 4097. Bytes of a refused record go to the count of the next good one: a
// refused marker length gives 3 + 6 + 2 = 11, then come 30 searched bytes and the 16 of the record
// itself, 57 in all.
std::vector<FramingCase> FramingCases() {
  // A record of type 1 with payload "ab" takes 16 bytes.
  vl::Bytes big(4096, 0x11);
  return {
      {"empty file", Log(), {{0, 0, 0}}},
      {"header only", Log().header("VTA"), {{0, 0, 0}}},
      {"header then a record", Log().header("VTA").record(1, Text("ab")), {{19, 1, 2}}},
      // The third byte breaks the run; the sync is the last three X.
      {"broken sync run", Log().raw({0x58, 0x58, 0x41}).record(1, Text("ab")), {{19, 1, 2}}},
      {"garbage before", Log().garbage(40).record(7, vl::Bytes(256, 0)), {{40 + 270, 7, 256}}},
      {"body length 1 dropped after its type byte",
       Log().frame(0, "", 1, 9, {}).record(1, Text("ab")),
       {{14 + 16, 1, 2}}},
      // The payload of the refused record is searched, not taken as a record.
      {"body length 0 dropped",
       Log().frame(0, "", 0, 9, {0x41, 0x42, 0x43}).record(1, Text("ab")),
       {{14 + 3 + 16, 1, 2}}},
      {"body of 4097 refused",
       Log().frame(0, "", 4098, 9, vl::Bytes(4097, 0)).record(1, Text("ab")),
       {{14 + 4097 + 16, 1, 2}}},
      {"body of 4096 taken",
       Log().record(9, big).record(1, Text("ab")),
       {{14 + 4096, 9, 4096}, {16, 1, 2}}},
      // Refused at its length: the marker bytes are then searched for a sync.
      {"marker of 4097 refused",
       Log().sync().raw({0x01, 0x10}).raw(vl::Bytes(30, 0x41)).record(1, Text("ab")),
       {{11 + 30 + 16, 1, 2}}},
      {"marker of 4096 taken",
       Log().record(1, Text("ab"), std::string(4096, 'm')),
       {{16 + 4096, 1, 2}}},
      {"record cut at the end",
       Log().record(1, Text("ab")).record(1, Text("cd")).cut(1),
       {{16, 1, 2}, {0, 0, 0}}},
      {"cut inside the stamp",
       Log().record(1, Text("ab")).raw({0x58, 0x58, 0x58, 1, 2}),
       {{16, 1, 2}, {0, 0, 0}}},
  };
}

TEST_F(VtaTest, FramingCountsEveryByteAtAnyBlockSize) {
  for (const FramingCase& c : FramingCases()) {
    for (size_t block : kBlockSizes) {
      SCOPED_TRACE(::testing::Message() << c.name << ", block " << block);
      auto r = Open(c.log.bytes(), {}, block);
      for (const auto& [count, type, length] : c.records) {
        ASSERT_EQ(r->ReadRecord(), count);
        if (count == 0) break;
        EXPECT_EQ(r->RecordType(), type);
        EXPECT_EQ(r->PayloadLength(), length);
        r->ParseRecord();
      }
      // Lists that end with a real record leave the end of the log unstated, so it is asked for
      // here.
      if (std::get<0>(c.records.back()) != 0) {
        EXPECT_EQ(r->ReadRecord(), 0);
      }
    }
  }
}

// Channel + the whole stamp: the line a channel spectrum triggers.
const Pick kStampPick = {{vta::kChannelSpectrumType, {0}}, {vta::kRtcType, {}}};

TEST_F(VtaTest, StampAndMarkerTexts) {
  Log log;
  // Month, day, minute and second are shown with two digits, the hour with as few as it needs, and
  // the year as 2000 plus the stored byte. The marker is set to the right of 64 columns: 59 blanks
  // and the 5 letters of Lobby. The leading 36 is the channel before any record tunes one.
  log.stamp({.day = 7, .month = 3, .year = 3, .hour = 9, .minute = 5, .second = 0});
  log.record(7, vl::Bytes(256, 0), "Lobby");
  // A later record without a marker keeps it; its own stamp replaces the old one.
  log.stamp({.day = 28, .month = 12, .year = 10, .hour = 17, .minute = 59, .second = 9});
  log.record(7, vl::Bytes(256, 0));
  EXPECT_EQ(Run(log.bytes(), kStampPick).text,
            "36,03,07,2003,9,05,00," + Blanks(59) + "Lobby\n" +  //
                "36,12,28,2010,17,59,09," + Blanks(59) + "Lobby\n");
}

TEST_F(VtaTest, StampAndMarkerTakenEvenWhenTheRecordBreaks) {
  Log log;
  log.record(7, vl::Bytes(256, 0), "Lobby");
  log.stamp({.day = 1, .month = 2, .year = 4, .hour = 0, .minute = 0, .second = 1});
  log.frame(4, "Dock", 0, 7, {});  // dropped after its type byte
  log.stamp({.day = 1, .month = 2, .year = 4, .hour = 0, .minute = 0, .second = 2});
  log.sync().raw({0xFF, 0xFF});  // stamp, then a marker length out of range
  log.stamp({.day = 9, .month = 8, .year = 7, .hour = 6, .minute = 5, .second = 4});
  log.record(1, Text("no line"));
  auto r = Open(log.bytes(), kStampPick);
  Pass p = Drive(*r);
  // The first spectrum and the final text record. The two broken records between them give no
  // entry, and their bytes are counted with the text record.
  EXPECT_EQ(p.kinds, (std::vector<int32_t>{1, 0}));
  // Dock comes from the dropped record. Neither the out-of-range marker length nor the text record
  // without a marker clears it.
  EXPECT_EQ(r->MarkerText(), "Dock");
  EXPECT_EQ(r->Stamp(), (vta::StampRecord{
                            .day = 9, .month = 8, .year = 7, .hour = 6, .minute = 5, .second = 4}));
  // The stamp of the record that only got as far as its stamp took effect too.
  auto r2 = Open(Log().record(1, Text("x")).stamp({.second = 42}).sync().bytes(), kStampPick);
  Drive(*r2);
  EXPECT_EQ(r2->Stamp().second, 42);
}

TEST_F(VtaTest, MarkerLimits) {
  // Kept to 511 characters and shown to 64; an empty marker shows as 64 blanks.
  auto r = Open(Log().record(7, vl::Bytes(256, 0), std::string(600, 'm')).bytes(), kStampPick);
  Pass p = Drive(*r);
  EXPECT_EQ(r->MarkerText().size(), 511u);
  EXPECT_EQ(p.text, "36,03,07,2003,9,05,00," + std::string(64, 'm') + "\n");
  EXPECT_EQ(Run(Log().record(7, vl::Bytes(256, 0)).bytes(), kStampPick).text,
            "36,03,07,2003,9,05,00," + Blanks(64) + "\n");
}

// The key's top byte is the entry number, which must be 1 to 16, and the rest must be 0x00001C:
// 0x1100001C names entry 17, and 0x0300001D fails on its low bytes. Those payloads hold no zero
// byte, so an entry taken by mistake would have a nonzero frequency and show up as a line.
TEST_F(VtaTest, AccessPointEntryKinds) {
  const Pick ap = {{vta::kApType, {}}};
  struct Case {
    const char* name;
    vl::Bytes payload;
    Pick pick;
    int32_t kind;
  } cases[] = {
      {"entry 3 at 5180", vl::ApPayload(3, Ap(5180)), ap, kDataLine},
      {"entry 3 at 0", vl::ApPayload(3, Ap(0)), ap, kStateOnly},
      {"entry 16", vl::ApPayload(16, Ap(5180)), ap, kDataLine},
      {"type not selected", vl::ApPayload(3, Ap(5180)), {{vta::kRtcType, {}}}, kStateOnly},
      {"entry 0", vl::KeyedPayload(0x0000001C, vl::Bytes(58, 0x14)), ap, kStateOnly},
      {"entry 17", vl::KeyedPayload(0x1100001C, vl::Bytes(58, 0x14)), ap, kStateOnly},
      {"other low bytes", vl::KeyedPayload(0x0300001D, vl::Bytes(58, 0x14)), ap, kStateOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass p = Run(Log().record(4, c.payload).bytes(), c.pick);
    EXPECT_EQ(p.kinds, std::vector<int32_t>{c.kind});
  }
  // The emptied entry stays empty and the table holds nothing else.
  auto r = Open(
      Log().record(4, vl::ApPayload(3, Ap(5180))).record(4, vl::ApPayload(3, Ap(0))).bytes(), ap);
  Drive(*r);
  for (int n = 1; n <= 16; ++n) EXPECT_EQ(r->Ap(n).frequency, 0) << n;
}

// The channel is (frequency - 5000) / 5 in whole numbers: 5180 gives 36, 5745 gives 149, and 4999
// gives 0 just as 5000 does. The name is cut to its length, at most 32, then at the first zero
// byte, and filled with blanks to 32 columns. 0xB5 as a signed byte is -75.
TEST_F(VtaTest, AccessPointFieldTexts) {
  struct Case {
    vl::AccessPoint ap;
    const char* text;
  } cases[] = {
      {Ap(5180), "36,00-0A-95-9D-68-16,lab                             ,-75"},
      {Ap(5745), "149,00-0A-95-9D-68-16,lab                             ,-75"},
      {Ap(5000, ""), "0,00-0A-95-9D-68-16,                                ,-75"},
      {Ap(4999), "0,00-0A-95-9D-68-16,lab                             ,-75"},
      {{.address = {0xFF, 0xEE, 0x0D, 0xC0, 0x0B, 0xA0},
        .rssi = static_cast<int8_t>(0xB5),
        .ssid = std::string(32, 's'),
        .ssidLength = 200,  // counts as 32
        .frequency = 5320},
       "64,FF-EE-0D-C0-0B-A0,ssssssssssssssssssssssssssssssss,-75"},
      // The length cuts first, then a zero byte.
      {{.rssi = 5, .ssid = "corporate", .ssidLength = 4, .frequency = 5180},
       "36,00-00-00-00-00-00,corp                            ,5"},
      {{.rssi = 5, .ssid = std::string("ab\0cd", 5), .ssidLength = 5, .frequency = 5180},
       "36,00-00-00-00-00-00,ab                              ,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Pass p = Run(Log().record(4, vl::ApPayload(1, c.ap)).bytes(), {{vta::kApType, {}}});
    EXPECT_EQ(p.text, std::string(c.text) + "\n");
  }
}

logbuild::GpsFix KnownFix() {
  logbuild::GpsFix fix;
  // There are 3,600,000 units to a degree: 40.5 * 3,600,000 = 145,800,000. West is negative.
  fix.latitude = 145800000;    // 40.5 degrees north
  fix.longitude = -267300000;  // 74.25 degrees west
  fix.height = 10000;
  fix.speed = 1000;
  return fix;
}

TEST_F(VtaTest, OneLinePerKnownAccessPoint) {
  Log log;
  log.record(10, vl::GpsPayload(KnownFix()));
  // Entries are filled in the order 5, 2, 1, but the lines come out by entry number.
  log.record(4, vl::ApPayload(5, Ap(5300, "five")));
  log.record(4, vl::ApPayload(2, Ap(5200, "two")));
  log.record(4, vl::ApPayload(1, Ap(5180, "one")));
  // GPS first: every access-point line starts with the same position.
  auto r = Open(log.bytes(), {{vta::kGpsTypeIndex, {0, 6}}, {vta::kApType, {0, 2}}});
  Pass p = Drive(*r);
  ASSERT_EQ(p.kinds, (std::vector<int32_t>{0, 1, 1, 1}));
  const std::string gps = "40.5000,-74.2500,";
  const std::string pad = Blanks(28);
  // Asked again after the pass, LinesFor writes from the state still held: three known entries, so
  // three lines from one call.
  EXPECT_EQ(r->LinesFor(selection_), gps + "36,one " + pad + "\n" + gps + "40,two " + pad + "\n" +
                                         gps + "60,five" + Blanks(28) + "\n");
  // A GPS record alone writes nothing.
  EXPECT_EQ(Run(Log().record(10, vl::GpsPayload(KnownFix())).bytes(),
                {{vta::kGpsTypeIndex, {}}, {vta::kApType, {}}})
                .kinds,
            std::vector<int32_t>{0});
}

TEST_F(VtaTest, NoAccessPointLineWhileTheTableIsEmpty) {
  // With the access-point type selected a spectrum still triggers, but there is nothing to
  // write for it until a point is known.
  Log log;
  log.record(7, vl::Bytes(256, 0));
  log.record(4, vl::ApPayload(4, Ap(5180)));
  log.record(4, vl::ApPayload(4, Ap(0)));
  log.record(7, vl::Bytes(256, 0));
  Pass p = Run(log.bytes(), {{vta::kChannelSpectrumType, {0}}, {vta::kApType, {0}}});
  // A kind of 1 does not promise text: the first and last spectra trigger a line while no entry is
  // filled, and add nothing.
  EXPECT_EQ(p.kinds, (std::vector<int32_t>{1, 1, 0, 1}));
  EXPECT_EQ(p.text, "36,36\n");
}

TEST_F(VtaTest, ChannelSpectrumOrderAndDivision) {
  // Raw level i is 16 * i except two that show the truncation.
  auto raw = [](int i) { return i == 40 ? -1365 : i == 41 ? -15 : i == 42 ? -16 : 16 * i; };
  // Below channel 52 the first 32 points arrive in reverse, and the other 96 keep their order. 48
  // and 52 stand on either side of that limit.
  for (uint16_t channel : {uint16_t{48}, uint16_t{52}, uint16_t{149}}) {
    SCOPED_TRACE(channel);
    Log log;
    log.record(4, vl::ChannelPayload(channel));
    log.record(7, Levels(128, raw));
    auto r = Open(log.bytes(), {{vta::kChannelSpectrumType, {}}});
    Pass p = Drive(*r);
    const auto& s = r->ChannelSpectrum();
    bool reversed = channel < 52;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s[static_cast<size_t>(i)], reversed ? 31 - i : i);
    EXPECT_EQ(s[32], 32);
    // -1365 / 16 is -85.3 and becomes -85, and -15 / 16 becomes 0. Division drops the fraction
    // toward zero, where a right shift would give -86 and -1.
    EXPECT_EQ(s[40], -85);
    EXPECT_EQ(s[41], 0);
    EXPECT_EQ(s[42], -1);
    EXPECT_EQ(s[127], 127);
    std::string line = p.text;
    EXPECT_EQ(line.substr(0, line.find(',', line.find(',') + 1)),
              std::to_string(channel) + (reversed ? ",31.00" : ",0.00"));
    EXPECT_NE(line.find(",39.00,-85.00,0.00,-1.00,43.00,"), std::string::npos);
  }
}

TEST_F(VtaTest, EveryLevelTextIsTheFixedPointForm) {
  // Every level a raw 16-bit value can give, 128 to a spectrum.
  Log log;
  for (int first = -2048; first < 2048; first += 128) {
    // Each raw level as far from zero as still divides down to v: -32768 and 32767 included.
    log.record(7, Levels(128, [&](int i) {
                 int v = first + i;
                 // v = -5 gives -95, which is -5.9 and drops to -5; v = 5 gives 95 and drops to 5.
                 // At -2048 nothing is added, as -32768 is already the lowest raw value.
                 return 16 * v + (v < 0 ? (v > -2048 ? -15 : 0) : 15);
               }));
  }
  Pass p = Run(log.bytes(), {{vta::kChannelSpectrumType, {1}}});
  std::string expected;
  for (int first = -2048; first < 2048; first += 128) {
    for (int i = 0; i < 128; ++i) {
      // The first 32 of each spectrum are reversed at the starting channel, 36.
      int v = first + (i < 32 ? 31 - i : i);
      expected += Fixed(v, 6, 2) + (i == 127 ? "\n" : ",");
    }
  }
  EXPECT_EQ(p.text, expected);
}

TEST_F(VtaTest, ShortRecordReadsZerosNotTheLastRecord) {
  Log log;
  log.record(7, Levels(128, [](int) { return 160; }));
  // Channel 52 keeps the points in the order sent, so the two levels of the short record land at 0
  // and 1.
  log.record(4, vl::ChannelPayload(52));
  log.record(7, Levels(2, [](int) { return 48; }));
  auto r = Open(log.bytes(), {{vta::kChannelSpectrumType, {}}});
  Drive(*r);
  EXPECT_EQ(r->ChannelSpectrum()[1], 3);
  EXPECT_EQ(r->ChannelSpectrum()[2], 0);
  EXPECT_EQ(r->ChannelSpectrum()[127], 0);
}

// Adds a tuning record and a 32-level chunk for each channel in steps of 4, both ends included. A
// channel step moves 32 points on, (40 - 36) * 8, so the point at place p of the whole sweep reads
// base + p. With base 1, the first level sent for channel 40 belongs at place 31 of its chunk and
// is sent as 16 * (1 + 32 + 31) = 1024, shown as 64. The log is taken by value, so use the one
// returned.
Log Sweep(Log log, uint16_t from, uint16_t to, int base) {
  for (uint16_t ch = from; ch <= to; ch = static_cast<uint16_t>(ch + 4)) {
    log.record(4, vl::ChannelPayload(ch));
    // Level k of the chunk as delivered: the point's place in the sweep, reversed below 52.
    log.record(8, Levels(32, [&](int k) {
                 int place = ch < 52 ? 31 - k : k;
                 return 16 * (base + (ch - 36) * 8 + place);
               }));
  }
  return log;
}

TEST_F(VtaTest, FullSweepReportedAtChannelSixtyFour) {
  auto r = Open(Sweep(Log(), 36, 64, 1).bytes(), {{vta::kFullSpectrumType, {}}});
  Pass p = Drive(*r);
  // Eight tuning records and eight chunks make 16. The last chunk completes the sweep and is the
  // one record that triggers a line.
  std::vector<int32_t> kinds(16, 0);
  kinds.back() = 1;
  EXPECT_EQ(p.kinds, kinds);
  // The last record tuned 64, so 36 here means the finished sweep put the channel back to the
  // start.
  EXPECT_EQ(r->ChannelNumber(), 36);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(r->FullSpectrum()[static_cast<size_t>(i)], 1 + i);
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += std::to_string(1 + i) + ".00,";
  expected.back() = '\n';
  EXPECT_EQ(p.text, expected);

  std::string titles = r->TitlesFor(selection_);
  std::string rssi;
  for (int i = 0; i < 256; ++i) rssi += "RSSI,";
  rssi.back() = '\n';
  EXPECT_EQ(titles, rssi);
}

TEST_F(VtaTest, SweepEdges) {
  // Starting above 36: the first sweep shows zeros where no chunk came.
  auto r = Open(Sweep(Log(), 40, 64, 1).bytes(), {{vta::kFullSpectrumType, {}}});
  Drive(*r);
  EXPECT_EQ(r->FullSpectrum()[31], 0);
  EXPECT_EQ(r->FullSpectrum()[32], 33);

  // Chunks on channels that are not sweep points are dropped and leave the channel alone.
  for (uint16_t channel : {uint16_t{50}, uint16_t{32}, uint16_t{149}, uint16_t{68}}) {
    SCOPED_TRACE(channel);
    Log log;
    // 50 lies between two sweep channels, 32 below the first, and 68 and 149 above the last.
    log.record(4, vl::ChannelPayload(channel));
    log.record(8, Levels(32, [](int) { return 160; }));
    auto q = Open(log.bytes(), {{vta::kFullSpectrumType, {}}});
    Pass p = Drive(*q);
    EXPECT_EQ(p.kinds, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(q->ChannelNumber(), channel);
    for (int16_t v : q->FullSpectrum()) ASSERT_EQ(v, 0);
  }
}

// What a listener heard from one record, kept past the calls.
struct Heard final : public Observer {
  std::vector<std::pair<int, std::vector<double>>> sweeps;  // channel, levels
  std::vector<ApSighting> sightings;
  std::vector<std::string> ssids;  // of the sightings
  void Sweep(const SpectrumSweep& s) override {
    sweeps.emplace_back(s.channel, std::vector<double>(s.levels.begin(), s.levels.end()));
  }
  void Sighting(const ApSighting& s) override {
    // The name is copied into a string of its own and blanked in the stored sighting, so nothing
    // kept here still refers to the reader's data after the call.
    sightings.push_back(s);
    ssids.emplace_back(s.ssid);
    sightings.back().ssid = {};
  }
};

TEST_F(VtaTest, EachRecordSetsItsTypesAndTheLineAgreesWithWhatIsHeard) {
  // Every record sets the clock's values too: its stamp.
  const auto bit = [](int type) { return VTA::TypeBit(type) | VTA::TypeBit(vta::kRtcType); };
  const uint32_t stampOnly = VTA::TypeBit(vta::kRtcType);
  vl::AccessPoint two = Ap(5200, "two");
  two.address = {0x00, 0x0A, 0x95, 0x11, 0x22, 0x33};
  two.rssi = -61;
  struct Step {
    const char* name;
    uint8_t type;
    vl::Bytes payload;
    uint32_t set;
    size_t sweeps, sightings;
  };
  std::vector<Step> steps = {
      {"text", 1, Text("site"), stampOnly, 0, 0},
      {"tuned channel", 4, vl::ChannelPayload(40), stampOnly, 0, 0},
      {"channel spectrum", 7, Levels(128, [](int) { return -800; }), bit(vta::kChannelSpectrumType),
       1, 0},
      {"entry 3 filled", 4, vl::ApPayload(3, two), bit(vta::kApType), 0, 1},
      {"entry 3 emptied", 4, vl::ApPayload(3, Ap(0)), stampOnly, 0, 0},
      {"GPS", 10, vl::GpsPayload(KnownFix()), bit(vta::kGpsTypeIndex), 0, 0},
  };
  // A chunk before channel 64 sets the stamp's bit alone and is not heard. The one at 64 completes
  // the sweep, so it adds the full spectrum's bit and is heard once.
  for (uint16_t channel = 36; channel <= 64; channel += 4) {
    steps.push_back({"tuned for a chunk", 4, vl::ChannelPayload(channel), stampOnly, 0, 0});
    steps.push_back({"sweep chunk", 8, Levels(32, [](int) { return -1600; }),
                     channel == 64 ? bit(vta::kFullSpectrumType) : stampOnly,
                     channel == 64 ? 1u : 0u, 0});
  }
  Log log;
  for (const Step& s : steps) log.record(s.type, s.payload);
  auto r = Open(log.bytes(), {{vta::kApType, {}}, {vta::kChannelSpectrumType, {0}}});
  Heard heard;
  r->SetObserver(&heard);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    heard = {};
    ASSERT_GT(r->ReadRecord(), 0);
    const int32_t kind = r->ParseRecord();
    EXPECT_EQ(r->Set(), s.set);
    ASSERT_EQ(heard.sweeps.size(), s.sweeps);
    ASSERT_EQ(heard.sightings.size(), s.sightings);
    if (s.type == 7) {
      EXPECT_EQ(heard.sweeps[0].first, 40);
      EXPECT_EQ(heard.sweeps[0].second, std::vector<double>(128, -50.0));
      EXPECT_EQ(r->ChannelSpectrum()[0], -50);
    }
    if (s.sweeps > 0 && s.type == 8) {
      EXPECT_EQ(heard.sweeps[0].first, 0);
      EXPECT_EQ(heard.sweeps[0].second, std::vector<double>(256, -100.0));
    }
    if (s.sightings > 0) {
      // The sighting and the line are the same decoded entry.
      ASSERT_EQ(kind, kDataLine);
      EXPECT_EQ(r->FilledEntry(), 3);
      const ApSighting& a = heard.sightings[0];
      EXPECT_EQ(a.bssid.Text('-'), "00-0A-95-11-22-33");
      EXPECT_EQ(heard.ssids[0], "two");
      EXPECT_EQ(a.channel, 40);
      EXPECT_EQ(a.rssi, -61);
      // The first 40 is (5200 - 5000) / 5. The last is the channel tuned in the second step, still
      // held by the reader.
      EXPECT_EQ(r->LinesFor(selection_), "40,00-0A-95-11-22-33,two" + Blanks(29) + ",-61,40\n");
    }
  }
}

TEST_F(VtaTest, TitlesRepeatSeriesNames) {
  // Titles come from the type table, so the reader needs no file and is not opened.
  VTA r("unused.vta");
  const Selection s =
      Select(r, {{vta::kRtcType, {3, 6}}, {vta::kChannelSpectrumType, {}}, {vta::kApType, {1}}});
  std::string expected = "Hour,Marker,Channel,";
  for (int i = 0; i < 128; ++i) expected += "Individual RSSI,";
  expected += "MAC Address\n";
  EXPECT_EQ(r.TitlesFor(s), expected);
}

TEST_F(VtaTest, OnlyStampAndGpsSelectedGivesNoDataLines) {
  std::string in = dir_.Write("survey.vta", Sweep(Log().header("VTA"), 36, 64, 0)
                                                .record(10, vl::GpsPayload(KnownFix()))
                                                .record(4, vl::ApPayload(1, Ap(5180)))
                                                .record(7, vl::Bytes(256, 0))
                                                .bytes());
  auto product = std::make_shared<VTA>(in);
  const Selection s = Select(*product, {{vta::kRtcType, {1}}, {vta::kGpsTypeIndex, {22}}});
  std::string out = dir_.Path("survey.out");
  RunResult result = DataConvert(product, out, RunSettings{}, s).Run();
  EXPECT_EQ(result.status, RunStatus::kComplete);
  // Stamp and position values only accompany lines that a picked spectrum or access-point type
  // triggers, so this log yields the title row alone.
  EXPECT_EQ(result.lines, 0);
  EXPECT_EQ(ReadFile(out), "Day,Status\r\n");
}

// A log with every record type, a marker, a text record, garbage and broken records.
Log MixedLog(int seconds = 4) {
  Log log = Log().header("VTA");
  log.raw({0x02, 0x04, 0x01, 0x00});
  logbuild::SurveyWalk walk(3);
  // The entry number is 1 + second and entries go up to 16, so seconds should not exceed 16.
  for (int second = 0; second < seconds; ++second) {
    logbuild::GpsFix fix = walk.Next();
    log.stamp({.day = fix.day,
               .month = fix.month,
               .year = static_cast<uint8_t>(fix.year - 2000),
               .hour = fix.hour,
               .minute = fix.minute,
               .second = fix.second});
    log.record(10, vl::GpsPayload(fix), second == 1 ? "Stairwell B" : "");
    log.record(4, vl::ApPayload(1 + second, Ap(static_cast<int16_t>(5180 + 20 * second))));
    // Empties the entry filled in second 0, so the lines after it lose that point.
    if (second == 2) log.record(4, vl::ApPayload(1, Ap(0)));
    // Seconds 0 and 1 tune 44 and 48, where the first 32 points are reversed; seconds 2 and 3 tune
    // 52 and 56, where they are not.
    log.record(4, vl::ChannelPayload(static_cast<uint16_t>(44 + 4 * second)));
    log.record(7, Levels(128, [&](int i) { return (i - 64) * 23 + second; }));
    log = Sweep(log, 36, 64, -100 + second);
    log.frame(0, "", 1, 9, {});
    log.garbage(7, static_cast<uint64_t>(second));
    // Ends each second with a whole record, so the broken record and garbage before it are counted
    // and the counts add up to the size of the log.
    log.record(1, Text("FW 2.4.1"));
  }
  return log;
}

const Pick kEverything = {{vta::kGpsTypeIndex, {}},
                          {vta::kApType, {}},
                          {vta::kRtcType, {}},
                          {vta::kChannelSpectrumType, {}},
                          {vta::kFullSpectrumType, {}}};

TEST_F(VtaTest, SameResultAtEveryBlockSize) {
  vl::Bytes bytes = MixedLog().bytes();
  Pass reference = Run(bytes, kEverything);
  EXPECT_EQ(reference.consumed, static_cast<int64_t>(bytes.size()));
  EXPECT_GT(std::count(reference.text.begin(), reference.text.end(), '\n'), 20);
  for (size_t block : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(Run(bytes, kEverything, block), reference);
  }
}

// Every type triggers its lines, but the long series are left out to keep thousands of runs
// quick.
const Pick kLight = {{vta::kGpsTypeIndex, {0}},
                     {vta::kApType, {}},
                     {vta::kRtcType, {}},
                     {vta::kChannelSpectrumType, {0}},
                     {vta::kFullSpectrumType, {-1}}};

TEST_F(VtaTest, LogCutAtAnyByteGivesAPrefixOfTheLines) {
  vl::Bytes bytes = MixedLog(2).bytes();
  Pass whole = Run(bytes, kLight);
  for (size_t k = 0; k < bytes.size(); ++k) {
    vl::Bytes cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(k));
    // Odd cuts are read 7 bytes at a time and even ones with the default buffer.
    Pass p = Run(cut, kLight, k % 2 ? 7 : InputFile::kDefaultBufferSize);
    // Bytes after the last whole record are not counted, so consumed may fall short of k but must
    // not pass it.
    ASSERT_LE(p.consumed, static_cast<int64_t>(k));
    ASSERT_EQ(whole.text.compare(0, p.text.size(), p.text), 0) << "cut at " << k;
    ASSERT_EQ(p.counts.back(), 0);
  }
}

TEST_F(VtaTest, FlippedBytesConvertWithoutError) {
  vl::Bytes bytes = MixedLog().bytes();
  std::mt19937_64 random(11);
  for (int round = 0; round < 300; ++round) {
    vl::Bytes damaged = bytes;
    int flips = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < flips; ++i) {
      // XOR with 1 to 255 changes the byte whatever it was, though a second flip on the same byte
      // can undo the first.
      damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    }
    Pass a = Run(damaged, kEverything);
    ASSERT_LE(a.consumed, static_cast<int64_t>(damaged.size()));
    // A damaged log has no expected text, so the check is that two buffer sizes give the same
    // pass.
    ASSERT_EQ(Run(damaged, kEverything, 7), a) << "round " << round;
  }
}

TEST(VtaCommandLine, ConvertsASampleLog) {
  TempDir dir;
  std::string log = dir.Path("walk.vta");
  std::string synth = std::string(testing::SynthProgram()) + " vta --seed 5 --size 20000 -o " + log;
  ASSERT_EQ(std::system(synth.c_str()), 0);
  std::string out = dir.Path("walk.out");
  std::string convert = std::string(testing::OrvaneProgram()) + " convert " + log + " -o " + out +
                        " -t 'AP/Sta Data=Channel,RSSI' -t 'RTC Data=Hour' -d semicolon";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  std::string text = ReadFile(out);
  ASSERT_EQ(text.rfind("Channel;RSSI;Hour\r\n", 0), 0u);
  // The same log through the reader directly gives the same lines.
  auto r = std::make_unique<VTA>(log);
  // The same fields as on the command line: 0 and 3 are Channel and RSSI, and 3 of the clock type
  // is Hour.
  const Selection s = Select(*r, {{vta::kApType, {0, 3}}, {vta::kRtcType, {3}}});
  r->UseDelimiter(';');
  ASSERT_TRUE(r->Open());
  std::string lines;
  for (int32_t n; (n = r->ReadRecord()) > 0;) {
    if (r->ParseRecord() == kDataLine && r->LineDue(s)) lines += r->LinesFor(s);
  }
  std::string crlf;
  // The reader ends its lines with a bare line feed, while the converted file has a carriage
  // return before it.
  for (char c : lines) c == '\n' ? crlf += "\r\n" : crlf += c;
  EXPECT_EQ(text, "Channel;RSSI;Hour\r\n" + crlf);
  // Keeps two empty results from counting as agreement.
  EXPECT_GT(crlf.size(), 1000u);
}

}  // namespace
}  // namespace orvane
