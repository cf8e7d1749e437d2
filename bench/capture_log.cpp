// orvane-capture-log: the capture-heavy third-generation log of the speed comparison, and the
// same 802.11 frames as a radiotap pcap for an independent decoder.
//
//   orvane-capture-log LOG PCAP BYTES [SEED]
//
// Each second of the walk logs a GPS fix and a clock stamp, then a burst of captured frames:
// beacons of sixteen access points on channels 1 to 11 (some as record type 10), data frames
// between a station and its access point, and their ACKs. The pcap holds every captured frame,
// in log order, with its rate, channel and signal in a radiotap header.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"
#include "logbuild/vt3.h"

namespace {

using namespace orvane::logbuild;

// Appends the low `bytes` bytes of v, lowest first, and drops the rest: 2437 (0x0985) in two bytes
// becomes 85 09.
void PutLe(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// One sequence counter numbers the beacons and the data frames of both directions; ACKs take no
// number.
struct Ap {
  Mac bssid;
  std::string ssid;
  uint8_t channel;
  bool privacy;
  uint16_t sequence = 0;
};

// Borrows both files, which main closes. The constructor writes both file headers, so they precede
// any record.
class Writer {
 public:
  Writer(std::FILE* log, std::FILE* pcap, uint64_t seed) : log_(log), pcap_(pcap), walk_(seed) {
    static const char* kNames[] = {"lab",       "Guest Net", "CORP-WLAN", "warehouse",
                                   "printers",  "voip",      "cafe",      "mesh-bridge",
                                   "security",  "conf-2A",   "conf-2B",   "",
                                   "stockroom", "dock",      "hr",        "Main Street Cafe"};
    // This is the walk's own generator, so an added or reordered draw changes what later draws
    // yield for the same seed.
    auto& r = walk_.Random();
    for (int i = 0; i < 16; ++i) {
      Ap ap;
      // The index in the last octet keeps the sixteen addresses distinct even if the random octets
      // coincide.
      ap.bssid = {0x00,
                  0x40,
                  0x96,
                  static_cast<uint8_t>(r()),
                  static_cast<uint8_t>(r()),
                  static_cast<uint8_t>(i)};
      ap.ssid = kNames[i];
      // Steps of 5 modulo 11 visit all eleven channels before repeating: 1, 6, 11, 5 and so on,
      // with 1 again at i = 11.
      ap.channel = static_cast<uint8_t>(1 + (i * 5) % 11);
      ap.privacy = i % 3 == 0;
      aps_.push_back(ap);
    }
    station_ = {0x00, 0x0D, 0x88, 0x5A, 0x11, 0x13};
    std::string h;
    // Written low byte first, the magic number tells pcap readers the byte order of the headers
    // and that stamps count microseconds.
    PutLe(h, 0xA1B2C3D4, 4);
    PutLe(h, 2, 2);
    PutLe(h, 4, 2);
    PutLe(h, 0, 8);
    PutLe(h, 65535, 4);
    PutLe(h, 127, 4);  // radiotap
    std::fwrite(h.data(), 1, h.size(), pcap_);
    VT3Log head;
    head.header("2.05");
    Flush(head);
  }

  uint64_t Written() const { return written_; }

  void Second() {
    auto& r = walk_.Random();
    GpsFix fix = walk_.Next();
    ++seconds_;
    VT3Log log;
    GpsMessage gps = BuildGpsMessage(fix);
    log.record(7, gps);
    log.record(160, ClockPayload(Clock{.month = fix.month,
                                       .day = fix.day,
                                       .year = static_cast<uint8_t>(fix.year - 2000),
                                       .hour = fix.hour,
                                       .minute = fix.minute,
                                       .second = fix.second,
                                       .marker = 0}));
    for (int burst = 0; burst < 8; ++burst) {
      for (Ap& ap : aps_) {
        // The timer is shared by all access points and advances before use, so the first beacon
        // carries 102400.
        dot11::ApBody body{
            .timestamp = tsf_ += 102400,
            .capability = static_cast<uint16_t>(dot11::kCapabilityEss |
                                                (ap.privacy ? dot11::kCapabilityPrivacy : 0)),
            .ssid = ap.ssid,
            .channel = ap.channel,
            .extra = {}};
        Capture c = CaptureFor(ap.channel, 20, r);
        Add(log, r() % 8 == 0 ? 10 : 6, c, dot11::BeaconFrame(ap.bssid, ap.sequence++, body));
        if (r() % 2 == 0) {
          Bytes data(40 + r() % 160);
          for (uint8_t& d : data) d = static_cast<uint8_t>(r());
          // Picks the sender of the data frame; the ACK below is addressed to that same side.
          bool fromAp = r() % 2 == 0;
          static constexpr uint8_t kRates[] = {10, 20, 55, 110};
          Add(log, 6, CaptureFor(ap.channel, kRates[r() % 4], r),
              dot11::DataFrame(ap.bssid, station_, fromAp, ap.sequence++, data));
          Add(log, 6, CaptureFor(ap.channel, 20, r), dot11::AckFrame(fromAp ? ap.bssid : station_));
        }
      }
    }
    Flush(log);
  }

 private:
  static Capture CaptureFor(uint8_t channel, uint8_t rate, std::mt19937_64& r) {
    Capture c;
    c.channel = channel;
    // Converting to int first keeps the subtraction signed; the result runs from -40 down to -89.
    c.rssi = static_cast<int8_t>(-40 - static_cast<int>(r() % 50));
    size_t peak = 2 + r() % 3;
    for (size_t i = 0; i < c.multipath.size(); ++i) {
      size_t d = i > peak ? i - peak : peak - i;
      // The level halves with each step from the peak: 2048, 1024, 512. The cap of 11 leaves 1
      // before the added 0 to 39.
      c.multipath[i] = static_cast<uint16_t>((2048u >> (d < 11 ? d : 11)) + r() % 40);
    }
    c.good = r() % 16 != 0;
    c.rate = rate;
    return c;
  }

  // Every captured frame passes through here, which keeps both outputs in the same order; the log
  // side waits in memory until Flush.
  void Add(VT3Log& log, uint8_t type, const Capture& c, const Bytes& frame) {
    log.record(type, CapturePayload(c, frame));
    std::string rec;
    // The frame count runs on across seconds, and the modulo keeps the stamp inside its second:
    // seconds_ 3 and frames_ 500 give the fields 3 and 500.
    const uint64_t usec = static_cast<uint64_t>(seconds_) * 1000000 + (frames_++ % 1000000);
    PutLe(rec, usec / 1000000, 4);
    PutLe(rec, usec % 1000000, 4);
    // Stored and original length both include the 15-byte radiotap header, so a 100-byte frame
    // gives 115.
    PutLe(rec, frame.size() + 15, 4);
    PutLe(rec, frame.size() + 15, 4);
    // Radiotap: rate (500 kbit/s units), channel (frequency, 2 GHz CCK flags), dBm signal.
    PutLe(rec, 0, 2);
    // Eight fixed bytes, then rate 1, padding 1, frequency 2, channel flags 2 and signal 1 make
    // 15.
    PutLe(rec, 15, 2);
    PutLe(rec, (1u << 2) | (1u << 3) | (1u << 5), 4);
    PutLe(rec, c.rate / 5, 1);
    // Padding: the two-byte frequency must start at an even offset, here 10.
    PutLe(rec, 0, 1);
    PutLe(rec, 2407 + 5 * c.channel, 2);
    PutLe(rec, 0x00A0, 2);
    PutLe(rec, static_cast<uint8_t>(c.rssi), 1);
    rec.append(frame.begin(), frame.end());
    std::fwrite(rec.data(), 1, rec.size(), pcap_);
  }

  void Flush(const VT3Log& log) {
    std::fwrite(log.bytes().data(), 1, log.size(), log_);
    written_ += log.size();
  }

  std::FILE* log_;
  std::FILE* pcap_;
  SurveyWalk walk_;
  std::vector<Ap> aps_;
  Mac station_;
  uint64_t tsf_ = 0;
  uint64_t frames_ = 0;
  int seconds_ = 0;
  uint64_t written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: orvane-capture-log LOG PCAP BYTES [SEED]\n");
    return 2;
  }
  std::FILE* log = std::fopen(argv[1], "wb");
  std::FILE* pcap = std::fopen(argv[2], "wb");
  if (!log || !pcap) {
    std::perror("orvane-capture-log");
    return 4;
  }
  // Text that is not a number gives 0, which leaves both files with their headers alone.
  const uint64_t size = std::strtoull(argv[3], nullptr, 10);
  Writer w(log, pcap, argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
  while (w.Written() < size) w.Second();
  bool ok = std::fclose(log) == 0;
  // fclose writes out buffered data, so its result counts. Calling it before testing ok closes the
  // pcap even when the log failed.
  ok = std::fclose(pcap) == 0 && ok;
  return ok ? 0 : 4;
}
