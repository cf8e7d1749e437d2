// The sample walks' truth as orvane-synth writes it, read back for the suites that measure the
// survey products against it.
#pragma once

#include <string>
#include <vector>

#include "base/address.h"

namespace orvane::testing {

// A metre square of the walked track and each access point's true level there
// (orvane-synth --truth-levels).
struct TrueSquare {
  double a = 0, b = 0;  // latitude and longitude, or plan x and y
  double east = 0, north = 0;
  struct Level {
    MacAddress bssid;
    double dbm = 0;
  };
  std::vector<Level> levels;
};

// The squares in the file's order; a line that is none is a test failure.
std::vector<TrueSquare> ReadTruthLevels(const std::string& path);

}  // namespace orvane::testing
