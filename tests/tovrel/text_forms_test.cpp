#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "readers/lengthframed/length_framed.h"

namespace orvane {
namespace {

// The integer forms must give exactly the texts of the double-based ones they stand in for,
// over every value a 16-bit field can carry (and the spectrum's -90 dB offset on top).
TEST(LengthFramedText, LevelsMatchTheFixedPointText) {
  for (int32_t units = -32768 - 90 * 256; units <= 32767; ++units) {
    std::string fast, reference;
    AppendLevel256(fast, units);
    AppendFixed(reference, units / 256.0, 6, 2);
    ASSERT_EQ(fast, reference) << units;
  }
}

TEST(LengthFramedText, PercentagesMatchPrintf) {
  for (uint32_t units = 0; units <= 65535; ++units) {
    std::string fast, reference;
    AppendPercent2048(fast, static_cast<uint16_t>(units));
    AppendPrintfFixed(reference, units * 100.0 / 2048.0, 1);
    ASSERT_EQ(fast, reference) << units;
  }
}

}  // namespace
}  // namespace orvane
