// The access points a coverage map marks: the estimated positions of those it is of, from the
// access-point table fed in the same pass. Both front ends mark a map with these.
#pragma once

#include <vector>

#include "survey/ap_table.h"
#include "survey/coverage.h"

namespace orvane::survey {

// The chosen access point, those named after the chosen network, or every one with an
// estimate for the best server, each labelled with its network's name; the address labels a
// hidden network's, and every access point of a network's map, which all share the name the
// map is of. Every mark keeps its label: the renderer places them so they do not overlap.
std::vector<MapMark> MarksFor(const CoverageChoice& choice, const std::vector<AccessPoint>& aps);

}  // namespace orvane::survey
