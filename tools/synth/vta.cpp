// Sample 802.11a unit logs: a surveyor walks past access points on 5 GHz channels. Every
// second the unit logs its GPS position and the access points it hears (an entry appears when
// a point comes into range and is emptied when it fades), every other second a full 36..64
// sweep, and in between the spectrum of one channel. Now and then the surveyor sets a marker.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <tuple>
#include <utility>

#include "logbuild/vta.h"
#include "synth/formats.h"

namespace orvane::synth {

namespace {

using logbuild::GpsFix;
using namespace logbuild::vta;

// The access points of one block of the site; the block repeats every kBlock metres, so a long
// walk keeps passing points of other buildings with the same plan.
struct Site {
  double north, east;  // metres from the corner of the block
  uint16_t channel;
  const char* ssid;
  std::array<uint8_t, 6> address;
  std::optional<int> entry;               // table slot while heard
  int64_t blockNorth = 0, blockEast = 0;  // block of the copy being heard
};

constexpr uint16_t kChannels[] = {36, 40, 44, 48, 52, 56, 60, 64, 149, 153, 157, 161};
constexpr const char* kSsids[] = {"corp-5g",   "lab",         "guest",       "printers",
                                  "voip",      "warehouse-a", "warehouse-b", "",
                                  "conf-room", "mesh-bridge", "cafe",        "security-cam"};
constexpr const char* kMarkers[] = {
    "Lobby",           "Stairwell B",        "Floor 2 east corridor",
    "Loading dock",    "Server room door",   "Parking level 1",
    "Cafeteria north", "Meeting rooms 2A-2F"};
// Below this the unit no longer reports a point (about 60 m away).
constexpr double kHeardFloor = -88.0;
// Wider than twice the range, so one copy of a point fades before the next comes near.
constexpr double kBlock = 160.0;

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
  explicit VtaWalk(uint64_t seed) : walk_(seed), random_(seed * 7919 + 17) {
    start_ = walk_.Current();
    std::uniform_real_distribution<double> place(0.0, kBlock);
    for (size_t i = 0; i < std::size(kSsids); ++i) {
      Site s;
      s.north = place(random_);
      s.east = place(random_);
      s.channel = kChannels[random_() % std::size(kChannels)];
      s.ssid = kSsids[i];
      s.address = {0x00,
                   0x0C,
                   0x41,
                   static_cast<uint8_t>(random_()),
                   static_cast<uint8_t>(random_()),
                   static_cast<uint8_t>(random_())};
      sites_.push_back(s);
    }
  }

  // One second of logging.
  void Second(Log& log) {
    GpsFix fix = walk_.Next();
    log.stamp(StampOf(fix));
    ++seconds_;
    std::string marker;
    if (seconds_ % 23 == 5) marker = kMarkers[random_() % std::size(kMarkers)];
    log.record(kTypeGps, GpsPayload(fix), marker);
    if (seconds_ == 1) log.record(kTypeText, Text("FW 2.4.1 5GHz"));

    LocateWalker(fix);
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

  void LocateWalker(const GpsFix& fix) {
    north_ = (fix.latitude - start_.latitude) / 32.4;
    double latRad = fix.latitude / 3600000.0 * std::numbers::pi / 180.0;
    east_ = (fix.longitude - start_.longitude) * std::max(0.2, std::cos(latRad)) / 32.4;
  }

  // The block of the copy of s nearest to the walker.
  std::pair<int64_t, int64_t> NearestBlock(const Site& s) const {
    return {std::llround((north_ - s.north) / kBlock), std::llround((east_ - s.east) / kBlock)};
  }

  // Signal in dBm at the walker from the nearest copy of s: free-space-like loss plus a little
  // fading.
  double Signal(const Site& s) {
    auto [bn, be] = NearestBlock(s);
    double dn = s.north + static_cast<double>(bn) * kBlock - north_;
    double de = s.east + static_cast<double>(be) * kBlock - east_;
    double d = std::max(1.0, std::hypot(dn, de));
    std::normal_distribution<double> fade(0.0, 2.0);
    return -38.0 - 28.0 * std::log10(d) + fade(random_);
  }

  // Each copy of a point has its own address.
  static std::array<uint8_t, 6> Address(const Site& s) {
    auto a = s.address;
    uint64_t h = static_cast<uint64_t>(s.blockNorth) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(s.blockEast) * 0xC2B2AE3D27D4EB4Full;
    a[3] ^= static_cast<uint8_t>(h >> 40);
    a[4] ^= static_cast<uint8_t>(h >> 48);
    a[5] ^= static_cast<uint8_t>(h >> 56);
    return a;
  }

  void Report(Log& log, Site& s) {
    double dbm = Signal(s);
    bool heard = dbm > kHeardFloor;
    if (!heard && !s.entry) return;
    if (heard && !s.entry) {
      std::tie(s.blockNorth, s.blockEast) = NearestBlock(s);
      for (int n = 1; n <= 16; ++n) {
        if (!used_[static_cast<size_t>(n)]) {
          used_[static_cast<size_t>(n)] = true;
          s.entry = n;
          break;
        }
      }
      if (!s.entry) return;  // table full
    }
    AccessPoint ap{.address = Address(s),
                   .rssi = static_cast<int8_t>(std::clamp(dbm, -127.0, 0.0)),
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
      if (s.channel == channel) peak = std::max(peak, Signal(s));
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

  logbuild::SurveyWalk walk_;
  std::mt19937_64 random_;
  GpsFix start_;
  std::vector<Site> sites_;
  std::array<bool, 17> used_{};
  double north_ = 0, east_ = 0;
  uint64_t seconds_ = 0;
};

}  // namespace

bool WriteVTA(const Options& options, std::FILE* out, std::string& error) {
  VtaWalk writer(options.seed);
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
  return true;
}

}  // namespace orvane::synth
