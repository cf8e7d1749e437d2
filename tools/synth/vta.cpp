// Sample 802.11a unit logs: a surveyor walks a site past access points on 5 GHz channels
// (logbuild/site.h). Every second the unit logs its GPS position and the access points it hears
// (an entry appears when a point is heard and is emptied when it is not), every other second a
// full 36..64 sweep, and in between the spectrum of one channel. Now and then the surveyor sets
// a marker.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <tuple>
#include <utility>

#include "logbuild/site.h"
#include "logbuild/vta.h"
#include "synth/formats.h"

namespace orvane::synth {

namespace {

using logbuild::GpsFix;
using namespace logbuild::vta;

// An access point of the site.
struct Site {
  size_t mounted;  // its number in the walk
  uint16_t channel;
  const char* ssid;
  std::array<uint8_t, 6> address;
  std::optional<int> entry;  // table slot while heard
};

constexpr uint16_t kChannels[] = {36, 40, 44, 48, 52, 56, 60, 64, 149, 153, 157, 161};
constexpr const char* kSsids[] = {"corp-5g",   "lab",         "guest",       "printers",
                                  "voip",      "warehouse-a", "warehouse-b", "",
                                  "conf-room", "mesh-bridge", "cafe",        "security-cam"};
constexpr const char* kMarkers[] = {
    "Lobby",           "Stairwell B",        "Floor 2 east corridor",
    "Loading dock",    "Server room door",   "Parking level 1",
    "Cafeteria north", "Meeting rooms 2A-2F"};

uint16_t Frequency(uint16_t channel) {
  return static_cast<uint16_t>(5000 + 5 * channel);
}

Stamp StampOf(const GpsFix& f) {
  return Stamp{.day = f.day,
               .month = f.month,
               .year = static_cast<uint8_t>(f.year - 2000),
               .hour = f.hour,
               .minute = f.minute,
               .second = f.second};
}

class VtaWalk {
 public:
  VtaWalk(uint64_t seed, const logbuild::WalkPlan& plan)
      : walk_(seed, plan), random_(seed * 7919 + 17) {
    for (size_t i = 0; i < std::size(kSsids); ++i) {
      Site s;
      s.channel = kChannels[random_() % std::size(kChannels)];
      s.ssid = kSsids[i];
      s.address = {0x00,
                   0x0C,
                   0x41,
                   static_cast<uint8_t>(random_()),
                   static_cast<uint8_t>(random_()),
                   static_cast<uint8_t>(random_())};
      s.mounted = walk_.Mount(s.address);
      sites_.push_back(s);
    }
  }

  std::vector<logbuild::TrueAccessPoint> Truth() const { return walk_.Truth(); }
  std::vector<logbuild::TrueLevel> TruthLevels() const { return walk_.TruthLevels(); }

  // One second of logging.
  void Second(Log& log) {
    GpsFix fix = walk_.Next();
    log.stamp(StampOf(fix));
    ++seconds_;
    std::string marker;
    if (walk_.Pressed() >= 0)
      marker = walk_.Spots()[static_cast<size_t>(walk_.Pressed())].Text();
    else if (walk_.Spots().empty() && seconds_ % 23 == 5)
      marker = kMarkers[random_() % std::size(kMarkers)];
    // A second without a position message loses its marker with it.
    if (walk_.Reported()) log.record(kTypeGps, GpsPayload(fix), marker);
    if (seconds_ == 1) log.record(kTypeText, Text("FW 2.4.1 5GHz"));

    for (Site& s : sites_) Report(log, s);
    if (seconds_ % 2 == 0) {
      Sweep(log);
    } else {
      uint16_t channel = kChannels[random_() % std::size(kChannels)];
      log.record(kTypeKeyed, ChannelPayload(channel));
      log.record(kTypeChannelSpectrum, LevelsPayload(Levels(channel, 128)));
    }
  }

 private:
  static Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

  void Report(Log& log, Site& s) {
    // The entry's level is a signed byte of dBm.
    const std::optional<int> dbm = walk_.Hear(s.mounted, -127, 0);
    const bool heard = dbm.has_value();
    if (!heard && !s.entry) return;
    if (heard && !s.entry) {
      for (int n = 1; n <= 16; ++n) {
        if (!used_[static_cast<size_t>(n)]) {
          used_[static_cast<size_t>(n)] = true;
          s.entry = n;
          break;
        }
      }
      if (!s.entry) return;  // table full
    }
    AccessPoint ap{.address = s.address,
                   .rssi = static_cast<int8_t>(heard ? *dbm : -127),
                   .ssid = s.ssid,
                   .ssidLength = -1,
                   .frequency = static_cast<int16_t>(heard ? Frequency(s.channel) : 0)};
    log.record(kTypeKeyed, ApPayload(*s.entry, ap));
    if (!heard) {
      used_[static_cast<size_t>(*s.entry)] = false;
      s.entry.reset();
    }
  }

  // Levels of `points` bins across a channel, in 1/16 dBm, in the order the radio hands them
  // over: below channel 52 the first 32 arrive reversed.
  std::vector<int16_t> Levels(uint16_t channel, int points) {
    double peak = -97.0;
    for (Site& s : sites_) {
      if (s.channel == channel) peak = std::max(peak, walk_.MeanLevel(s.mounted));
    }
    std::normal_distribution<double> noise(0.0, 1.5);
    std::vector<int16_t> raw(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
      // A flat-topped bump in the middle of the channel over a -97 dBm floor.
      double x = (i - points / 2.0) / (points / 2.0);
      double shape = std::abs(x) < 0.8 ? 1.0 : std::max(0.0, 1.0 - (std::abs(x) - 0.8) * 5.0);
      double dbm = -97.0 + (peak + 97.0) * shape + noise(random_);
      raw[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(dbm * 16.0));
    }
    if (channel < 52) std::reverse(raw.begin(), raw.begin() + std::min(points, 32));
    return raw;
  }

  void Sweep(Log& log) {
    for (uint16_t channel = 36; channel <= 64; channel += 4) {
      log.record(kTypeKeyed, ChannelPayload(channel));
      log.record(kTypeSweepChunk, LevelsPayload(Levels(channel, 32)));
    }
  }

  logbuild::SiteWalk walk_;
  std::mt19937_64 random_;
  std::vector<Site> sites_;
  std::array<bool, 17> used_{};
  uint64_t seconds_ = 0;
};

}  // namespace

bool WriteVTA(const Options& options, std::FILE* out, std::string& error) {
  VtaWalk writer(options.seed, options.walk);
  Log log;
  // The unit's file header: identifier and firmware version, padded to 32 bytes.
  log.header("VTA").raw({0x02, 0x04, 0x01, 0x00}).raw(Bytes(25, 0));
  size_t written = 0;
  while (written < options.size) {
    writer.Second(log);
    const Bytes& b = log.bytes();
    if (!Put(out, b.data(), b.size(), error)) return false;
    written += b.size();
    log = Log();
  }
  if (options.truth) *options.truth = writer.Truth();
  if (options.levels) *options.levels = writer.TruthLevels();
  return true;
}

}  // namespace orvane::synth
