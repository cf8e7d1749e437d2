// The access points a coverage map marks: the estimated positions of those it is of, from the
// access-point table fed in the same pass.
#pragma once

#include <vector>

#include "survey/ap_table.h"
#include "survey/coverage.h"

namespace orvane::survey {

// A label for each mark up to this many; beyond, the names would hide the map.
inline constexpr size_t kMostLabels = 12;

// The chosen access point, those named after the chosen network, or every one with an
// estimate; labelled with the network's name (the address for a hidden one, and for every
// access point of a network map, which share the name).
std::vector<MapMark> MarksFor(const CoverageChoice& choice, const std::vector<AccessPoint>& aps);

}  // namespace orvane::survey
