/*
 * Compares two surveys by address and writes into each access point's change text what differs.
 * MarkChanges pairs the lists and calls ChangeSince for addresses found in both, which uses Moved
 * to compare the estimates.
 */
#include "survey/baseline.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/geodesy.h"
#include "survey/ap_rows.h"

namespace orvane::survey {

namespace {

bool Moved(const AccessPoint& before, const AccessPoint& now) {
  if (!before.estimated || !now.estimated) return false;
  const LocalPlane plane = LocalPlane::At(before.latitude, before.longitude);
  const double metres = std::hypot(plane.East(now.longitude), plane.North(now.latitude));
  auto radius = [](const AccessPoint& ap) {
    return ap.radius90 >= 0 ? ap.radius90 : kUnknownMoveRadius;
  };
  // Moved only when the two circles do not touch: radii of 20 and 15 m need more than 35 m between
  // the estimates.
  return metres > radius(before) + radius(now);
}

}  // namespace

std::string ChangeSince(const AccessPoint& before, const AccessPoint& now) {
  std::string change;
  auto add = [&](const std::string& what) {
    change.append(change.empty() ? "" : "; ").append(what);
  };
  if (Moved(before, now)) add("moved");
  if (!before.channels.empty() && !now.channels.empty() &&
      before.channels.front() != now.channels.front())
    add("channel " + std::to_string(before.channels.front()) + " -> " +
        std::to_string(now.channels.front()));
  const std::string_view was = PrivacyText(before), is = PrivacyText(now);
  if (!was.empty() && !is.empty() && was != is)
    add("privacy " + std::string(was) + " -> " + std::string(is));
  // The name now heard most is looked up among all the earlier names, so a mere change in their
  // ranking is not reported.
  if (!before.names.empty() && !now.names.empty() &&
      std::find(before.names.begin(), before.names.end(), now.names.front()) == before.names.end())
    add("name " + before.names.front() + " -> " + now.names.front());
  return change.empty() ? "unchanged" : change;
}

void MarkChanges(std::vector<AccessPoint>& now, const std::vector<AccessPoint>& baseline) {
  std::map<MacAddress, const AccessPoint*> before;
  // The map points into baseline, which must stay unchanged meanwhile; for a repeated address the
  // first entry is kept.
  for (const AccessPoint& ap : baseline) before.emplace(ap.bssid, &ap);
  for (AccessPoint& ap : now) {
    const auto it = before.find(ap.bssid);
    if (it == before.end()) {
      ap.change = "new";
    } else {
      ap.change = ChangeSince(*it->second, ap);
      // Whatever is left after the loop was not heard this time.
      before.erase(it);
    }
  }
  for (const auto& [bssid, ap] : before) {
    now.push_back(*ap);
    now.back().change = "gone";
  }
  // The gone entries were appended at the end, so address order is restored here.
  std::stable_sort(now.begin(), now.end(),
                   [](const AccessPoint& a, const AccessPoint& b) { return a.bssid < b.bssid; });
}

}  // namespace orvane::survey
