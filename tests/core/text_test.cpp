#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace orvane {
namespace {

TEST(FixedText, RoundsOnceHalfAwayFromZero) {
  struct Case {
    double value;
    int precision, decimals;
    const char* text;
  } cases[] = {
      {0.125, 6, 2, "0.13"},  // printf would give 0.12
      {-89.875, 6, 2, "-89.88"},
      {-0.001, 6, 2, "0.00"},  // never "-0.00"
      {-0.005, 6, 2, "-0.01"},
      {2.675, 6, 2, "2.67"},  // the double lies below the tie
      {40.708333333, 7, 4, "40.7083"},
      {-74.0125, 7, 4, "-74.0125"},
      {0.0, 7, 4, "0.0000"},
      {42.5, 7, 4, "42.5000"},
      {99.99996, 7, 4, "100.0000"},
      {1234.56789, 6, 2, "1234.57"},
      {12345.678, 6, 2, "12345.70"},  // six significant digits cut in first
      {999999.5, 6, 2, "1000000.00"},
      {12345678.9, 7, 4, "1.234568E7"},
      {-5e7, 7, 4, "-5E7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Fixed(c.value, c.precision, c.decimals), c.text);
  }
}

// Every level in 1/256 units must come out as rounding its exact value would give.
TEST(FixedText, AgreesWithExactRoundingForEverySixteenBitLevel) {
  for (int v = -32768; v <= 32767; ++v) {
    // v/256 has at most 8 binary fraction digits, so v*100/256 is exact in a double and the tie
    // test is exact too.
    double scaled = v * 100.0 / 256.0;
    long long whole = static_cast<long long>(scaled);
    double frac = scaled - static_cast<double>(whole);
    if (frac >= 0.5) ++whole;
    if (frac <= -0.5) --whole;
    char expect[32];
    long long mag = whole < 0 ? -whole : whole;
    std::snprintf(expect, sizeof expect, "%s%lld.%02lld", whole < 0 ? "-" : "", mag / 100,
                  mag % 100);
    ASSERT_EQ(Fixed(v / 256.0, 6, 2), expect) << v;
  }
}

TEST(PrintfText, MatchesCPrintf) {
  for (double v : {0.125, -0.001, 2.675, 733.0, -2.237, 1e10, 0.05, 0.15, -0.25}) {
    for (int decimals : {1, 2}) {
      char expect[64];
      std::snprintf(expect, sizeof expect, "%.*f", decimals, v);
      EXPECT_EQ(PrintfFixed(v, decimals), expect) << v;
    }
  }
}

TEST(IntegerText, PaddingFollowsPrintf) {
  struct Case {
    int64_t value;
    int width;
    const char* zeroWidth;  // "%0*d"
    const char* minDigits;  // "%.*d"
  } cases[] = {
      {5, 2, "05", "05"}, {-5, 2, "-5", "-05"},   {2003, 2, "2003", "2003"},
      {0, 2, "00", "00"}, {7, 4, "0007", "0007"},
  };
  for (const Case& c : cases) {
    std::string a, b;
    AppendIntZeroWidth(a, c.value, c.width);
    AppendIntMinDigits(b, c.value, c.width);
    EXPECT_EQ(a, c.zeroWidth);
    EXPECT_EQ(b, c.minDigits);
  }
}

TEST(PaddedText, CutsAtZeroByteAndWidth) {
  std::string s;
  AppendPaddedLeft(s, std::string_view("ab\0cd", 5), 4);
  EXPECT_EQ(s, "ab  ");
  s.clear();
  AppendPaddedRight(s, "abcdef", 4);
  EXPECT_EQ(s, "abcd");
  s.clear();
  AppendPaddedRight(s, "ab", 4);
  EXPECT_EQ(s, "  ab");
  s.clear();
  AppendHexByte(s, 0x0F);
  AppendHexByte(s, 0xA0);
  EXPECT_EQ(s, "0FA0");
}

}  // namespace
}  // namespace orvane
