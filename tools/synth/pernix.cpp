// A Pernix survey: the header first, then a GPS fix every second and, between fixes, beacons of
// the access points in range, the followed access point with its hopping parameters and timer,
// PER, network names and a 79-channel spectrum sweep now and then; a marker from time to time.
// The header's extent is the log's true length.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "logbuild/gps_message.h"
#include "logbuild/pernix.h"
#include "logbuild/site.h"
#include "synth/formats.h"
#include "synth/framed_stream.h"

namespace orvane::synth {

namespace {

using namespace logbuild;
using namespace logbuild::pernix;

struct AccessPoint {
  Mac address;
  uint8_t wep;
  uint8_t hopPattern;
  const char* ssid;
  size_t mounted;  // its number in the walk
};

}  // namespace

bool WritePernix(const Options& options, std::FILE* out, std::string& error) {
  SiteWalk walk(options.seed, options.walk);
  auto& random = walk.Random();
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };

  std::array<AccessPoint, 5> aps = {{
      {{0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16}, 0, 12, "plant-floor", 0},
      {{0x00, 0x40, 0x96, 0x33, 0x01, 0xA8}, 1, 37, "office", 0},
      {{0x00, 0x02, 0x2D, 0x4A, 0xB0, 0x9E}, 1, 64, "shipping", 0},
      {{0x00, 0x60, 0xB3, 0x55, 0x2E, 0x07}, 0, 5, "", 0},  // hidden network
      {{0x00, 0x20, 0xA6, 0x4C, 0x91, 0xD2}, 0, 70, "yard", 0},
  }};
  for (auto& ap : aps) ap.mounted = walk.Mount(ap.address);

  LengthFramedLog log;
  FramedStream stream(out);
  log.record(kHeader, Header(0, 0));
  uint64_t tsf = 0x0000000123456789ull + random() % 1000000;
  int second = 0;
  uint8_t marker = 0;
  while (stream.Size(log) < options.size) {
    if (!stream.Drain(log, error)) return false;
    const GpsFix fix = walk.Next();
    if (walk.Reported()) log.record(kGpsPosition, BuildGpsMessage(fix));
    const bool indoor = options.walk.shape == WalkShape::kIndoor;
    if (walk.Pressed() >= 0) {
      log.record(kMarker,
                 {static_cast<uint8_t>(walk.Spots()[static_cast<size_t>(walk.Pressed())].value)});
    }

    size_t nearest = 0;
    double nearestRssi = -200;
    for (size_t i = 0; i < aps.size(); ++i) {
      const AccessPoint& ap = aps[i];
      const std::optional<int> heard = walk.Hear(ap.mounted);
      if (!heard) continue;
      const int rssi = *heard;
      if (rssi > nearestRssi) {
        nearestRssi = rssi;
        nearest = i;
      }
      log.record(
          kAp,
          ApPayload({.address = ap.address, .rssi = static_cast<int8_t>(rssi), .wep = ap.wep}));
      if (pick(4) == 0) log.record(kSsid, SsidPayload(ap.address, ap.ssid));
    }

    // The unit follows the strongest access point and logs its hopping state.
    const AccessPoint& followed = aps[nearest];
    tsf += 1000000 + static_cast<uint64_t>(pick(2000));
    log.record(kFollow, FollowPayload({.address = followed.address,
                                       .rssi = static_cast<int8_t>(std::max(-128.0, nearestRssi)),
                                       .hopSet = static_cast<uint8_t>(1 + followed.hopPattern % 3),
                                       .hopPattern = followed.hopPattern,
                                       .dwellTime = 20,
                                       .tsf = tsf,
                                       .channel = static_cast<uint8_t>(2 + pick(79)),
                                       .geoRegion = 1}));
    log.record(kPer, PerPayload(static_cast<int16_t>(pick(25 * 256))));

    if (second % 2 == 0) {
      std::array<int8_t, 79> levels{};
      for (size_t c = 0; c < levels.size(); ++c) {
        levels[c] = static_cast<int8_t>(-95 + pick(12) + (c % 23 == 7 ? 30 : 0));
      }
      log.record(kSpectrum, SpectrumPayload(levels));
    }
    // The unit's own diagnostics; readers skip them.
    if (second % 5 == 0) log.record(7, {0x00, static_cast<uint8_t>(second)});
    if (!indoor && pick(15) == 0) log.record(kMarker, {++marker});
    ++second;
  }
  // Readers take the extent as a signed 32-bit length: a log of 2 GiB or more says unknown.
  if (options.truth) *options.truth = walk.Truth();
  if (options.levels) *options.levels = walk.TruthLevels();
  return stream.Finish(
      log, stream.Size(log),
      [](LengthFramedLog& l, uint64_t bytes) {
        SetExtent(l, bytes >= 0x80000000u ? 0 : static_cast<uint32_t>(bytes));
      },
      6, error);
}

}  // namespace orvane::synth
