// A Tovrel survey: the unit announces itself (header, firmware, serial number, serial output),
// then logs a GPS fix every second and, between fixes, what it hears from a handful of access
// points on the 2.4 GHz channels: beacons (short and long forms), searches (some without result),
// multipath correlation, PER, spectrum sweeps, network names and survey entries. A marker is set
// now and then. The header's extent is the log's true length.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "logbuild/gps_message.h"
#include "logbuild/site.h"
#include "logbuild/tovrel.h"
#include "synth/formats.h"
#include "synth/framed_stream.h"

namespace orvane::synth {

namespace {

using namespace logbuild;
using namespace logbuild::tovrel;

struct AccessPoint {
  Mac address;
  uint8_t channel;
  uint8_t wep;
  const char* ssid;
  size_t mounted;  // its number in the walk
};

}  // namespace

bool WriteTovrel(const Options& options, std::FILE* out, std::string& error) {
  SiteWalk walk(options.seed, options.walk);
  auto& random = walk.Random();
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };

  std::array<AccessPoint, 6> aps = {{
      {{0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16}, 1, 0, "lobby", 0},
      {{0x00, 0x40, 0x96, 0x21, 0x7C, 0x03}, 6, 1, "finance", 0},
      {{0x00, 0x02, 0x2D, 0x4A, 0xB0, 0x9E}, 11, 1, "warehouse-north", 0},
      {{0x00, 0x60, 0x1D, 0xF0, 0x11, 0x42}, 3, 0, "guest", 0},
      {{0x00, 0x90, 0x4B, 0x0C, 0xEE, 0x71}, 9, 1, "", 0},  // hidden network
      {{0x00, 0x30, 0xAB, 0x12, 0x34, 0x56}, 6, 0, "conference-room-2nd-floor-east-w", 0},
  }};
  for (auto& ap : aps) ap.mounted = walk.Mount(ap.address);

  LengthFramedLog log;
  FramedStream stream(out);
  log.record(kHeader, Header(0, 0, options.seed % 2 ? 12 : 14));
  log.record(kFirmwareVersion, TextBytes(std::string("T2.41b") + '\0'));
  log.record(kSerialNumber, TextBytes("TV031177"));  // all eight characters, no terminator
  log.record(kSerialOutput, {1});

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

    for (const AccessPoint& ap : aps) {
      const std::optional<int> heard = walk.Hear(ap.mounted);
      if (!heard) continue;
      const int rssi = *heard;
      Ap beacon{.channel = ap.channel,
                .index = static_cast<uint8_t>(&ap - aps.data()),
                .address = ap.address,
                .rssi = static_cast<int8_t>(rssi),
                .wep = ap.wep,
                .staMode = static_cast<uint8_t>(pick(3) == 0)};
      // Older firmware logs the short form without the STA mode byte.
      const bool longForm = pick(2) == 0;
      log.record(longForm ? kApLong : kApShort, ApPayload(beacon, longForm));
      if (pick(4) == 0) log.record(kSsid, SsidPayload(ap.address, ap.ssid));
      if (pick(5) == 0) {
        log.record(kSurvey, SurveyPayload({.channel = ap.channel,
                                           .address = ap.address,
                                           .actualChannel = ap.channel,
                                           .rssi = static_cast<int8_t>(rssi)}));
      }
    }

    const AccessPoint& target = aps[static_cast<size_t>(pick(static_cast<int>(aps.size())))];
    ApSearch search{.channel = static_cast<uint8_t>(1 + pick(11))};
    if (pick(3) == 0) {
      search.channel = 255;  // the search heard nothing
    } else {
      search.address = target.address;
      search.actualChannel = target.channel;
    }
    log.record(kApSearch, ApSearchPayload(search));

    Multipath m{.channel = target.channel, .channelRssi = static_cast<int8_t>(-50 - pick(35))};
    for (size_t i = 0; i < m.correlation.size(); ++i) {
      // A main peak with echoes decaying behind it.
      const double peak = i == 3 ? 2048 : 2048 * std::exp(-std::abs(static_cast<double>(i) - 3));
      m.correlation[i] = static_cast<uint16_t>(peak * (0.8 + pick(40) / 100.0));
    }
    m.staMode = static_cast<uint8_t>(pick(2));
    const bool multipathLong = pick(2) == 0;
    log.record(multipathLong ? kMultipathLong : kMultipathShort,
               MultipathPayload(m, multipathLong));

    log.record(kPer, PerPayload(target.channel, static_cast<int16_t>(pick(40 * 256))));
    FullPer full{.channel = target.channel, .staMode = static_cast<uint8_t>(pick(2))};
    int usageLeft = 100 * 256;
    for (size_t r = 0; r < 4; ++r) {
      full.per[r] = static_cast<int16_t>(pick(30 * 256) * (r + 1) / 4);
      const int usage = r == 3 ? usageLeft : pick(usageLeft + 1);
      full.usage[r] = static_cast<int16_t>(usage);
      usageLeft -= usage;
    }
    const bool fullLong = pick(2) == 0;
    log.record(fullLong ? kFullPerLong : kFullPerShort, FullPerPayload(full, fullLong));

    if (second % 3 == 0) {
      Spectrum s{.channel = static_cast<uint8_t>(1 + pick(11))};
      for (size_t i = 0; i < s.samples.size(); ++i) {
        const double bump = 30.0 * std::exp(-std::pow((static_cast<double>(i) - 16) / 5, 2));
        s.samples[i] = static_cast<int16_t>((bump + pick(800) / 100.0) * 256);
      }
      s.channelRssi = static_cast<int8_t>(-60 - pick(25));
      log.record(kSpectrum, SpectrumPayload(s));
    }
    // The unit's own diagnostics; readers skip them.
    if (second % 7 == 0) log.record(26, {0x01, 0x00, static_cast<uint8_t>(second)});
    if (!indoor && pick(20) == 0) log.record(kMarker, {++marker});
    ++second;
  }
  // Beyond what the header's two 16-bit halves can say, the extent is written as unknown.
  if (options.truth) *options.truth = walk.Truth();
  if (options.levels) *options.levels = walk.TruthLevels();
  return stream.Finish(
      log, stream.Size(log),
      [](LengthFramedLog& l, uint64_t bytes) {
        SetExtent(l, bytes > 65535u * 512u + 65535u ? 0 : static_cast<uint32_t>(bytes));
      },
      4, error);
}

}  // namespace orvane::synth
