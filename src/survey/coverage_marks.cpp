/*
 * Turns the access-point table into map marks in one pass, dropping entries without an estimated
 * position and those outside the chosen access point or network.
 */
#include "survey/coverage_marks.h"

#include <algorithm>

namespace orvane::survey {

std::vector<MapMark> MarksFor(const CoverageChoice& choice, const std::vector<AccessPoint>& aps) {
  using Kind = CoverageChoice::Kind;
  std::vector<MapMark> marks;
  for (const AccessPoint& ap : aps) {
    if (!ap.estimated) continue;
    if (choice.kind == Kind::kAccessPoint && ap.bssid != choice.bssid) continue;
    if (choice.kind == Kind::kNetwork &&
        std::find(ap.names.begin(), ap.names.end(), choice.ssid) == ap.names.end())
      continue;
    // An access point named "Office" and "Guest" is labelled "Office", but by its address on the
    // map of network "Guest".
    marks.push_back({.longitude = ap.longitude,
                     .latitude = ap.latitude,
                     .label = ap.names.empty() || choice.kind == Kind::kNetwork
                                  ? ap.bssid.Text()
                                  : ap.names.front()});
  }
  return marks;
}

}  // namespace orvane::survey
