// The sample-log writers, one per format. Each writes a realistic, deterministic log: a walk
// through a site (logbuild/site.h) with a moving GPS position and the records its receiver
// would have logged on the way, until at least `size` bytes are written (the last record is
// whole).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "logbuild/site.h"

namespace orvane::synth {

struct Options {
  uint64_t seed = 1;
  uint64_t size = 64 * 1024;
  logbuild::WalkPlan walk;
  // When set, receives the access points the walk heard, where they truly stand.
  std::vector<logbuild::TrueAccessPoint>* truth = nullptr;
  // When set (with walk.walked), receives their levels along the walked track.
  std::vector<logbuild::TrueLevel>* levels = nullptr;
};

// Returns false with `error` set when the log could not be written.
using Writer = bool (*)(const Options& options, std::FILE* out, std::string& error);

// Defined in this folder's <format>.cpp; a format whose writer is not built says so.
bool WriteTovrel(const Options&, std::FILE*, std::string&);
bool WriteQuastrel(const Options&, std::FILE*, std::string&);
bool WriteVT3(const Options&, std::FILE*, std::string&);
bool WriteVTA(const Options&, std::FILE*, std::string&);
bool WritePernix(const Options&, std::FILE*, std::string&);

// An indoor walk's floor plan picture: a fixed scale, its origin the plan's (0, 0).
inline constexpr double kPlanPixelsPerMetre = 20.0;
inline constexpr const char* kPlanScale =
    "20 pixels per metre; plan (0, 0) at the bottom left corner, x to the right, y up";

// The files beside an indoor walk's log (floor.cpp): `floor` is a walk of the same seed and
// plan, `texts` says the log's markers are texts. False with `error` set, the file removed.
bool WriteMarkers(const std::string& path, const logbuild::SiteWalk& floor,
                  const std::vector<logbuild::TrackPoint>& track, bool texts, std::string& error);
bool WriteTrack(const std::string& path, const logbuild::SiteWalk& floor,
                const std::vector<logbuild::TrackPoint>& track, bool texts, std::string& error);
bool WritePlan(const std::string& path, const logbuild::SiteWalk& floor, std::string& error);

// Writes bytes; false once the stream has failed.
bool Put(std::FILE* out, const void* data, size_t n, std::string& error);
// Closes a file written to `path` (`ok`: whether every write went through), and removes it
// when anything went wrong on the way, with the reason in `error`.
bool CloseWritten(std::FILE* out, const std::string& path, bool ok, std::string& error);

}  // namespace orvane::synth
