// What changed on a site since an earlier survey of it: the access-point table of the logs now
// against the table of the logs then (the baseline), each access point by its address.
//
// An access point's `change` says, of one heard now:
//  - "new": the baseline did not hear it;
//  - "moved": both surveys place it and the two places are farther apart than their two 90 %
//    radii together, so the circles that each hold it do not touch (a place without a radius
//    counts kUnknownMoveRadius for it);
//  - "channel 1 -> 6": its most heard channel is another;
//  - "privacy Open -> Encrypted": it is heard with other privacy;
//  - "name a -> b": its most heard name is none the baseline heard;
//  several of these joined by "; ", else "unchanged". What a survey did not hear (no channel, no
// name, no place) is no change. An access point only the baseline heard is added as "gone", its
// cells the baseline's.
#pragma once

#include <string>
#include <vector>

#include "survey/ap_table.h"

namespace orvane::survey {

inline constexpr double kUnknownMoveRadius = 30.0;  // metres

// The change from `before` to `now`, two summaries of one access point.
std::string ChangeSince(const AccessPoint& before, const AccessPoint& now);

// Sets the `change` of each access point of `now` against `baseline`, adds the baseline's
// access points not heard now as "gone", and leaves `now` in order of address. Called before
// AddInventory (survey/devices.h), so that the gone ones are named and grouped with the rest.
void MarkChanges(std::vector<AccessPoint>& now, const std::vector<AccessPoint>& baseline);

}  // namespace orvane::survey
