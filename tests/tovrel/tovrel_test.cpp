/*
 * Builds small Tovrel logs in memory, converts them through the shared harness and compares the
 * delimited text with literal lines. Most expectations rest on the reader keeping state: a record
 * updates the values of its own kind, and a data record writes one line of the selected types,
 * repeating what earlier records left in the others. The order of records in a log therefore
 * decides what each line shows. Framing, record kinds and the header's extent are also checked by
 * driving the reader one record at a time. The command-line tests run the built programs on a log
 * in a temporary directory and examine their exit status and output.
 */
#include "readers/tovrel/tovrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "logbuild/gps_message.h"
#include "logbuild/tovrel.h"
#include "readers/registry.h"
#include "readers/tovrel/format.h"
#include "support/paths.h"
#include "tovrel/length_framed_harness.h"

namespace orvane {
namespace {

using namespace testing;
using logbuild::LengthFramedLog;
using logbuild::Mac;
using logbuild::TextBytes;
namespace tv = logbuild::tovrel;
using T = Tovrel;

// Lines show this address as twelve upper-case hex digits without separators, 000A959D6816; the
// access-point table uses colons instead.
constexpr Mac kAddress = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};

// The zero block count and remainder give an extent of 0, so a run covers the whole file however
// many records a test adds. The header writes no line itself, which is why line counts below leave
// it out.
LengthFramedLog LogWithHeader() {
  LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  return log;
}

// The fix of the line-layout test and its 23 texts.
logbuild::GpsFix KnownFix() {
  // Angles are in units of 1/3600000 degree: 145800000 / 3600000 = 40.5 and -267300000 / 3600000 =
  // -74.25. Height and speed are in hundredths of a metre and of a metre per second, so 1000 is 10
  // m/s, or 22.37 MPH. Time and date are left at the defaults of GpsFix, and the text below
  // depends on those too.
  logbuild::GpsFix fix;
  fix.latitude = 145800000;    // 40.5 degrees north
  fix.longitude = -267300000;  // 74.25 degrees west
  fix.height = 10000;
  fix.speed = 1000;
  return fix;
}
// Holds the first 22 texts and a trailing comma; the caller appends the status as the 23rd. The
// minus sign appears only in the decimal degrees, while the separate degrees stay positive and the
// hemisphere letter carries the direction.
constexpr const char* kKnownFixText =
    "40.5000,40,30,30.0000,0,N,-74.2500,74,15,15.0000,0,W,09:05:00,09,05,00,03/07/2003,03,07,"
    "2003,328.10,22.37,";

TEST(TovrelIdentify, IdentifierAtByteTwelveOrFourteen) {
  TempDir dir;
  // Both offsets must lead to the same label and the same ten types. A log whose identifier is
  // found at just one of them would fail under the trace of the other.
  for (size_t at : {size_t{12}, size_t{14}}) {
    SCOPED_TRACE(at);
    LengthFramedLog log;
    log.record(tv::kHeader, tv::Header(0, 0, at));
    auto found = IdentifyLog(dir.Write("a.tlf", log.bytes()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "QTX Tovrel");
    EXPECT_EQ(found->product->TypeCount(), 10);
  }
}

TEST(TovrelLines, GpsThenApLayout) {
  LengthFramedLog log = LogWithHeader();
  log.record(tv::kGpsPosition, logbuild::BuildGpsMessage(KnownFix()));
  log.record(
      tv::kApLong,
      tv::ApPayload(
          {.channel = 6, .index = 2, .address = kAddress, .rssi = -80, .wep = 1, .staMode = 1},
          true));
  // The order of the picks sets the order of the columns, so the 23 GPS texts come before the six
  // of the access point.
  Converted c = Convert(MakeTovrel, log.bytes(), {All(T::kGpsData), All(T::kApData)});
  ASSERT_EQ(c.result.status, RunStatus::kComplete);
  const auto lines = Lines(c.text);
  // One titles line and one line for each of the two data records.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "Latitude (Dec. Deg.),Latitude (Deg.),Latitude (Min.),Latitude (Dec. Min.),"
            "Latitude (Sec.),Latitude (Hem.),Longitude (Dec. Deg.),Longitude (Deg.),"
            "Longitude (Min.),Longitude (Dec. Min.),Longitude (Sec.),Longitude (Hem.),"
            "Time (HH:MM:SS),Hour (HH),Minute (MM),Second (SS),Date (MM/DD/YY),Month (MM),"
            "Day (DD),Year (YY),Altitude (FT),Velocity (MPH),Status,"
            "Channel,Index,Address,RSSI,WEP,STA Mode");
  // Index 22 is the status, the last GPS column. Its wording is taken from the output, and the
  // test asks just that it is not empty and that the second line repeats it.
  const std::string status = Split(lines[1])[22];
  EXPECT_FALSE(status.empty());
  // The GPS record itself asks for a line; the AP has not been heard yet and shows zeros.
  EXPECT_EQ(lines[1], kKnownFixText + status + ",0,0,000000000000,0,disabled,AP Only");
  // The AP record leaves the GPS values alone, so the fix is written again in front of the new
  // access point.
  EXPECT_EQ(lines[2], kKnownFixText + status + ",6,2,000A959D6816,-80,enabled,All STA");
}

TEST(TovrelLines, EveryDelimiterAndTitlesChoice) {
  LengthFramedLog log = LogWithHeader();
  log.record(tv::kGpsPosition, logbuild::BuildGpsMessage(KnownFix()));
  log.record(tv::kApShort, tv::ApPayload({.channel = 1, .address = kAddress}, false));
  log.record(tv::kSsid, logbuild::SsidPayload(kAddress, "corp net"));
  // GPS is narrowed to two fields and placed between two full types, so delimiters are exercised
  // inside a type and across the joins.
  const std::vector<Pick> picks = {All(T::kSsidData), Only(T::kGpsData, {gps::kTime, gps::kStatus}),
                                   All(T::kApData)};
  // The comma text is the reference for the other delimiters. Replacing its commas gives the
  // expected text as long as no title or value holds a comma of its own; the space in "corp net"
  // must stay as it is when the delimiter is a space too.
  const std::string comma = Convert(MakeTovrel, log.bytes(), picks).text;
  for (char d : {';', ' ', '\t'}) {
    SCOPED_TRACE(static_cast<int>(d));
    std::string expected = comma;
    std::replace(expected.begin(), expected.end(), ',', d);
    EXPECT_EQ(Convert(MakeTovrel, log.bytes(), picks,
                      {.settings = {.delimiter = d, .titles = true, .crlf = false}})
                  .text,
              expected);
  }
  // The delimiter is not named here, so the default of RunSettings applies instead of the one in
  // ConvertOptions. The comparison below holds that default to a comma as well.
  const std::string untitled =
      Convert(MakeTovrel, log.bytes(), picks, {.settings = {.titles = false, .crlf = false}}).text;
  // Dropping everything up to the first line feed removes the titles line; the data lines must be
  // the same with or without it.
  EXPECT_EQ(untitled, comma.substr(comma.find('\n') + 1));
  // 21 characters are the 12 hex digits, the delimiter and the 8 characters of "corp net". The
  // SSID record is the last one, so the last line is the first to carry its values.
  EXPECT_EQ(Lines(untitled).back().substr(0, 21), "000A959D6816,corp net");
}

TEST(TovrelLines, NothingSelectedOrNothingCheckedGivesBareLines) {
  LengthFramedLog log = LogWithHeader();
  log.record(tv::kPer, tv::PerPayload(3, 384));
  // The first choice selects no type; the second selects PER but checks none of its fields. Both
  // keep the empty titles line and one empty line for the PER record, so the number of lines still
  // follows the records.
  for (const std::vector<Pick>& picks : {std::vector<Pick>{}, {Only(T::kPerData, {})}}) {
    EXPECT_EQ(Convert(MakeTovrel, log.bytes(), picks).text, "\n\n");
  }
}

TEST(TovrelSeries, CorrelationWrittenOncePerValueUnderRepeatedTitles) {
  // Correlations are in units of 1/2048 and shown as percentages: 2048 gives 100.0, 1024 gives
  // 50.0 and 3 gives 0.146, written 0.1. Values not set here are zero.
  tv::Multipath m{.channel = 4, .channelRssi = -61, .staMode = 1};
  m.correlation[0] = 2048;
  m.correlation[1] = 1024;
  m.correlation[21] = 3;  // 0.146...
  LengthFramedLog log = LogWithHeader();
  log.record(tv::kMultipathLong, tv::MultipathPayload(m, true));
  auto lines = Lines(
      Convert(MakeTovrel, log.bytes(), {Only(T::kMultipathData, {tovrel::multipath::kCorrelation})})
          .text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Repeat("Correlation Data", 22));
  // Two set values, 19 zeros and the last value make the 22 columns that the repeated title
  // announces.
  EXPECT_EQ(lines[1], "100.0,50.0," + Repeat("0.0", 19) + ",0.1");

  lines = Lines(Convert(MakeTovrel, log.bytes(), {All(T::kMultipathData)}).text);
  // 25 columns are the channel, 22 correlations, the channel RSSI and the STA mode. One field thus
  // takes 22 columns, and a column's index is not its field's index.
  EXPECT_EQ(Split(lines[0]).size(), 25u);
  EXPECT_EQ(lines[1], "4,100.0,50.0," + Repeat("0.0", 19) + ",0.1,-61,All STA");
}

TEST(TovrelSeries, SpectrumWritesThirtyOneLevels) {
  // A level is the sample divided by 256, less 90: 0 gives -90.00, -256 gives -91.00 and 90 * 256
  // gives 0.00.
  tv::Spectrum s{.channel = 11, .channelRssi = -70};
  s.samples[0] = 0;
  s.samples[1] = -256;
  s.samples[2] = 90 * 256;
  s.samples[3] = 384;                                 // -88.5
  for (size_t i = 4; i < 31; ++i) s.samples[i] = 32;  // -89.875 rounds away from zero
  s.samples[31] = 12345;                              // never written
  LengthFramedLog log = LogWithHeader();
  log.record(tv::kSpectrum, tv::SpectrumPayload(s));
  const auto lines = Lines(Convert(MakeTovrel, log.bytes(), {All(T::kSpectrumData)}).text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Channel," + Repeat("Individual RSSI", 31) + ",Channel RSSI");
  // The four distinct levels and 27 equal ones make 31. If the thirty-second sample were written,
  // 12345 / 256 - 90 would add a column of -41.78.
  EXPECT_EQ(lines[1], "11,-90.00,-91.00,0.00,-88.50," + Repeat("-89.88", 27) + ",-70");
}

TEST(TovrelLines, ApSearchWithoutResultLeavesTheTypeOut) {
  LengthFramedLog log = LogWithHeader();
  // Channel 255 marks a search without result even when an address comes with it. Channel 254
  // below is written like any other channel, so 255 is the only value tested here that drops the
  // type.
  log.record(tv::kApSearch, tv::ApSearchPayload({.channel = 255, .address = kAddress}));
  log.record(tv::kApSearch,
             tv::ApSearchPayload({.channel = 6, .address = kAddress, .actualChannel = 7}));
  log.record(tv::kApSearch, tv::ApSearchPayload({.channel = 254}));
  // A marker writes no line of its own; the 9 first shows on the line of the search after it.
  log.record(tv::kMarker, {9});
  log.record(tv::kApSearch, tv::ApSearchPayload({.channel = 255}));
  const auto lines = Lines(Convert(MakeTovrel, log.bytes(),
                                   {Only(T::kApData, {tovrel::ap::kChannel}), All(T::kApSearchData),
                                    Only(T::kOtherFields, {tovrel::other::kMarker})})
                               .text);
  // The titles and one line per search record: a search without result still asks for its line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Channel,Channel #,Address,Actual Ch.,Marker");
  // The type between the channel and the marker disappears together with its delimiter, leaving
  // two columns under five titles. Later columns move left on such a line.
  EXPECT_EQ(lines[1], "0,0");
  EXPECT_EQ(lines[2], "0,6,000A959D6816,7,0");
  EXPECT_EQ(lines[3], "0,254,000000000000,0,0");
  // The values of the previous search must not be repeated here, although other kinds do keep
  // theirs from line to line.
  EXPECT_EQ(lines[4], "0,9");
  // Alone on the line, a search without result leaves an empty line.
  EXPECT_EQ(Convert(MakeTovrel, log.bytes(), {All(T::kApSearchData)}, {}).text.substr(0, 30),
            "Channel #,Address,Actual Ch.\n\n");
}

// A kind the log has not given yet shows as an all-zero record of it would, in the line through
// the program: the spectrum at its floor, the search on channel 0 rather than left out.
TEST(TovrelLines, KindsNotYetLoggedShowAsAllZeroRecords) {
  // This goes through the program because its choices are its own: types are given by number with
  // -t, and lines end in CR LF, where the harness asks for a bare line feed.
  TempDir dir;
  LengthFramedLog log = LogWithHeader();
  // PER is not among the selected types; its record is there because something has to ask for a
  // line.
  log.record(tv::kPer, tv::PerPayload(3, 0));
  const std::string path = dir.Write("a.tlf", log.bytes());
  auto [out, status] = RunProgram(
      std::string(testing::OrvaneProgram()) + " convert -q --no-titles " + path + " -o - -t " +
      std::to_string(T::kSpectrumData) + " -t " + std::to_string(T::kApSearchData));
  ASSERT_EQ(status, 0);
  // A zero sample gives 0 / 256 - 90 = -90.00, hence the 31 equal levels between the channel and
  // the channel RSSI. The last three texts are the search, kept because its channel is 0 and not
  // 255.
  EXPECT_EQ(out, "0," + Repeat("-90.00", 31) + ",0,0,000000000000,0\r\n");
}

TEST(TovrelLines, ByteTextForms) {
  LengthFramedLog log = LogWithHeader();
  // Channel 0xB0 is unsigned, RSSI 0xB0 signed.
  log.record(tv::kApShort, {0xB0, 0xFF, 0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16, 0xB0, 0x02});
  log.record(tv::kSurvey, tv::SurveyPayload({.channel = 1,
                                             .address = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45},
                                             .actualChannel = 2,
                                             .rssi = 127}));
  // PER values are in units of 1/256: 384 gives 1.50 and -128 gives -0.50.
  log.record(tv::kPer, tv::PerPayload(3, 384));
  log.record(tv::kPer, tv::PerPayload(200, -128));
  log.record(tv::kPer, tv::PerPayload(0, -1));  // -0.0039 shows no sign
  const auto lines = Lines(
      Convert(MakeTovrel, log.bytes(),
              {All(T::kApData), Only(T::kSurveyData, {tovrel::survey::kAddress}), All(T::kPerData)})
          .text);
  ASSERT_EQ(lines.size(), 6u);
  // The byte 0xB0 reads 176 as a channel and 176 - 256 = -80 as an RSSI. The WEP byte is 2, so
  // "enabled" does not need exactly 1. This short form has no STA mode byte, which gives "AP
  // Only".
  EXPECT_EQ(lines[1], "176,255,000A959D6816,-80,enabled,AP Only,000000000000,0,0.00");
  EXPECT_EQ(lines[2], "176,255,000A959D6816,-80,enabled,AP Only,ABCDEF012345,0,0.00");
  EXPECT_EQ(Split(lines[3]).back(), "1.50");
  EXPECT_EQ(Split(lines[4]).back(), "-0.50");
  // Six AP columns and one survey address come first, so index 7 is the first PER column. A value
  // of 200 would turn negative if the byte were read as signed.
  EXPECT_EQ(Split(lines[4])[7], "200");
  EXPECT_EQ(Split(lines[5]).back(), "0.00");
}

TEST(TovrelLines, FullPerValuesInRateOrder) {
  // These pairs reach the ends of the signed 16-bit range: 32767 / 256 = 127.996 rounds to 128.00,
  // and -32768 / 256 is exactly -128.00. The smallest step, 1 / 256 = 0.0039, rounds to 0.00.
  tv::FullPer f{
      .channel = 9, .per = {256, 512, -128, 32767}, .usage = {1, 25600, 0, -32768}, .staMode = 1};
  LengthFramedLog log = LogWithHeader();
  log.record(tv::kFullPerLong, tv::FullPerPayload(f, true));
  const auto lines = Lines(Convert(MakeTovrel, log.bytes(), {All(T::kFullPerData)}).text);
  EXPECT_EQ(lines[0],
            "Channel,1MB PER,2MB PER,5.5MB PER,11MB PER,1MB Usage,2MB Usage,5.5MB Usage,"
            "11MB Usage,STA Mode");
  EXPECT_EQ(lines[1], "9,1.00,2.00,-0.50,128.00,0.00,100.00,0.00,-128.00,All STA");
}

// The short forms lack the trailing STA mode byte: it must not survive from a long form.
TEST(TovrelShortForms, StaModeReadsZeroAfterLongForm) {
  struct Case {
    const char* name;
    uint8_t longType, shortType;
    logbuild::Bytes longPayload, shortPayload;
    int type, staField;
  };
  // Each pair of payloads has different channels, so a line shows which record it came from. The
  // multipath mode of 7 must read "All STA" just as 1 does.
  const Case cases[] = {
      {"AP", tv::kApLong, tv::kApShort, tv::ApPayload({.channel = 1, .staMode = 1}, true),
       tv::ApPayload({.channel = 2, .staMode = 1}, false), T::kApData, tovrel::ap::kStaMode},
      {"Multipath", tv::kMultipathLong, tv::kMultipathShort,
       tv::MultipathPayload({.channel = 1, .staMode = 7}, true),
       tv::MultipathPayload({.channel = 2}, false), T::kMultipathData, tovrel::multipath::kStaMode},
      {"Full PER", tv::kFullPerLong, tv::kFullPerShort,
       tv::FullPerPayload({.channel = 1, .staMode = 1}, true),
       tv::FullPerPayload({.channel = 2}, false), T::kFullPerData, tovrel::full_per::kStaMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LengthFramedLog log = LogWithHeader();
    log.record(c.longType, c.longPayload);
    log.record(c.shortType, c.shortPayload);
    // The long form comes again after the short one, so a mode that stayed at zero would show as
    // well.
    log.record(c.longType, c.longPayload);
    // Field 0 is the channel in all three types, which lets one expectation serve every case.
    const auto lines = Lines(Convert(MakeTovrel, log.bytes(), {Only(c.type, {0, c.staField})},
                                     {.settings = {.titles = false, .crlf = false}})
                                 .text);
    EXPECT_EQ(lines, (std::vector<std::string>{"1,All STA", "2,AP Only", "1,All STA"}));
  }
}

TEST(TovrelText, FirmwareAndSerialNumberKeepEightCharacters) {
  struct Case {
    std::string payload;
    const char* text;
  } cases[] = {
      {"ABCDEFGHIJ", "ABCDEFGH"},
      {std::string("V1\0XY", 5), "V1"},
      {"", ""},  // a bare type byte clears the text
      {"12345678", "12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LengthFramedLog log = LogWithHeader();
    log.record(tv::kPer, {});  // a line before either text has arrived
    // The old texts fill all eight characters, so any that outlive a shorter text show up in the
    // last line.
    log.record(tv::kFirmwareVersion, TextBytes("OLDVERSN"));
    log.record(tv::kSerialNumber, TextBytes("OLDSERNO"));
    log.record(tv::kFirmwareVersion, TextBytes(c.payload));
    log.record(tv::kSerialNumber, TextBytes(c.payload));
    log.record(tv::kSerialOutput, {2});
    log.record(tv::kPer, {});
    const auto lines = Lines(Convert(MakeTovrel, log.bytes(), {All(T::kOtherFields)}).text);
    // Titles and the two PER records; the firmware, serial number and serial output records change
    // state without writing a line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], ",,disabled,0");
    // The serial output byte of 2 reads "enabled", and the marker stays at 0 because no record
    // sets it.
    EXPECT_EQ(lines[2], std::string(c.text) + "," + c.text + ",enabled,0");
  }
}

TEST(TovrelText, SsidFillsItsThirtyTwoBytes) {
  LengthFramedLog log = LogWithHeader();
  // 32 characters leave no room for a terminator, so the reader has to stop at the field's size.
  // The short name that follows must not be trailed by what is left of these.
  log.record(tv::kSsid, logbuild::SsidPayload(kAddress, std::string(32, 'S')));
  log.record(tv::kSsid, logbuild::SsidPayload(kAddress, "lab"));
  const auto lines =
      Lines(Convert(MakeTovrel, log.bytes(), {Only(T::kSsidData, {tovrel::ssid::kSsid})}).text);
  EXPECT_EQ(lines[1], std::string(32, 'S'));
  EXPECT_EQ(lines[2], "lab");
}

// A record shorter than its payload must not show bytes of the longer record before it.
TEST(TovrelShortRecords, MissingBytesReadAsZero) {
  LengthFramedLog log = LogWithHeader();
  log.record(
      tv::kApLong,
      tv::ApPayload(
          {.channel = 1, .index = 2, .address = kAddress, .rssi = -40, .wep = 1, .staMode = 1},
          true));
  // Three bytes cover the channel, the index and the first address byte. The other address bytes,
  // RSSI, WEP and STA mode must read as zero, not as the values of the full record before it.
  log.record(tv::kApLong, {5, 6, 0xAA});
  log.record(tv::kGpsPosition, logbuild::BuildGpsMessage(KnownFix()));
  // The message ends after its month and day, 12 and 31. The year then reads 0 and the date
  // 12/31/0000, with position and altitude back at zero.
  log.record(tv::kGpsPosition, {'@', '@', 'H', 'a', 12, 31});
  const auto lines =
      Lines(Convert(MakeTovrel, log.bytes(),
                    {All(T::kApData),
                     Only(T::kGpsData, {gps::kLatitudeDecimalDegrees, gps::kDate, gps::kAltitude})})
                .text);
  ASSERT_EQ(lines.size(), 5u);
  // No GPS record has arrived at this point, and the date shows as 01/01/2000, which differs from
  // what the cut message gives two lines further on.
  EXPECT_EQ(lines[2], "5,6,AA0000000000,0,disabled,AP Only,0.0000,01/01/2000,0.00");
  EXPECT_EQ(lines[3], "5,6,AA0000000000,0,disabled,AP Only,40.5000,03/07/2003,328.10");
  EXPECT_EQ(lines[4], "5,6,AA0000000000,0,disabled,AP Only,0.0000,12/31/0000,0.00");
}

TEST(TovrelRecords, FramingLimitsEndTheStream) {
  // The size is that of the payload without the type byte, so a record's length word holds n + 1.
  auto body = [](size_t n) { return logbuild::Bytes(n, 0x41); };
  struct Case {
    const char* name;
    LengthFramedLog log;
    std::vector<std::pair<int32_t, int32_t>> records;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, {}});
  cases.push_back({"one byte", LengthFramedLog().raw(std::vector<uint8_t>{1}), {}});
  // 4095 payload bytes and the type make a body of 4096, the longest accepted. The reported count
  // of 4098 adds the two bytes of the length word, just as the PER record counts 2 + 1 + 3 = 6.
  cases.push_back({"longest body",
                   LengthFramedLog().record(30, body(4095)).record(tv::kPer, {1, 0, 1}),
                   {{4098, 0}, {6, 1}}});
  // One more payload byte gives a body of 4097. The stream ends there instead of skipping ahead,
  // so the intact record of type 9 behind it is not read.
  cases.push_back({"body above 4096 mid-file",
                   LengthFramedLog().record(tv::kPer, {}).record(30, body(4096)).record(9, {}),
                   {{3, 1}}});
  // A body has at least its type byte, so a length of 0 cannot be a record and ends the stream
  // even with a good record behind it.
  cases.push_back({"length 0 mid-file",
                   LengthFramedLog().record(tv::kPer, {}).length(0).record(tv::kPer, {}),
                   {{3, 1}}});
  cases.push_back(
      {"body cut short", LengthFramedLog().record(tv::kPer, {}).length(5).raw(body(4)), {{3, 1}}});
  cases.push_back(
      {"length word cut", LengthFramedLog().record(tv::kPer, {}).length(3).cut(1), {{3, 1}}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordDriver d(MakeTovrel, c.log.bytes());
    EXPECT_EQ(d.ReadAll(), c.records);
  }
}

TEST(TovrelRecords, KindsOfEveryRecordType) {
  // State-only types are listed although an unlisted type is expected to be state-only too; the
  // entries mark them as types the reader handles.
  const std::map<int, int32_t> known = {
      {0, kExtent},    {1, kStateOnly}, {2, kDataLine},  {3, kDataLine},   {4, kDataLine},
      {5, kDataLine},  {8, kStateOnly}, {9, kDataLine},  {15, kStateOnly}, {18, kDataLine},
      {19, kDataLine}, {20, kDataLine}, {21, kDataLine}, {22, kStateOnly}, {23, kDataLine},
      {24, kDataLine}, {25, kDataLine},
  };
  LengthFramedLog log;
  // Empty payloads show that the kind follows from the type byte alone. Types are added in
  // ascending order, so a record's position is its type.
  for (int type = 0; type < 256; ++type) log.record(static_cast<uint8_t>(type), {});
  RecordDriver d(MakeTovrel, log.bytes());
  const auto records = d.ReadAll();
  ASSERT_EQ(records.size(), 256u);
  for (int type = 0; type < 256; ++type) {
    auto it = known.find(type);
    EXPECT_EQ(records[static_cast<size_t>(type)].second,
              it == known.end() ? kStateOnly : it->second)
        << type;
  }
}

TEST(TovrelRecords, UnusedTypesChangeNothing) {
  LengthFramedLog log = LogWithHeader();
  log.record(tv::kApLong, tv::ApPayload({.channel = 3, .address = kAddress, .rssi = -50}, true));
  // 60 bytes of 0x5A would visibly change the AP or PER columns if one of these types were stored
  // in them.
  for (uint8_t type : {6, 7, 26, 255}) log.record(type, logbuild::Bytes(60, 0x5A));
  log.record(tv::kPer, tv::PerPayload(1, 256));
  RecordDriver d(MakeTovrel, log.bytes());
  d.Select({All(T::kApData), All(T::kPerData)});
  EXPECT_EQ(d.Next(), kExtent);
  EXPECT_EQ(d.Next(), kDataLine);
  const std::string before = d.Line();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.Next(), kStateOnly);
  // Line writes the current state without reading, so it can be compared before and after the four
  // records.
  EXPECT_EQ(d.Line(), before);
  EXPECT_EQ(d.Next(), kDataLine);
  EXPECT_EQ(d.Line(), "3,0,000A959D6816,-50,disabled,AP Only,1,1.00");
  EXPECT_EQ(d.Next(), -1);
}

TEST(TovrelExtent, HeaderSetsTheBytesToConvert) {
  // The extent is blocks * 512 + remainder: 2 * 512 + 100 = 1124, and 65535 * 512 + 65535 =
  // 33619455, which still fits a signed 32-bit integer.
  struct Case {
    uint16_t blocks, remainder;
    int32_t extent;
    int64_t total;
    int64_t lines;
  } cases[] = {
      // 20 header bytes and 155 per GPS record: the run stops at the record passing 1124.
      {2, 100, 1124, 1124, 8},
      {0, 0, 0, 20 + 155 * 10, 10},            // an extent of 0 leaves the file size
      {65535, 65535, 33619455, 33619455, 10},  // the largest extent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extent);
    LengthFramedLog log;
    log.record(tv::kHeader, tv::Header(c.blocks, c.remainder));
    for (int i = 0; i < 10; ++i) log.record(tv::kGpsPosition, logbuild::BuildGpsMessage({}));
    {
      // The header has to be read before DataExtent has the log's value, hence the Next above it.
      // The inner scope closes this reader before the whole run starts.
      RecordDriver d(MakeTovrel, log.bytes());
      EXPECT_EQ(d.Next(), kExtent);
      EXPECT_EQ(d.product().DataExtent(), c.extent);
    }
    Converted run =
        Convert(MakeTovrel, log.bytes(), {Only(T::kGpsData, {gps::kLatitudeDecimalDegrees})});
    EXPECT_EQ(run.result.status, RunStatus::kComplete);
    // A nonzero extent is reported as it stands, even beyond the file: the last case gives
    // 33619455 for a file of 1570 bytes.
    EXPECT_EQ(run.result.totalBytes, c.total);
    // Seven GPS records end at 20 + 7 * 155 = 1105, still short of 1124, so an eighth is read and
    // ends at 1260. With the largest extent the file runs out first, after ten lines.
    EXPECT_EQ(run.result.lines, c.lines);
  }
}

// One record of every kind the reader knows, and one it does not.
LengthFramedLog EveryRecordLog(std::vector<bool>& isData) {
  LengthFramedLog log;
  // Keeps the flags in step with the records, one per record in log order. The cut test indexes
  // them by record and requires equal counts, so records should be added through here.
  auto add = [&](uint8_t type, std::span<const uint8_t> payload, bool data) {
    log.record(type, payload);
    isData.push_back(data);
  };
  add(tv::kHeader, tv::Header(0, 0), false);
  add(tv::kFirmwareVersion, TextBytes("T2.41"), false);
  add(tv::kSerialNumber, TextBytes("SN77"), false);
  add(tv::kSerialOutput, logbuild::Bytes{1}, false);
  add(tv::kGpsPosition, logbuild::BuildGpsMessage(KnownFix()), true);
  add(tv::kApShort, tv::ApPayload({.channel = 1, .address = kAddress, .rssi = -60}, false), true);
  add(tv::kApLong, tv::ApPayload({.channel = 6, .rssi = -70, .wep = 1, .staMode = 1}, true), true);
  add(tv::kMultipathShort, tv::MultipathPayload({.channel = 6, .correlation = {2048, 99}}, false),
      true);
  add(tv::kMultipathLong, tv::MultipathPayload({.channel = 7, .staMode = 1}, true), true);
  add(tv::kSpectrum, tv::SpectrumPayload({.channel = 3, .samples = {256, -256}}), true);
  // Flagged as data although the search found nothing: its type is left out, but the line is still
  // written.
  add(tv::kApSearch, tv::ApSearchPayload({.channel = 255}), true);
  add(tv::kApSearch, tv::ApSearchPayload({.channel = 4, .address = kAddress}), true);
  add(26, logbuild::Bytes{1, 2, 3}, false);
  add(tv::kPer, tv::PerPayload(2, 300), true);
  add(tv::kSsid, logbuild::SsidPayload(kAddress, "net"), true);
  add(tv::kFullPerShort, tv::FullPerPayload({.channel = 1, .per = {1, 2, 3, 4}}, false), true);
  add(tv::kFullPerLong, tv::FullPerPayload({.channel = 2, .staMode = 1}, true), true);
  add(tv::kSurvey, tv::SurveyPayload({.channel = 5, .rssi = -90}), true);
  add(tv::kMarker, logbuild::Bytes{4}, false);
  add(tv::kPer, tv::PerPayload(2, -300), true);
  return log;
}

std::vector<Pick> EveryType() {
  std::vector<Pick> picks;
  // Counts down, so type 9 takes the first position on the line and type 0 the last; the line's
  // order is the reverse of the type numbers.
  for (int t = 9; t >= 0; --t) picks.push_back(All(t));
  return picks;
}

TEST(TovrelRobustness, LogCutAtEveryByteConvertsItsWholeRecords) {
  std::vector<bool> isData;
  LengthFramedLog log = EveryRecordLog(isData);
  // Every prefix is converted twice, so the work grows with the square of the log's size; records
  // added to the log make this test noticeably slower. The header's extent of 0 lets each prefix
  // be measured by its own size.
  ExpectEveryCutConverts(MakeTovrel, log, EveryType(), isData);
}

TEST(TovrelRobustness, NoiseNeverCrashes) {
  TempDir dir;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    LengthFramedLog log;
    // A plausible length first, so some noise is taken as records.
    log.length(static_cast<uint16_t>(1 + seed * 37 % 300)).garbage(2000, seed);
    Converted c = ConvertIn(dir, MakeTovrel, log.bytes(), EveryType());
    ASSERT_EQ(c.result.status, RunStatus::kComplete);
    // The text of a noise log is not predictable, so the checks are that the run completes and
    // does not claim more bytes than the log has.
    ASSERT_LE(c.result.doneBytes, static_cast<int64_t>(log.size()));
  }
}

TEST(TovrelSample, SynthLogIsRecognisedAndConvertsAlikeAtEveryBlockSize) {
  TempDir dir;
  const std::string path = dir.Path("walk.tlf");
  ASSERT_EQ(
      RunProgram(std::string(testing::SynthProgram()) + " tovrel --seed 3 --size 30000 -o " + path)
          .second,
      0);
  const std::string bytes = ReadFile(path);
  ASSERT_GE(bytes.size(), 30000u);

  // Every record type the reader knows is in it, and the header tells the true length.
  std::map<int, int> seen;
  size_t at = 0;
  // Walks the records independently of the reader. The type byte is read before the end is
  // checked; if the file stopped right after a length word, the index would be the string's size,
  // which yields a null character, and the position check after the loop would fail.
  while (at + 2 <= bytes.size()) {
    // The length is little-endian. Without the casts, a byte of 0x80 or more would be
    // sign-extended where char is signed and spoil the upper bits.
    const size_t length = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                << 8;
    ASSERT_GE(length, 1u);
    ++seen[static_cast<uint8_t>(bytes[at + 2])];
    // The length covers the type byte but not its own two bytes.
    at += 2 + length;
  }
  // The last record must end exactly at the end of the file, with no partial record behind it.
  EXPECT_EQ(at, bytes.size());
  for (int type : {0, 1, 2, 3, 4, 5, 8, 9, 15, 18, 19, 20, 21, 22, 23, 24, 25}) {
    EXPECT_GT(seen[type], 0) << type;
  }
  auto found = IdentifyLog(path);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->label, "QTX Tovrel");

  const logbuild::Bytes log(bytes.begin(), bytes.end());
  Converted whole = Convert(MakeTovrel, log, EveryType());
  EXPECT_EQ(whole.result.totalBytes, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(whole.result.doneBytes, static_cast<int64_t>(bytes.size()));
  // Blocks of 1 and 7 bytes split length words and bodies across reads, unlike the default block
  // size behind the reference text.
  for (size_t block : {size_t{1}, size_t{7}}) {
    EXPECT_EQ(Convert(MakeTovrel, log, EveryType(), {.blockSize = block}).text, whole.text)
        << block;
  }
}

// Each record that names an access point reaches the access-point table with what its line
// shows under the address, channel, RSSI, privacy and name roles; a search without result
// names none.
TEST(TovrelCommandLine, AccessPointsReachTheTableAsTheirLinesShowThem) {
  // Distinct addresses, one per source, so that each row can be traced back to the record that
  // made it.
  constexpr Mac kShort = {0x00, 0x40, 0x96, 0x00, 0x00, 0x01};
  constexpr Mac kLong = {0x00, 0x40, 0x96, 0x00, 0x00, 0x02};
  constexpr Mac kSurveyed = {0x00, 0x40, 0x96, 0x00, 0x00, 0x03};
  constexpr Mac kSearched = {0x00, 0x40, 0x96, 0x00, 0x00, 0x04};
  constexpr Mac kNotFound = {0x00, 0x40, 0x96, 0x00, 0x00, 0x05};
  LengthFramedLog log = LogWithHeader();
  log.record(tv::kGpsPosition, logbuild::BuildGpsMessage(KnownFix()));
  log.record(tv::kApShort,
             tv::ApPayload({.channel = 6, .address = kShort, .rssi = -61, .wep = 1}, false));
  log.record(tv::kApLong,
             tv::ApPayload({.channel = 11, .index = 3, .address = kLong, .rssi = -70, .staMode = 1},
                           true));
  // The table takes a survey's and a search's actual channel, not the one searched.
  log.record(
      tv::kSurvey,
      tv::SurveyPayload({.channel = 3, .address = kSurveyed, .actualChannel = 4, .rssi = -55}));
  log.record(tv::kApSearch,
             tv::ApSearchPayload({.channel = 2, .address = kSearched, .actualChannel = 9}));
  log.record(tv::kApSearch, tv::ApSearchPayload({.channel = 255, .address = kNotFound}));
  // Names the access point of the short form, so both records must end up in one row, with two
  // sightings.
  log.record(tv::kSsid, logbuild::SsidPayload(kShort, "lobby"));
  TempDir dir;
  const std::string path = dir.Write("a.tlf", log.bytes());
  // No registry of vendors: a maker's name may hold a comma, which Split does not take.
  auto [out, status] =
      RunProgram("ORVANE_IEEE_DATA=" + dir.Path("none") + " " +
                 std::string(testing::OrvaneProgram()) + " aps -q -f csv " + path + " -o -");
  ASSERT_EQ(status, 0);
  // Each row by its address, each cell by its column's title.
  std::map<std::string, std::map<std::string, std::string>> rows;
  std::vector<std::string> titles;
  for (const std::string& line : Lines(out)) {
    std::vector<std::string> cells = Split(line);
    if (titles.empty()) {
      titles = cells;
      continue;
    }
    // Pads a row that has fewer cells than there are titles, so that the loop below can index
    // every title.
    cells.resize(titles.size());
    // The address is the first column and serves as the key; a second row for the same address
    // would overwrite the first and show up in the row count.
    for (size_t i = 0; i < titles.size(); ++i) rows[cells[0]][titles[i]] = cells[i];
  }
  // An empty text means the record carries no such value: a survey line has no privacy, and a
  // search line has neither privacy nor RSSI. The SSID record adds a sighting to the first row
  // without changing its channel or RSSI.
  struct Expected {
    const char* bssid;
    const char* ssid;
    const char* channel;
    const char* privacy;
    const char* sightings;
    const char* maxRssi;
  } expected[] = {
      {"00:40:96:00:00:01", "lobby", "6", "Encrypted", "2", "-61"},
      {"00:40:96:00:00:02", "", "11", "Open", "1", "-70"},
      {"00:40:96:00:00:03", "", "4", "", "1", "-55"},
      {"00:40:96:00:00:04", "", "9", "", "1", ""},
  };
  // Four rows for five addresses: the search on channel 255 must not add one for its address.
  ASSERT_EQ(rows.size(), std::size(expected)) << out;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.bssid);
    ASSERT_TRUE(rows.count(e.bssid));
    auto& row = rows[e.bssid];
    EXPECT_EQ(row["SSID"], e.ssid);
    EXPECT_EQ(row["Channel"], e.channel);
    EXPECT_EQ(row["Privacy"], e.privacy);
    EXPECT_EQ(row["Sightings"], e.sightings);
    EXPECT_EQ(row["Max RSSI"], e.maxRssi);
  }
}

TEST(TovrelCommandLine, TypesListsTheTable) {
  TempDir dir;
  LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0, 14));
  const std::string path = dir.Write("a.tlf", log.bytes());
  auto [out, status] = RunProgram(std::string(testing::OrvaneProgram()) + " types " + path);
  ASSERT_EQ(status, 0);
  const auto lines = Lines(out);
  // One line for the label, ten for the types, then the fields of each type starting with the 23
  // of GPS. Multipath counts 4 and the spectrum 3, since a series is one field here however many
  // columns it fills.
  ASSERT_EQ(lines.size(), 1u + 10u + 23u + 6 + 3 + 4 + 2 + 10 + 3 + 2 + 4 + 4);
  EXPECT_EQ(lines[0], "QTX Tovrel");
  EXPECT_EQ(lines[1], "0\tGPS");
  // Field lines start with a tab and the field's number within its type, so the last of the four
  // other fields is number 3.
  EXPECT_EQ(lines.back(), "\t3\tMarker");
}

}  // namespace
}  // namespace orvane
