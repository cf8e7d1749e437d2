/*
 * Checks the VT3 log reader by building logs in memory, running them and comparing the records and
 * text lines that come out with expected ones. The bytes mostly go through DriveAllBlocks; a test
 * makes its own reader where the state between runs, the search limit or a shrinking file matters.
 * The framing tests look mainly at counts, type bytes and payload lengths, while the later ones
 * pick types and fields and compare lines, some of them with a second reader fed the same
 * payloads. The last group uses whole synthetic surveys, cut or damaged, and an example log on
 * disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "../quastrel/harness.h"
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
using logbuild::VT3Log;
namespace dot11 = logbuild::dot11;
using ByteVec = std::vector<uint8_t>;

// These indices choose types in a pick. Records are written with type bytes instead, so a pick of
// kChannel goes with records of type 5.
constexpr int kFull = vantor::kFullSpectrumType, kChannel = vantor::kChannelSpectrumType,
              kAp = vantor::kApStaType, kRtc = vantor::kRtcType, kGps = vantor::kGpsTypeIndex;
constexpr Mac kLab = {0x00, 0x40, 0x96, 0x3A, 0x11, 0x07};
constexpr Mac kStation = {0x00, 0x0D, 0x88, 0x5E, 0xC2, 0x11};

// Repeats 0 to 15. No byte reaches 160, the clock record's type, so a search for a clock header
// finds nothing inside such a payload.
ByteVec Counting(size_t n) {
  ByteVec v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 16);
  return v;
}

ByteVec Clock() {
  return logbuild::ClockPayload(
      {.month = 5, .day = 2, .year = 4, .hour = 13, .minute = 30, .second = 12, .marker = 0});
}

// ---------------------------------------------------------------------------------------------
// Framing and resynchronisation

struct Framed {
  // Bytes taken by the step: those skipped before the record, its 3-byte header and its payload.
  int32_t count;
  uint8_t type;
  size_t payloadLength;
};

struct FramingCase {
  const char* name;
  ByteVec log;
  std::vector<Framed> records;
};

// A record is a type byte, a two-byte length with the low byte first, then the payload, so {9}
// under type 4 counts 3 + 1 = 4. Skipped bytes go to the next record found: a header with length 0
// before it gives 3 + 4. In the last case type 3 starts a search that passes over the 133-byte
// spectrum and a clock type with length 8, then stops at the real clock record of 3 + 7 bytes. A
// record cut by the end of the file yields no step.
std::vector<FramingCase> FramingCases() {
  return {
      {"identifier inside the first record",
       VT3Log().raw({0x02, 0x05, 0x00, 'V', 'T', '3', 'a', 0}).record(4, {9}).bytes(),
       {{8, 2, 5}, {4, 4, 1}}},
      {"channel spectrum", VT3Log().record(5, Counting(130)).bytes(), {{133, 5, 130}}},
      {"length 0: the next byte is a type",
       VT3Log().recordHeader(5, 0).record(4, {9}).bytes(),
       {{3 + 4, 4, 1}}},
      {"length above 8191 drops three bytes",
       VT3Log().recordHeader(5, 8192).recordHeader(6, 0xFFFF).record(4, {9}).bytes(),
       {{3 + 3 + 4, 4, 1}}},
      {"length 8191 accepted",
       VT3Log().record(14, ByteVec(8191, 0x11)).bytes(),
       {{8194, 14, 8191}}},
      {"end of file inside a payload",
       VT3Log().record(4, {9}).recordHeader(5, 130).raw(Counting(100)).bytes(),
       {{4, 4, 1}}},
      {"end of file inside a length", VT3Log().record(4, {9}).raw({5, 1}).bytes(), {{4, 4, 1}}},
      {"unlisted type: skip to the next clock header",
       VT3Log()
           .record(3, {1, 2})
           .record(5, Counting(130))
           .raw({0xA0, 0x08, 0x00})
           .record(160, Clock())
           .record(4, {9})
           .bytes(),
       {{5, 3, 2}, {133 + 3 + 10, 160, 7}, {4, 4, 1}}},
  };
}

TEST(VT3Framing, CountsTypesAndLengthsAtEveryBlockSize) {
  for (const FramingCase& c : FramingCases()) {
    SCOPED_TRACE(c.name);
    RunLog run = DriveAllBlocks(NewVT3, c.log, {});
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(run.steps.size(), c.records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(run.steps[i].count, c.records[i].count) << "record " << i;
      EXPECT_EQ(run.steps[i].type, c.records[i].type) << "record " << i;
      EXPECT_EQ(run.steps[i].payload.size(), c.records[i].payloadLength) << "record " << i;
    }
  }
}

TEST(VT3Framing, ResyncSkipsRecordsUnparsedAndSurvivesRuns) {
  std::array<int16_t, 64> levels{};
  ByteVec cs = logbuild::ChannelSpectrumPayload(6, -70, levels);
  ByteVec log = VT3Log()
                    .record(5, cs)
                    .record(160, Clock())
                    .record(5, cs)
                    .record(200, {0})  // unlisted
                    .record(5, cs)
                    .bytes();
  TempDir dir;
  // One reader serves both runs, since the pending search it carries from the first into the
  // second is under test.
  vt3::VT3 reader(dir.Write("log.vt3", log));
  const Selection chosen = Choose(reader, {{kChannel, {0}}, {kRtc, {1}}});
  RunLog first = Drive(reader, chosen);
  // The second field is the day: 0 until the clock record is read, then the 2 set by Clock().
  EXPECT_EQ(first.Lines(), (std::vector<std::string>{"6,0", "6,2"}));
  EXPECT_TRUE(reader.ResyncPending());
  // The next run starts still looking for a clock record: the first spectrum is skipped.
  RunLog second = Drive(reader, chosen);
  EXPECT_EQ(second.Lines(), (std::vector<std::string>{"6,2"}));
  EXPECT_EQ(second.steps.at(0).type, 160);
  // The 133 bytes of the skipped spectrum are charged to the 10-byte clock record.
  EXPECT_EQ(second.steps.at(0).count, 133 + 10);
  // The last spectrum is scanned to the end of the file, which ends the run uncounted.
  EXPECT_EQ(second.consumed, static_cast<int64_t>(log.size()) - 133);
}

TEST(VT3Framing, SearchLimitSplitsTheCountButLosesNothing) {
  // After the type-3 record, 100 zero bytes and a 3-byte header stand before the clock record.
  // That is 103 bytes to search against a limit of 17, so one step cannot cover them.
  ByteVec log = VT3Log()
                    .record(3, {0})
                    .raw(ByteVec(100, 0))
                    .recordHeader(9, 9000)
                    .record(160, Clock())
                    .recordHeader(9, 9000)
                    .recordHeader(9, 9000)
                    .record(4, {9})
                    .bytes();
  for (size_t block : kBlockSizes) {
    SCOPED_TRACE(block);
    TempDir dir;
    vt3::VT3 reader(dir.Write("log.vt3", log));
    reader.SetSearchLimit(17);
    RunLog run = Drive(reader, Selection::Nothing(reader.TypeCount()), block);
    EXPECT_EQ(run.consumed, static_cast<int64_t>(log.size()));
    std::vector<uint8_t> types;
    for (const Step& s : run.steps) {
      // At most 17 searched bytes plus a clock record of 3 + 7 bytes.
      EXPECT_LE(s.count, 17 + 10);
      if (!s.framed) continue;
      types.push_back(s.type);
    }
    EXPECT_EQ(types, (std::vector<uint8_t>{3, 160, 4}));
  }
}

// ---------------------------------------------------------------------------------------------
// Type 10 and the lines

Capture Cap(int8_t rssi) {
  Capture c;
  c.rssi = rssi;
  return c;
}

ByteVec Beacon(const char* ssid, int channel) {
  dot11::ApBody body;
  body.ssid = ssid;
  body.channel = channel;
  return dot11::BeaconFrame(kLab, 1, body);
}

TEST(VT3Lines, Type10NamesItsOwnFrameTypeWhereTheOtherReaderKeepsTheLast) {
  dot11::ApBody body;
  body.ssid = "lab";
  body.channel = 6;
  ByteVec probeResponse = dot11::ProbeResponseFrame(kLab, kStation, 2, body);
  ByteVec data = dot11::DataFrame(kLab, kStation, true, 3, ByteVec(20, 0));
  auto capture = [](const ByteVec& frame) { return logbuild::CapturePayload(Cap(-60), frame); };
  // The last frame is a beacon in a type-9 record, which changes the network name and channel but
  // leaves the frame type alone. The VT3 reader therefore still shows Probe Response from the
  // type-10 record before it, and the other reader still shows Data from the first record.
  const std::vector<std::pair<uint8_t, ByteVec>> records = {
      {6, capture(data)},
      {10, capture(Beacon("one", 1))},
      {10, capture(probeResponse)},
      {9, capture(Beacon("two", 11))},
  };
  VT3Log vt3;
  logbuild::QuastrelLog stuffed;
  for (const auto& [type, payload] : records) {
    vt3.record(type, payload);
    stuffed.record(type, payload);
  }
  const std::vector<Pick> picks = {{kAp, {0, 2, 8, 9}}};
  // Pads the network name to 64 columns. A longer s would make the unsigned subtraction wrap.
  auto pad = [](const char* s) { return std::string(s) + std::string(64 - strlen(s), ' '); };
  EXPECT_EQ(DriveAllBlocks(NewVT3, vt3.bytes(), picks).Lines(),
            (std::vector<std::string>{
                "1," + pad("") + ",Data,Data",
                "1," + pad("one") + ",Management,Beacon",
                "6," + pad("lab") + ",Management,Probe Response",
                "11," + pad("two") + ",Management,Probe Response",
            }));
  EXPECT_EQ(DriveAllBlocks(NewQuastrel, stuffed.bytes(), picks).Lines(),
            (std::vector<std::string>{
                "1," + pad("") + ",Data,Data",
                "1," + pad("one") + ",Data,Data",
                "6," + pad("lab") + ",Data,Data",
                "11," + pad("two") + ",Data,Data",
            }));
}

TEST(VT3Lines, SameMeasurementsGiveTheSameLinesAsTheByteStuffedReader) {
  // The survey without type-10 records or unlisted types: every record means the same to both.
  logbuild::VantorSurvey survey(11, false);
  std::vector<logbuild::SurveyRecord> records;
  for (int s = 0; s < 6; ++s) survey.NextSecond(records);
  VT3Log vt3;
  vt3.header();
  logbuild::QuastrelLog stuffed;
  stuffed.header("QUASTREL");
  for (const auto& r : records) {
    vt3.record(r.type, r.payload);
    stuffed.record(r.type, r.payload);
  }
  const std::vector<Pick> picks = {{kRtc}, {kAp}, {kGps}, {kChannel}, {kFull}};
  RunLog a = DriveAllBlocks(NewVT3, vt3.bytes(), picks);
  RunLog b = DriveAllBlocks(NewQuastrel, stuffed.bytes(), picks);
  EXPECT_EQ(a.titles, b.titles);
  // Without this, two empty outputs would pass the comparison below.
  EXPECT_GT(a.Lines().size(), 30u);
  EXPECT_EQ(a.Lines(), b.Lines());
}

// ---------------------------------------------------------------------------------------------
// Whole logs

ByteVec SurveyLog(uint64_t seed, int seconds) {
  // The true flag keeps in the type-10 records and unlisted types that the comparison of the two
  // readers leaves out.
  logbuild::VantorSurvey survey(seed, true);
  VT3Log log;
  log.header();
  std::vector<logbuild::SurveyRecord> records;
  for (int s = 0; s < seconds; ++s) survey.NextSecond(records);
  for (const auto& r : records) log.record(r.type, r.payload);
  return log.bytes();
}

TEST(VT3Logs, CutAtAnyByteKeepsTheLinesBeforeTheCut) {
  ByteVec log = SurveyLog(5, 2);
  const std::vector<Pick> picks = {{kAp, {0, 1, 2, 7, 8, 9}}, {kRtc}, {kChannel, {0, 1}}};
  std::vector<std::string> fullLines = DriveAllBlocks(NewVT3, log, picks).Lines();
  ASSERT_GT(fullLines.size(), 10u);
  TempDir dir;
  std::string path = dir.Write("cut.vt3", log);
  // Counts down from one byte short to an empty file, so a single file can be shortened in place.
  // A fresh reader each time keeps a pending search from carrying over to the next cut.
  for (size_t k = log.size(); k-- > 0;) {
    std::filesystem::resize_file(path, k);
    vt3::VT3 reader(path);
    const Selection chosen = Choose(reader, picks);
    std::vector<std::string> lines = Drive(reader, chosen).Lines();
    // Must come before std::equal, which reads as many elements of fullLines as there are lines.
    ASSERT_LE(lines.size(), fullLines.size()) << "cut at " << k;
    ASSERT_TRUE(std::equal(lines.begin(), lines.end(), fullLines.begin())) << "cut at " << k;
  }
}

TEST(VT3Logs, FlippedBytesConvertAlikeAtEveryBlockSize) {
  ByteVec log = SurveyLog(9, 2);
  // The seed is fixed, so a failing variant number names the same damage on each run.
  std::mt19937 random(7);
  for (int variant = 0; variant < 60; ++variant) {
    ByteVec damaged = log;
    int flips = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < flips; ++i)
      damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    SCOPED_TRACE(variant);
    DriveAllBlocks(NewVT3, damaged, {{kFull}, {kChannel}, {kAp}, {kRtc}, {kGps}});
  }
}

TEST(VT3Logs, IdentifiedAndExampleConverts) {
  TempDir dir;
  auto found = IdentifyLog(dir.Write("id.vt3", VT3Log().header().record(4, {1}).bytes()));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->label, "QTX Vantor III");
  EXPECT_NE(dynamic_cast<vt3::VT3*>(found->product.get()), nullptr);

  std::string path = std::string(testing::SourceFolder()) + "/examples/survey.vt3";
  auto example = IdentifyLog(path);
  ASSERT_TRUE(example.has_value()) << path;
  // Borrowed from example, which must stay alive while reader is used.
  auto* reader = dynamic_cast<vt3::VT3*>(example->product.get());
  ASSERT_NE(reader, nullptr);
  const Selection chosen = Choose(*reader, {{kGps}, {kAp}});
  RunLog run = Drive(*reader, chosen);
  // The whole file was framed, with no tail left over.
  EXPECT_EQ(run.consumed, reader->InputSize());
  EXPECT_GT(run.Lines().size(), 50u);
}

}  // namespace
}  // namespace orvane::testing
