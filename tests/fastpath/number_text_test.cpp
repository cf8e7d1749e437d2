// The integer paths of the number texts against the straightforward ones: printf itself for the
// printf-style texts, the full decimal expansion for the fixed-point texts. Every value of a
// 16-bit input in the scalings the readers use, and large random samples of 32- and 64-bit ones.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/text.h"
#include "gps/gps_fields.h"
#include "gps/tgps.h"

namespace orvane {
namespace {

std::string Printf(double v, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Fast(double v, int decimals) {
  std::string s;
  AppendPrintfFixed(s, v, decimals);
  return s;
}

std::string FixedFast(double v, int precision, int decimals) {
  std::string s;
  AppendFixed(s, v, precision, decimals);
  return s;
}

std::string FixedSlow(double v, int precision, int decimals) {
  std::string s;
  AppendFixedByDigits(s, v, precision, decimals);
  return s;
}

// Each 16-bit input through the scalings whose texts go out on every line: multipath in 1/2048
// as a percentage, velocity and altitude in feet and miles per hour, levels in 1/256.
TEST(PrintfPath, EverySixteenBitInputMatchesPrintf) {
  for (int32_t i = 0; i <= 65535; ++i) {
    const double percent = static_cast<double>(i * 100) / 2048.0;
    ASSERT_EQ(Fast(percent, 1), Printf(percent, 1)) << i;
    const auto s = static_cast<int16_t>(i);
    const double velocity = static_cast<double>(s) * gps::kMilesPerHourPerCentimetrePerSecond;
    ASSERT_EQ(Fast(velocity, 2), Printf(velocity, 2)) << s;
    const double level = s / 256.0;
    for (int d = 0; d <= 3; ++d) ASSERT_EQ(Fast(level, d), Printf(level, d)) << s << ' ' << d;
  }
}

TEST(PrintfPath, RandomValuesMatchPrintf) {
  std::mt19937_64 random(8);
  for (int n = 0; n < 400000; ++n) {
    // Altitudes from the full 32-bit height range, and arbitrary doubles of every exponent
    // (NaN, infinity and huge ones take the general path but must still agree).
    const double altitude =
        static_cast<double>(static_cast<int32_t>(random())) * gps::kFeetPerCentimetre;
    ASSERT_EQ(Fast(altitude, 2), Printf(altitude, 2)) << altitude;
    const double any = std::bit_cast<double>(random());
    const int d = static_cast<int>(random() % 11);
    ASSERT_EQ(Fast(any, d), Printf(any, d)) << any << ' ' << d;
    // Values with few binary fraction digits land exactly on ties: ties go to even.
    const double tie = static_cast<double>(static_cast<int32_t>(random())) / 64.0;
    ASSERT_EQ(Fast(tie, 1), Printf(tie, 1)) << tie;
  }
  for (double v : {0.0, -0.0, -0.001, 0.05, 0.5, 1.5, 2.5, -2.5, 1e17, 9.999999999e17, 1e18})
    for (int d = 0; d <= 9; ++d) EXPECT_EQ(Fast(v, d), Printf(v, d)) << v << ' ' << d;
}

TEST(FixedPath, EverySixteenBitLevelMatchesTheDecimalExpansion) {
  for (int32_t i = -32768; i <= 32767; ++i) {
    for (double v :
         {i / 256.0, i / 2048.0, i * gps::kFeetPerCentimetre, i / 64.0 + 1000.0 * (i % 7)}) {
      ASSERT_EQ(FixedFast(v, 6, 2), FixedSlow(v, 6, 2)) << v;
      ASSERT_EQ(FixedFast(v, 7, 4), FixedSlow(v, 7, 4)) << v;
    }
  }
}

// The GPS texts: decimal degrees and decimal minutes of angles from the whole 32-bit range of
// milliarcseconds, as the decoder computes them.
TEST(FixedPath, RandomAnglesAndDoublesMatchTheDecimalExpansion) {
  std::mt19937_64 random(88);
  for (int n = 0; n < 300000; ++n) {
    const auto mas = static_cast<int32_t>(random());
    const GpsAngle a = DecodeAngle(mas, (n & 1) != 0);
    ASSERT_EQ(FixedFast(a.decimalDegrees, 7, 4), FixedSlow(a.decimalDegrees, 7, 4)) << mas;
    ASSERT_EQ(FixedFast(a.decimalMinutes, 7, 4), FixedSlow(a.decimalMinutes, 7, 4)) << mas;
    const double any = std::bit_cast<double>(random());
    const int precision = static_cast<int>(random() % 12);
    const int decimals = static_cast<int>(random() % 11);
    ASSERT_EQ(FixedFast(any, precision, decimals), FixedSlow(any, precision, decimals))
        << any << ' ' << precision << ' ' << decimals;
    // Exact ties at the fourth decimal round away from zero on both paths.
    const double tie = static_cast<double>(static_cast<int32_t>(random() % 2000000)) / 32.0 / 625;
    ASSERT_EQ(FixedFast(tie, 7, 4), FixedSlow(tie, 7, 4)) << tie;
  }
}

TEST(IntegerPath, TablesMatchPrintf) {
  auto check = [](int64_t v) {
    char expect[32];
    std::string s, u, h;
    AppendSigned(s, v);
    std::snprintf(expect, sizeof expect, "%lld", static_cast<long long>(v));
    ASSERT_EQ(s, expect);
    AppendUnsigned(u, static_cast<uint64_t>(v));
    std::snprintf(expect, sizeof expect, "%llu", static_cast<unsigned long long>(v));
    ASSERT_EQ(u, expect);
    AppendHexByte(h, static_cast<uint8_t>(v));
    std::snprintf(expect, sizeof expect, "%02X", static_cast<unsigned>(static_cast<uint8_t>(v)));
    ASSERT_EQ(h, expect);
  };
  for (int64_t v = -65536; v <= 65536; ++v) check(v);
  std::mt19937_64 random(888);
  for (int n = 0; n < 200000; ++n) check(static_cast<int64_t>(random() >> (n % 64)));
  for (int64_t v : {INT64_MIN, INT64_MAX, int64_t{-1}}) check(v);
}

TEST(PrintfPath, PercentOfTheMultipathScaleMatchesPrintf) {
  for (uint32_t units = 0; units <= 65535; ++units) {
    char text[16];
    *PutPercent2048(text, static_cast<uint16_t>(units)) = '\0';
    ASSERT_EQ(text, Printf(static_cast<double>(units * 100) / 2048.0, 1)) << units;
  }
}

// Levels in 1/256 units: every value a 16-bit field carries, and the same with the -90 dB
// floor the Tovrel spectrum adds, against the fixed-point text they stand in for.
TEST(FixedPath, LevelsMatchTheFixedPointText) {
  for (int32_t units = -32768 - 90 * 256; units <= 32767; ++units) {
    std::string fast;
    AppendLevel256(fast, units);
    ASSERT_EQ(fast, FixedFast(units / 256.0, 6, 2)) << units;
  }
}

// The tables behind the level and percentage texts against the digit arithmetic they replace:
// every 16-bit value and, for levels, the first values past them, which go the other way. A text
// from a table stays inside the room a series gives it (its text and the delimiter).
TEST(FixedPath, TablesMatchTheDigitArithmetic) {
  auto same = [](auto table, auto digits, auto value, size_t room) {
    char fast[kMaxLevel256Text + 1], slow[kMaxLevel256Text + 1];
    std::memset(fast, '#', sizeof fast);
    const size_t n = static_cast<size_t>(table(fast, value) - fast);
    const size_t m = static_cast<size_t>(digits(slow, value) - slow);
    ASSERT_EQ(std::string_view(fast, n), std::string_view(slow, m)) << value;
    ASSERT_EQ(fast[room], '#') << value;
  };
  for (int32_t units = -32768 - 300; units <= 32767 + 300; ++units) {
    const bool fromTable = units == static_cast<int16_t>(units);
    same(PutLevel256, PutLevel256ByDigits, units,
         fromTable ? kMaxLevel16Text + 1 : kMaxLevel256Text);
  }
  for (uint32_t units = 0; units <= 65535; ++units) {
    same(PutPercent2048, PutPercent2048ByDigits, static_cast<uint16_t>(units),
         kMaxPercent2048Text + 1);
  }
}

TEST(IntegerPath, PaddedFormsMatchPrintf) {
  for (int32_t v = -32768; v <= 32767; ++v) {
    for (int width = 1; width <= 3; ++width) {
      char expect[32];
      std::string zero, digits;
      AppendIntZeroWidth(zero, v, width);
      std::snprintf(expect, sizeof expect, "%0*d", width, v);
      ASSERT_EQ(zero, expect);
      AppendIntMinDigits(digits, v, width);
      std::snprintf(expect, sizeof expect, "%.*d", width, v);
      ASSERT_EQ(digits, expect);
    }
  }
}

TEST(IntegerPath, DigitsWrittenInPlaceMatchPrintf) {
  auto check = [](uint32_t v) {
    char text[16], expect[16];
    *PutUnsigned32(text, v) = '\0';
    std::snprintf(expect, sizeof expect, "%u", v);
    ASSERT_STREQ(text, expect);
    const auto s = static_cast<int32_t>(v);
    *PutSigned32(text, s) = '\0';
    std::snprintf(expect, sizeof expect, "%d", s);
    ASSERT_STREQ(text, expect);
  };
  for (uint32_t v = 0; v <= 65536; ++v) check(v);
  std::mt19937 random(8888);
  for (int n = 0; n < 200000; ++n) check(random() >> (n % 32));
  check(UINT32_MAX);
  check(uint32_t{1} << 31);  // the most negative signed value
}

}  // namespace
}  // namespace orvane

#ifdef __SIZEOF_INT128__
namespace orvane {
namespace {

// The portable 128-bit arithmetic agrees with the compiler's on random operands, edge values
// and every shift, so a build without a 128-bit integer rounds the same way.
TEST(WideArithmetic, PortableFormAgreesWithTheCompilers) {
  using u128 = unsigned __int128;
  std::mt19937_64 rng(128);
  std::vector<uint64_t> values = {0, 1, 0xFFFFFFFFu, 0x100000000u, ~uint64_t{0}, uint64_t{1} << 63};
  for (int i = 0; i < 2000; ++i) values.push_back(rng() >> (rng() % 64));
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    const uint64_t a = values[i], b = values[i + 1];
    const u128 p = static_cast<u128>(a) * b;
    const platform::Wide w = platform::MultiplyWidePortable(a, b);
    ASSERT_EQ(w.hi, static_cast<uint64_t>(p >> 64)) << a << " * " << b;
    ASSERT_EQ(w.lo, static_cast<uint64_t>(p)) << a << " * " << b;
    const int shift = static_cast<int>(i % 128);
    ASSERT_EQ(platform::ShiftRightLow(w, shift), static_cast<uint64_t>(p >> shift));
    ASSERT_EQ(platform::WideBit(w, shift), ((p >> shift) & 1) != 0);
    ASSERT_EQ(platform::LowBitsZero(w, shift),
              shift == 0 || (p & ((static_cast<u128>(1) << shift) - 1)) == 0);
  }
}

}  // namespace
}  // namespace orvane
#endif
