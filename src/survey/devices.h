// The inventory of a site: who made each radio, and which radios are one physical access point,
// so that a site's list counts boxes, not addresses.
//
// An access point with several networks or bands gives each its own address, and the maker
// takes them from one short run of its block, or sets the local bit of the box's own address for
// the extra networks. Radios are taken for one box when all of these hold:
//  - their addresses are equal but for the low 4 bits of the last octet, and but for the first
//    octet where either is locally administered (that octet is where such boxes write the
//    network's index);
//  - they were heard together: where both have times by the same clock, their spans from first
//    to last heard overlap or come within kDeviceTimeGap of each other;
//  - they stand together: where both have an estimate, the estimates are within the larger of
//    their 90 % radii, and never less than kDeviceDistance.
// A test that lacks what it needs (no time, no estimate) does not keep radios apart: the address
// is the strong evidence, the others only part boxes that happen to have neighbouring addresses.
// Radios of one box through another (A with B, B with C) are one box.
#pragma once

#include <vector>

#include "survey/ap_table.h"
#include "survey/vendors.h"

namespace orvane::survey {

inline constexpr int kDeviceTimeGap = 60;        // seconds
inline constexpr double kDeviceDistance = 25.0;  // metres

// Whether `a` and `b` are radios of one box, by the rule above.
bool OneDevice(const AccessPoint& a, const AccessPoint& b);

// Numbers the boxes of `aps` 1, 2, ... in the order of each box's lowest address, and sets every
// access point's `device` to its box's number.
void GroupDevices(std::vector<AccessPoint>& aps);

// Fills each access point's `vendor` from `registry` and its `device` by GroupDevices.
void AddInventory(std::vector<AccessPoint>& aps, const VendorRegistry& registry);
// The same with the registry the setting names, read only when there is an access point to name.
void AddInventory(std::vector<AccessPoint>& aps);

}  // namespace orvane::survey
