// The spatial index of a FlatGeobuf file, added after GDAL has written the file without one.
//
// GDAL's own index keeps every feature's box in memory and sorts it there, which grows with the
// log. Here the boxes go through an external sort of fixed-size records instead (chunks sorted
// in memory, spilled beside the output and merged), and every level of the tree is written
// straight into the output, so memory stays the same whatever the length of the log.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace orvane {

struct FgbIndexLimits {
  // Records sorted in memory at once (48 bytes each); more spill to scratch files.
  size_t chunkRecords = size_t{1} << 18;
  // Scratch files merged at once; more are merged in rounds.
  size_t mergeFanIn = 64;
};

// Writes `indexed`: the FlatGeobuf file `plain` (written without an index) with its feature
// count, extent and packed Hilbert R-tree in the header, and the features in the tree's order.
// Scratch files go beside `indexed` and are removed. A stop request ends it with the error
// "stopped"; on any failure `error` says why and `indexed` may be left behind partly written.
bool IndexFlatGeobuf(const std::string& plain, const std::string& indexed,
                     const std::atomic<bool>* stop, std::string& error,
                     const FgbIndexLimits& limits = {});

}  // namespace orvane
