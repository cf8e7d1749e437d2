/*
 * Turns the truth CSV's rows, one per square and access point, into one entry per square; a
 * malformed row fails the test, but reading goes on.
 */
#include "support/truth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace orvane::testing {

std::vector<TrueSquare> ReadTruthLevels(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find(",BSSID,Level (dBm),Shadowing (dB)"), std::string::npos) << line;
  std::vector<TrueSquare> squares;
  while (std::getline(in, line)) {
    double a = 0, b = 0, dbm = 0, shadowing = 0;
    char address[32];
    // The 31 leaves room in address for the terminator; shadowing is read only so that a count of
    // 5 shows all five columns were there.
    if (std::sscanf(line.c_str(), "%lf,%lf,%31[^,],%lf,%lf", &a, &b, address, &dbm, &shadowing) !=
        5) {
      ADD_FAILURE() << line;
      continue;
    }
    const auto parsed = MacAddress::Parse(address);
    if (!parsed) {
      ADD_FAILURE() << line;
      continue;
    }
    // A square's rows come together.
    if (squares.empty() || squares.back().a != a || squares.back().b != b)
      squares.push_back({.a = a, .b = b, .east = 0, .north = 0, .levels = {}});
    squares.back().levels.push_back({*parsed, dbm});
  }
  return squares;
}

}  // namespace orvane::testing
