/*
 * Exercises the GPS path from raw message bytes to output text. BuildGpsMessage turns a GpsFix
 * into bytes, TGPS::Decode reads them into positions, clock and fix mode, and DecodeAngle and
 * ObservedTime::Of are also checked directly with hand-picked numbers. The last tests go through a
 * FakeProduct whose GPS state is fed by hand, so they check the text fields for a selection
 * without opening a log.
 */
#include <gtest/gtest.h>

#include "core/observations.h"
#include "fake_product.h"
#include "gps/tgps.h"
#include "logbuild/gps_message.h"

namespace orvane {
namespace {

using logbuild::BuildGpsMessage;
using logbuild::GpsFix;

// The hemispheres start as S and W because an angle of zero decodes to those; only a value above
// zero gives N or E.
TEST(Gps, DefaultsBeforeAnyMessage) {
  TGPS g;
  EXPECT_EQ(g.DateText(), "01/01/2000");
  EXPECT_EQ(g.TimeText(), "12:00:00");
  EXPECT_EQ(g.FixText(), "Reserved");
  EXPECT_EQ(g.position2.latitude.hemisphere, 'S');
  EXPECT_EQ(g.position2.longitude.hemisphere, 'W');
}

// Angles are in milliarcseconds: 3600000 to a degree, 60000 to a minute, 1000 to a second.
// 146550000 holds 40 degrees with 2550000 left, which is 42.5 minutes, hence 42 minutes 30
// seconds. For negative input only decimalDegrees keeps the sign; the other parts are magnitudes
// and the hemisphere carries the direction.
TEST(Gps, AnglesSplitIntoDegreesMinutesSeconds) {
  struct Case {
    int32_t mas;
    bool latitude;
    int degrees, minutes, seconds;
    double decimalDegrees, decimalMinutes;
    char hemisphere;
  } cases[] = {
      {146550000, true, 40, 42, 30, 40.708333333333336, 42.5, 'N'},
      {-266445000, false, 74, 0, 45, -74.0125, 0.75, 'W'},
      {0, true, 0, 0, 0, 0.0, 0.0, 'S'},
      {0, false, 0, 0, 0, 0.0, 0.0, 'W'},
      {-1, true, 0, 0, 0, -1 / 3600000.0, 1 / 60000.0, 'S'},
      {60000 * 7 + 59999, false, 0, 7, 59, (60000 * 7 + 59999) / 3600000.0, 7.99998333, 'E'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mas);
    GpsAngle a = DecodeAngle(c.mas, c.latitude);
    EXPECT_EQ(a.degrees, c.degrees);
    EXPECT_EQ(a.minutes, c.minutes);
    EXPECT_EQ(a.seconds, c.seconds);
    EXPECT_NEAR(a.decimalDegrees, c.decimalDegrees, 1e-12);
    EXPECT_NEAR(a.decimalMinutes, c.decimalMinutes, 1e-8);
    EXPECT_EQ(a.hemisphere, c.hemisphere);
  }
}

TEST(Gps, DecodesBigEndianFieldsFromTheSecondBlock) {
  GpsFix fix;
  fix.month = 3;
  fix.day = 7;
  fix.year = 2003;
  fix.hour = 9;
  fix.minute = 5;
  fix.second = 0;
  fix.latitude = 146550000;
  fix.longitude = -266445000;
  fix.height = 10000;
  fix.speed = 1000;
  // An odd value shows the rounding: 51 decodes to 25.0, not 25.5, so halving drops the fraction.
  fix.temperature = 51;
  auto m = BuildGpsMessage(fix);
  TGPS g;
  g.Decode(m.data());
  EXPECT_EQ(g.DateText(), "03/07/2003");
  EXPECT_EQ(g.TimeText(), "09:05:00");
  EXPECT_EQ(g.position2.latitude.degrees, 40);
  EXPECT_EQ(g.position2.height1, 10000.0);
  EXPECT_EQ(g.speed3D, 1000);
  EXPECT_EQ(g.temperature, 25.0);
  EXPECT_STREQ(g.idTag.data(), "ORVGPS");
  struct {
    uint8_t status;
    const char* text;
  } fixes[] = {{0xE0, "3D Fix"}, {0xC0, "2D Fix"}, {0xA0, "Propogate Mode"}, {0x1F, "Reserved"}};
  // Byte 129 is the status, patched in place so that one TGPS decodes four messages in turn and
  // each must replace the previous fix. 0x1F sets only the low five bits, which do not affect the
  // text.
  for (auto f : fixes) {
    m[129] = f.status;
    g.Decode(m.data());
    EXPECT_EQ(g.FixText(), f.text);
  }
}

// Only a 2D or 3D fix on the globe places the receiver; every other state, whatever position the
// message repeats, does not, and the mode is read from the status bits alone.
TEST(Gps, OnlyA2DOr3DFixOnTheGlobeIsAPosition) {
  struct Case {
    uint8_t status;
    double latitude, longitude;
    TGPS::FixMode mode;
    bool position;
  };
  // The top three bits pick the mode: 0x3F shifted right by five is 1, and 0xFF gives the same
  // mode as 0xE0. The limits of 90 and 180 degrees are themselves valid positions; 90.001 and
  // 180.001 are not.
  const Case cases[] = {
      {0x00, 40, -74, TGPS::FixMode::kReserved0, false},
      {0x3F, 40, -74, TGPS::FixMode::kReserved1, false},
      {0x40, 40, -74, TGPS::FixMode::kBadGeometry, false},
      {0x60, 40, -74, TGPS::FixMode::kAcquiringSatellites, false},
      {0x80, 40, -74, TGPS::FixMode::kPositionHold, false},
      {0xA0, 40, -74, TGPS::FixMode::kPropagateMode, false},
      {0xC0, 40, -74, TGPS::FixMode::kFix2D, true},
      {0xFF, 40, -74, TGPS::FixMode::kFix3D, true},
      {0xE0, 90, 180, TGPS::FixMode::kFix3D, true},
      {0xE0, -90, -180, TGPS::FixMode::kFix3D, true},
      {0xE0, -166.5, 21, TGPS::FixMode::kFix3D, false},  // a damaged message
      {0xE0, 90.001, 0, TGPS::FixMode::kFix3D, false},
      {0xC0, 10, 180.001, TGPS::FixMode::kFix2D, false},
      {0xC0, 10, -595.0, TGPS::FixMode::kFix2D, false},
  };
  for (const Case& c : cases) {
    // The status is widened to int because a uint8_t would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.status} << std::dec << " at "
                                      << c.latitude << "," << c.longitude);
    GpsFix fix;
    // Degrees become milliarcseconds. Even -595 degrees, which is -2142000000, still fits in an
    // int32_t; a case beyond about 596 degrees would overflow the cast.
    fix.latitude = static_cast<int32_t>(c.latitude * 3600000);
    fix.longitude = static_cast<int32_t>(c.longitude * 3600000);
    fix.status = c.status;
    const auto m = BuildGpsMessage(fix);
    TGPS g;
    g.Decode(m.data());
    EXPECT_EQ(g.Mode(), c.mode);
    EXPECT_EQ(g.HasPositionFix(), c.position);
  }
}

// A clock's numbers are a time only where they are a real instant of the logs' era.
TEST(Gps, DamagedDatesAndTimesAreNoTime) {
  struct Case {
    int year, month, day, hour, minute, second;
    bool real;
  };
  // February 29 is accepted in 2000 and 2004 but not in 2003, and second 60 passes as a leap
  // second while 61 fails. 1979 and 2100 are real calendar years refused for lying outside the
  // era.
  const Case cases[] = {
      {2004, 5, 2, 13, 30, 10, true}, {2004, 2, 29, 0, 0, 0, true},
      {2003, 2, 29, 0, 0, 0, false},  {2000, 2, 29, 23, 59, 60, true},
      {2100, 1, 1, 0, 0, 0, false},   {1979, 12, 31, 0, 0, 0, false},
      {-31534, 1, 1, 0, 0, 0, false}, {2004, 154, 1, 0, 0, 0, false},
      {2004, 4, 31, 0, 0, 0, false},  {2004, 1, 0, 0, 0, 0, false},
      {2004, 1, 1, 71, 0, 0, false},  {2004, 1, 1, 0, 60, 0, false},
      {2004, 1, 1, 0, 0, 61, false},  {2004, 1, 1, -1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                      << ":" << c.minute << ":" << c.second);
    const ObservedTime t = ObservedTime::Of(ObservedTime::Source::kGps, c.year, c.month, c.day,
                                            c.hour, c.minute, c.second);
    EXPECT_EQ(t.Valid(), c.real);
  }
}

class GpsFields : public ::testing::Test {
 protected:
  // Type 1 is the GPS type in the fake table, and all 23 of its fields start out checked. The path
  // "x" is never opened.
  GpsFields() : p("x") {
    s.CheckFields(1, 23);
    s.Select(1, 0);
  }
  // Decodes straight into the product's GPS state, bypassing ReadRecord and ParseRecord, so the
  // next LinesFor shows this fix.
  void Feed(const GpsFix& fix) {
    auto m = BuildGpsMessage(fix);
    p.gps().Decode(m.data());
  }
  struct Reader : testing::FakeProduct {
    using FakeProduct::FakeProduct;
    // The qualified name is needed because this method hides the base member of the same name.
    TGPS& gps() { return Product::gps; }
  } p;
  // The count must match the three types FakeProduct declares.
  Selection s = Selection::Nothing(3);
};

TEST_F(GpsFields, DefaultsBeforeTheFirstMessage) {
  EXPECT_EQ(p.LinesFor(s),
            "0.0000,0,0,0.0000,0,S,0.0000,0,0,0.0000,0,W,12:00:00,12,00,00,01/01/2000,01,01,"
            "2000,0.00,0.00,Reserved\n");
  EXPECT_EQ(p.TitlesFor(s),
            "Latitude (Dec. Deg.),Latitude (Deg.),Latitude (Min.),Latitude (Dec. Min.),"
            "Latitude (Sec.),Latitude (Hem.),Longitude (Dec. Deg.),Longitude (Deg.),"
            "Longitude (Min.),Longitude (Dec. Min.),Longitude (Sec.),Longitude (Hem.),"
            "Time (HH:MM:SS),Hour (HH),Minute (MM),Second (SS),Date (MM/DD/YY),Month (MM),"
            "Day (DD),Year (YY),Altitude (FT),Velocity (MPH),Status\n");
}

TEST_F(GpsFields, SouthernLatitudeNegativeSpeedAndPartialSelection) {
  GpsFix fix;
  fix.latitude = -120600000;  // -33.5 degrees
  fix.longitude = 266445000;
  fix.height = 10000;
  // The most negative 16-bit speed, -32768, shows that the sign survives. Expected texts rest on
  // rounded factors: -32768 times 0.02237 is -733.02, and height 10000 times 0.03281 is 328.10.
  // The date and time come from GpsFix's own initial values.
  fix.speed = static_cast<int16_t>(0x8000);
  fix.status = 0xE0;
  Feed(fix);
  EXPECT_EQ(p.LinesFor(s),
            "-33.5000,33,30,30.0000,0,S,74.0125,74,0,0.7500,45,E,09:05:00,09,05,00,03/07/2003,"
            "03,07,2003,328.10,-733.02,3D Fix\n");
  // Passing false unchecks a field, leaving decimal latitude, longitude hemisphere and status,
  // still in table order.
  for (int f = 0; f < 23; ++f) s.Check(1, f, f == 0 || f == 11 || f == 22);
  EXPECT_EQ(p.LinesFor(s), "-33.5000,E,3D Fix\n");
  EXPECT_EQ(p.LinesFor(s), "-33.5000,E,3D Fix\n");  // no new message: same texts
}

// The GPS texts are made once per message and reused: each new message, delimiter or field
// choice must still show on the very next line, and lines between messages repeat the last.
TEST_F(GpsFields, TextsFollowEachMessageDelimiterAndFieldChoice) {
  for (int f = 0; f < 23; ++f) s.Check(1, f, f == 0 || f == 12 || f == 22);
  GpsFix fix;
  fix.latitude = 146550000;
  fix.hour = 9;
  fix.status = 0xE0;
  Feed(fix);
  EXPECT_EQ(p.LinesFor(s), "40.7083,09:05:00,3D Fix\n");
  EXPECT_EQ(p.LinesFor(s), "40.7083,09:05:00,3D Fix\n");
  fix.latitude = -120600000;
  fix.hour = 10;
  fix.status = 0xC0;
  Feed(fix);
  EXPECT_EQ(p.LinesFor(s), "-33.5000,10:05:00,2D Fix\n");
  // No message arrives between this change and the next line, so texts kept from the last fix must
  // be rebuilt for the new delimiter alone.
  p.UseDelimiter(';');
  EXPECT_EQ(p.LinesFor(s), "-33.5000;10:05:00;2D Fix\n");
  // Likewise for the field choice: dropping the time must take its delimiter with it.
  s.Check(1, 12, false);
  EXPECT_EQ(p.LinesFor(s), "-33.5000;2D Fix\n");
  Feed(fix);  // the same message again: the same texts
  EXPECT_EQ(p.LinesFor(s), "-33.5000;2D Fix\n");
}

}  // namespace
}  // namespace orvane
