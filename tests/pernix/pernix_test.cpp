/*
 * Builds small length-framed logs in memory, runs the reader from MakePernix over them and
 * compares text, record kinds and byte counts with values written out by hand. Most logs start
 * from LogWithHeader; the tests then either convert the whole log with Convert or step through it
 * with RecordDriver, where ReadRecord has to come before ParseRecord. A field keeps its last value
 * until another record sets it, so the expected lines depend on the order in which records were
 * added. The last two tests take a log apart, by cutting it at every byte and by feeding it in
 * tiny blocks.
 */
#include "readers/pernix/pernix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "logbuild/gps_message.h"
#include "logbuild/pernix.h"
#include "readers/pernix/format.h"
#include "readers/registry.h"
#include "support/paths.h"
#include "tovrel/length_framed_harness.h"

namespace orvane {
namespace {

using namespace testing;
using logbuild::LengthFramedLog;
using logbuild::Mac;
namespace px = logbuild::pernix;
using P = Pernix;

// Printed without separators as 000A959D6816. The bytes all differ, so a swapped or shifted byte
// shows up in the expected lines.
constexpr Mac kAddress = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};

// A header with zero blocks and zero remainder gives an extent of 0, which a run ignores, so these
// logs are read to their end.
LengthFramedLog LogWithHeader() {
  LengthFramedLog log;
  log.record(px::kHeader, px::Header(0, 0));
  return log;
}

// The bound matches the TypeCount of 7 checked in PernixIdentify and has to follow it, or a new
// type would stay unselected in the tests that want them all.
std::vector<Pick> EveryType() {
  std::vector<Pick> picks;
  for (int t = 0; t < 7; ++t) picks.push_back(All(t));
  return picks;
}

TEST(PernixIdentify, IdentifierAtByteFourteen) {
  TempDir dir;
  auto found = IdentifyLog(dir.Write("a.pnx", LogWithHeader().bytes()));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->label, "QTX Pernix");
  EXPECT_EQ(found->product->TypeCount(), 7);

  auto [out, status] =
      RunProgram(std::string(testing::OrvaneProgram()) + " types " + dir.Path("a.pnx"));
  ASSERT_EQ(status, 0);
  const auto lines = Lines(out);
  // One line for the label, one for each of the 7 types and one for each of their 39 fields, 47 in
  // all.
  ASSERT_EQ(lines.size(), 1u + 7u + 23u + 3 + 8 + 1 + 1 + 2 + 1);
  EXPECT_EQ(lines[0], "QTX Pernix");
  // A field line holds the index within its type, so the single field of the last type is number
  // 0.
  EXPECT_EQ(lines.back(), "\t0\tMarker");
}

TEST(PernixLines, GpsThenFollowLayout) {
  logbuild::GpsFix fix;
  fix.latitude = -120600000;  // 33.5 degrees south
  // Angles are in thousandths of an arc second: 3600000 is one degree, printed as 1.0000 and E
  // because it is positive.
  fix.longitude = 3600000;
  LengthFramedLog log = LogWithHeader();
  log.record(px::kGpsPosition, logbuild::BuildGpsMessage(fix));
  log.record(px::kFollow, px::FollowPayload({.address = kAddress,
                                             .rssi = -80,
                                             .hopSet = 2,
                                             .hopPattern = 200,
                                             .dwellTime = 20,
                                             .tsf = 0x0807060504030201ull,
                                             .channel = 79,
                                             .geoRegion = 1}));
  Converted c = Convert(MakePernix, log.bytes(), {All(P::kGpsData), All(P::kFollowData)});
  const auto lines = Lines(c.text);
  ASSERT_EQ(lines.size(), 3u);
  const auto titles = Split(lines[0]);
  // 23 GPS titles come first because GPS is picked first, then 8 for the Follow type, which puts
  // "Status" at index 22.
  ASSERT_EQ(titles.size(), 31u);
  EXPECT_EQ(titles[22], "Status");
  EXPECT_EQ(lines[0].substr(lines[0].find(",MAC,")),
            ",MAC,RSSI,Hop Set,Hop Pattern,Dwell Time (TU),TSF,Channel,Geo Region");
  // The status text is copied from the line itself, so its wording is not checked here, only that
  // it stays the same on the next line.
  const std::string gps =
      "-33.5000,33,30,30.0000,0,S,1.0000,1,0,0.0000,0,E,09:05:00,09,05,00,"
      "03/07/2003,03,07,2003,0.00,0.00," +
      Split(lines[1])[22];
  // No Follow record has been read yet, so its eight fields print as zeros, the address as twelve
  // digits.
  EXPECT_EQ(lines[1], gps + ",000000000000,0,0,0,0,0000000000000000,0,0");
  // The timer is written most significant byte first.
  EXPECT_EQ(lines[2], gps + ",000A959D6816,-80,2,200,20,0807060504030201,79,1");
}

TEST(PernixLines, ApPerSsidAndMarkerForms) {
  LengthFramedLog log = LogWithHeader();
  // Written byte by byte: the two 0xEE bytes in front of the address must not show, 0xB0 is -80 as
  // a signed byte, and a last byte of 0 reads as "disabled".
  log.record(px::kAp, {0xEE, 0xEE, 0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16, 0xB0, 0x00});
  log.record(px::kAp, px::ApPayload({.address = kAddress, .rssi = 5, .wep = 0x80}));
  // The value is a signed count of 1/256: 384 gives 1.50, -128 gives -0.50, and 32767 gives
  // 127.996, which rounds to 128.00.
  log.record(px::kPer, px::PerPayload(384));
  log.record(px::kPer, px::PerPayload(-128));
  log.record(px::kSsid, logbuild::SsidPayload(kAddress, "yard"));
  // A marker gives no line of its own. The 200 is first seen on the line of the PER record after
  // it, which is why seven records after the header give only six data lines.
  log.record(px::kMarker, {200});
  log.record(px::kPer, px::PerPayload(32767));
  const auto lines =
      Lines(Convert(MakePernix, log.bytes(),
                    {All(P::kApData), All(P::kPerData), All(P::kSsidData), All(P::kOtherFields)})
                .text);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "MAC,RSSI,WEP,PER,MAC,SSID,Marker");
  EXPECT_EQ(lines[1], "000A959D6816,-80,disabled,0.00,000000000000,,0");
  EXPECT_EQ(lines[2], "000A959D6816,5,enabled,0.00,000000000000,,0");
  EXPECT_EQ(lines[3], "000A959D6816,5,enabled,1.50,000000000000,,0");
  EXPECT_EQ(lines[4], "000A959D6816,5,enabled,-0.50,000000000000,,0");
  // The SSID record has an address field of its own, so the AP address in the first column is not
  // touched by it.
  EXPECT_EQ(lines[5], "000A959D6816,5,enabled,-0.50,000A959D6816,yard,0");
  EXPECT_EQ(lines[6], "000A959D6816,5,enabled,128.00,000A959D6816,yard,200");
}

TEST(PernixSeries, SpectrumWritesSeventyNineLevels) {
  std::array<int8_t, 79> levels{};
  levels[0] = static_cast<int8_t>(0xB0);
  levels[1] = 5;
  levels[78] = -128;
  LengthFramedLog log = LogWithHeader();
  log.record(px::kSpectrum, px::SpectrumPayload(levels));
  for (const std::vector<Pick>& picks :
       {std::vector<Pick>{All(P::kSpectrumData)},
        {Only(P::kOtherFields, {pernix::other::kMarker}), All(P::kSpectrumData)}}) {
    const auto lines = Lines(Convert(MakePernix, log.bytes(), picks).text);
    ASSERT_EQ(lines.size(), 2u);
    // Two levels, 76 zeros and the last level make up the 79 values.
    const std::string body = "-80,5," + Repeat("0", 76) + ",-128";
    if (picks.size() == 1) {
      EXPECT_EQ(lines[0], Repeat("Individual RSSI", 79));
      EXPECT_EQ(lines[1], body);
    } else {
      EXPECT_EQ(lines[0], "Marker," + Repeat("Individual RSSI", 79));
      // The log holds no marker record, so the column in front of the series reads 0.
      EXPECT_EQ(lines[1], "0," + body);
    }
  }
}

TEST(PernixRecords, KindsAndFramingLimits) {
  LengthFramedLog log = LogWithHeader();
  // With every type selected, these four types must still give no line and change no field, which
  // the comparison of Line() before and after proves.
  for (uint8_t type : {1, 15, 23, 255}) log.record(type, logbuild::Bytes(100, 0x33));
  log.record(px::kAp, px::ApPayload({.address = kAddress}));
  // The length word counts the type byte too, so 4095 payload bytes make 4096, the longest length
  // accepted. With the two length bytes the read returns 4098.
  log.record(30, logbuild::Bytes(4095, 0));
  log.record(px::kMarker, {1});
  log.length(4097).raw(logbuild::Bytes(4096, 0));
  // Stands behind the overlong record to prove that the reader does not pick up again after it.
  log.record(px::kAp, {});
  RecordDriver d(MakePernix, log.bytes());
  d.Select(EveryType());
  EXPECT_EQ(d.Next(), kExtent);
  const std::string before = d.Line();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.Next(), kStateOnly);
  EXPECT_EQ(d.Line(), before);
  EXPECT_EQ(d.Next(), kDataLine);
  EXPECT_EQ(d.product().ReadRecord(), 4098);
  EXPECT_EQ(d.product().ParseRecord(), kStateOnly);
  EXPECT_EQ(d.Next(), kStateOnly);
  EXPECT_EQ(d.Next(), -1);  // 4097 ends the stream
  // Asking again after the failure gives the same answer.
  EXPECT_EQ(d.Next(), -1);
}

// A length word takes two bytes, so neither file can hold one, and the read reports a plain end
// (0) instead of the -1 of a bad length.
TEST(PernixRecords, EmptyAndOneByteFilesHoldNoRecord) {
  for (size_t n : {0, 1}) {
    RecordDriver d(MakePernix, logbuild::Bytes(n, 0x05));
    EXPECT_EQ(d.product().ReadRecord(), 0);
  }
}

// The extent is blocks * 512 + remainder in 32 bits: 3 * 512 + 7 = 1543, and 2^23 more blocks add
// exactly 2^32, which vanishes. 4194304 blocks give 2^31, which turns negative.
TEST(PernixExtent, ThirtyTwoBitBlocksWrapAndNegativeIsIgnored) {
  struct Case {
    const char* name;
    uint32_t blocks;
    uint16_t remainder;
    int32_t extent;
    bool used;
  } cases[] = {
      {"plain", 3, 7, 1543, true},
      {"wraps past 2^32", (1u << 23) + 3, 7, 1543, true},
      {"2^31 is negative", 4194304, 0, INT32_MIN, false},
      {"just below 2^31", 4194303, 511, INT32_MAX, true},
      {"zero", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LengthFramedLog log;
    log.record(px::kHeader, px::Header(c.blocks, c.remainder));
    for (int i = 0; i < 12; ++i) log.record(px::kGpsPosition, logbuild::BuildGpsMessage({}));
    {
      RecordDriver d(MakePernix, log.bytes());
      EXPECT_EQ(d.Next(), kExtent);
      // The reader reports the extent as computed, even when it is zero or negative; it is the run
      // that ignores such values.
      EXPECT_EQ(d.product().DataExtent(), c.extent);
    }
    Converted run =
        Convert(MakePernix, log.bytes(), {Only(P::kGpsData, {gps::kLatitudeDecimalDegrees})});
    EXPECT_EQ(run.result.status, RunStatus::kComplete);
    // 22 header bytes and 155 per GPS record; 1543 is passed by the tenth.
    const bool stopsEarly = c.used && c.extent < static_cast<int32_t>(log.size());
    // A usable extent becomes the total even when it is larger than the file, as INT32_MAX is
    // here; the run then ends with the file after all 12 lines.
    EXPECT_EQ(run.result.totalBytes, c.used ? c.extent : static_cast<int64_t>(log.size()));
    EXPECT_EQ(run.result.lines, stopsEarly ? 10 : 12);
  }
}

// A record shorter than its payload must not show bytes of the longer record before it.
TEST(PernixShortRecords, MissingBytesReadAsZero) {
  LengthFramedLog log = LogWithHeader();
  log.record(px::kFollow, px::FollowPayload({.address = kAddress,
                                             .rssi = -1,
                                             .hopSet = 1,
                                             .tsf = ~0ull,
                                             .channel = 9,
                                             .geoRegion = 2}));
  log.record(px::kFollow, {0x11, 0x22});
  std::array<int8_t, 79> levels;
  // No level is zero, so any one left over from this record would show in the line of the short
  // record after it.
  levels.fill(-7);
  log.record(px::kSpectrum, px::SpectrumPayload(levels));
  log.record(px::kSpectrum, {0xFF});
  const auto lines =
      Lines(Convert(MakePernix, log.bytes(), {All(P::kFollowData), All(P::kSpectrumData)}).text);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "112200000000,0,0,0,0,0000000000000000,0,0," + Repeat("0", 79));
  EXPECT_EQ(lines[4], "112200000000,0,0,0,0,0000000000000000,0,0,-1," + Repeat("0", 78));
}

TEST(PernixRobustness, LogCutAtEveryByteConvertsItsWholeRecords) {
  LengthFramedLog log;
  std::vector<bool> isData;
  // Record and flag are added together because isData is matched to the log by position, one flag
  // for each record.
  auto add = [&](uint8_t type, std::span<const uint8_t> payload, bool data) {
    log.record(type, payload);
    isData.push_back(data);
  };
  std::array<int8_t, 79> levels{};
  levels[3] = -60;
  add(px::kHeader, px::Header(0, 0), false);
  add(px::kGpsPosition, logbuild::BuildGpsMessage({}), true);
  add(px::kAp, px::ApPayload({.address = kAddress, .rssi = -44, .wep = 1}), true);
  add(px::kFollow, px::FollowPayload({.address = kAddress, .tsf = 123456789}), true);
  add(1, logbuild::Bytes{1, 2}, false);
  add(px::kSpectrum, px::SpectrumPayload(levels), true);
  add(px::kPer, px::PerPayload(1000), true);
  add(px::kSsid, logbuild::SsidPayload(kAddress, "shipping"), true);
  add(px::kMarker, logbuild::Bytes{3}, false);
  add(px::kAp, px::ApPayload({.rssi = -90}), true);
  std::vector<Pick> picks = EveryType();
  // Picks the types from last to first, so that the column order differs from the type numbers.
  std::reverse(picks.begin(), picks.end());
  ExpectEveryCutConverts(MakePernix, log, picks, isData);
}

TEST(PernixSample, SynthLogIsRecognisedAndConvertsAlikeAtEveryBlockSize) {
  TempDir dir;
  const std::string path = dir.Path("walk.pnx");
  ASSERT_EQ(
      RunProgram(std::string(testing::SynthProgram()) + " pernix --seed 5 --size 30000 -o " + path)
          .second,
      0);
  const std::string bytes = ReadFile(path);
  ASSERT_GE(bytes.size(), 30000u);
  std::map<int, int> seen;
  size_t at = 0;
  while (at + 2 <= bytes.size()) {
    // The length is little-endian and counts the type byte, so it is at least 1 and the next
    // record starts at 2 + length.
    const size_t length = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                << 8;
    ASSERT_GE(length, 1u);
    ++seen[static_cast<uint8_t>(bytes[at + 2])];
    at += 2 + length;
  }
  // Landing exactly on the end shows that the last record is whole.
  EXPECT_EQ(at, bytes.size());
  for (int type : {0, 2, 3, 4, 9, 18, 19, 22}) EXPECT_GT(seen[type], 0) << type;
  auto found = IdentifyLog(path);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->label, "QTX Pernix");

  const logbuild::Bytes log(bytes.begin(), bytes.end());
  Converted whole = Convert(MakePernix, log, EveryType());
  EXPECT_EQ(whole.result.totalBytes, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(whole.result.doneBytes, static_cast<int64_t>(bytes.size()));
  // Blocks of 1 and 7 bytes split length words and payloads across reads, which must not alter the
  // text.
  for (size_t block : {size_t{1}, size_t{7}}) {
    EXPECT_EQ(Convert(MakePernix, log, EveryType(), {.blockSize = block}).text, whole.text)
        << block;
  }
}

}  // namespace
}  // namespace orvane
