// A capture file of the frames the 802.11b receivers recorded, for Wireshark, tshark and Kismet.
//
// Link type PPI: each packet starts with a PPI header holding an 802.11-common field (rate,
// channel frequency, the receiver's RSSI as the signal in dBm, whether the frame was received
// bad) and, once a GPS fix is known, a GPS field of the geolocation tags (latitude, longitude,
// and altitude with a 3D fix); the frame's bytes follow exactly as captured. The receivers keep
// no frame check sequence, and the header says there is none.
//
// libpcap writes the file (its dump writes the file header and each packet) into a stream of
// the output layer's, so staging, the all-or-nothing commit, a stop, a full disk and standard
// output behave as for every format.
#include <pcap/pcap.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "export/sinks.h"

namespace orvane {

namespace {

// The link type of the frames inside the PPI header: 802.11 without a radio header.
constexpr uint32_t kDltIeee80211 = 105;
constexpr uint16_t kFieldDot11Common = 2;
constexpr uint16_t kFieldGps = 30002;

constexpr size_t kPpiHeader = 8;
constexpr size_t kFieldHeader = 4;
constexpr size_t kDot11Common = 20;
// The geolocation tags' own header: version, pad, length, present bits.
constexpr size_t kGeoHeader = 8;
constexpr uint8_t kGeoVersion = 2;
constexpr uint32_t kGpsLatitude = 1u << 1, kGpsLongitude = 1u << 2, kGpsAltitude = 1u << 3;

// 802.11-common flags and channel flags.
constexpr uint16_t kFcsInvalid = 0x0004;
constexpr uint16_t kChannelCck = 0x0020, kChannel2Ghz = 0x0080;
// No noise figure: the field's "not given".
constexpr int8_t kNoDbm = -128;

// Frames held while no time is known yet, at most: a log whose frames come long before any
// clock or GPS record stamps the rest from the format's zero instead of growing without end.
constexpr size_t kMostHeld = 8u << 20;

void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The geolocation tags' fixed-point forms: degrees offset by 180 in units of 1e-7, metres offset
// by 180,000 in units of 1e-4.
uint32_t Fixed3_7(double degrees) {
  return static_cast<uint32_t>(std::llround((degrees + 180.0) * 1e7));
}

uint32_t Fixed6_4(double metres) {
  const double clamped = std::min(std::max(metres, -180000.0), 249999.0);
  return static_cast<uint32_t>(std::llround((clamped + 180000.0) * 1e4));
}

// The 2.4 GHz channels of 802.11b; 0 where the channel is unknown.
uint16_t ChannelMhz(int channel) {
  if (channel >= 1 && channel <= 13) return static_cast<uint16_t>(2407 + 5 * channel);
  if (channel == 14) return 2484;
  return 0;
}

// Seconds since 1970 of a date and time read as UTC; -1 for one that is no date.
int64_t EpochSeconds(const ObservedTime& t) {
  if (!t.Valid()) return -1;  // a time is only ever made of a real instant
  // Days from the civil date, counted in eras of 400 years from 1 March of year 0.
  const int64_t y = t.year - (t.month <= 2 ? 1 : 0);
  const int64_t era = y / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t m = t.month;
  const int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

class PcapSink final : public RowSink, public ObservationWriter {
 public:
  ~PcapSink() override { Close(); }

  bool Open(const std::string& target, std::span<const Column>,
            const SinkOptions& options) override {
    error_.clear();
    out_.WatchStop(options.stop);
    if (!(target == "-" ? out_.UseStandardOutput() : out_.Create(target))) return Failed();
    stream_ = out_.Stream();
    if (!stream_) {
      error_ = "this system cannot hand the capture library a stream";
      out_.Abort();
      return false;
    }
    pcap_ = pcap_open_dead(DLT_PPI, 65535);
    if (pcap_) dumper_ = pcap_dump_fopen(pcap_, stream_);
    if (!dumper_) {
      // The library closes the stream when it cannot write the file's header; a leak is the
      // lesser harm should it not have.
      if (pcap_) stream_ = nullptr;
      error_ = pcap_ ? pcap_geterr(pcap_) : "cannot start a capture file";
      Close();
      out_.Abort();
      return false;
    }
    ok_ = Flushed();
    return ok_;
  }

  // The run writes no line to a writer of observations.
  bool Write(const Row&, const Position&) override { return true; }

  bool Commit() override {
    if (!dumper_) return false;
    // A log without any time stamps what it held from the capture format's zero.
    if (!held_.empty()) WriteHeld(0);
    const bool flushed = ok_ && Flushed();
    Close();
    if (!flushed) {
      out_.Abort();
      return false;
    }
    return out_.Commit() || Failed();
  }

  void Abort() override {
    Close();
    out_.Abort();
  }

  const std::string& Error() const override { return error_; }
  ObservationWriter* Observations() override { return this; }

  // --- What the records were. ---
  void Fix(const FixObservation& f) override {
    where_ = f.where;
    if (const int64_t t = EpochSeconds(f.time); t >= 0) Known(t);
  }

  void Frame(const CapturedFrame& f) override {
    if (!ok_) return;
    const int64_t t = EpochSeconds(f.time);
    if (t >= 0) Known(t);
    BuildPacket(f);
    if (last_ < 0) {
      Hold();
      return;
    }
    Dump(last_);
  }

  bool Ok() const override { return ok_; }
  int64_t Written() const override { return written_; }
  std::string_view Unit() const override { return "frame"; }

 private:
  bool Failed() {
    if (error_.empty()) error_ = out_.Error();
    ok_ = false;
    return false;
  }

  // The stream's buffer handed on to the output, and whether every write so far went through.
  bool Flushed() {
    if (std::fflush(stream_) != 0 || std::ferror(stream_) || !out_.Error().empty()) return Failed();
    return true;
  }

  void Close() {
    if (dumper_) {
      // Closes the stream too; the output stays open.
      pcap_dump_close(dumper_);
      dumper_ = nullptr;
      stream_ = nullptr;
    } else if (stream_) {
      std::fclose(stream_);
      stream_ = nullptr;
    }
    if (pcap_) {
      pcap_close(pcap_);
      pcap_ = nullptr;
    }
  }

  // A time is known: packets never go backwards in time, and the frames held for want of one
  // take the first.
  void Known(int64_t t) {
    if (t < last_) return;
    if (last_ < 0 && !held_.empty()) WriteHeld(t);
    last_ = t;
  }

  void BuildPacket(const CapturedFrame& f) {
    const bool gps = where_.valid;
    const size_t gpsData = kGeoHeader + (where_.hasAltitude ? 12 : 8);
    const size_t header =
        kPpiHeader + kFieldHeader + kDot11Common + (gps ? kFieldHeader + gpsData : 0);
    packet_.clear();
    packet_.reserve(header + f.bytes.size());
    packet_.push_back(0);  // version
    packet_.push_back(0);  // flags: fields not aligned
    PutLe16(packet_, static_cast<uint16_t>(header));
    PutLe32(packet_, kDltIeee80211);

    PutLe16(packet_, kFieldDot11Common);
    PutLe16(packet_, kDot11Common);
    PutLe32(packet_, 0);  // TSF timer: the receivers keep none
    PutLe32(packet_, 0);
    PutLe16(packet_, f.good ? 0 : kFcsInvalid);
    // The rate in units of 500 kbit/s, from the receiver's 100 kbit/s.
    PutLe16(packet_, static_cast<uint16_t>((f.rate + 2) / 5));
    const uint16_t mhz = ChannelMhz(f.channel);
    PutLe16(packet_, mhz);
    PutLe16(packet_, mhz ? kChannelCck | kChannel2Ghz : 0);
    packet_.push_back(0);  // FHSS hop set and pattern
    packet_.push_back(0);
    packet_.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::clamp(f.rssi, -127, 127))));
    packet_.push_back(static_cast<uint8_t>(kNoDbm));

    if (gps) {
      PutLe16(packet_, kFieldGps);
      PutLe16(packet_, static_cast<uint16_t>(gpsData));
      packet_.push_back(kGeoVersion);
      packet_.push_back(0);
      PutLe16(packet_, static_cast<uint16_t>(gpsData));
      PutLe32(packet_, kGpsLatitude | kGpsLongitude | (where_.hasAltitude ? kGpsAltitude : 0));
      PutLe32(packet_, Fixed3_7(where_.latitude));
      PutLe32(packet_, Fixed3_7(where_.longitude));
      if (where_.hasAltitude) PutLe32(packet_, Fixed6_4(where_.altitude));
    }
    packet_.insert(packet_.end(), f.bytes.begin(), f.bytes.end());
  }

  void Dump(int64_t seconds) {
    pcap_pkthdr h{};
    h.ts.tv_sec = static_cast<decltype(h.ts.tv_sec)>(seconds);
    h.caplen = h.len = static_cast<bpf_u_int32>(packet_.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &h, packet_.data());
    ++written_;
    // The dump reports nothing: the stream's error flag and the output say how it went.
    if (std::ferror(stream_) || !out_.Error().empty()) Failed();
  }

  // Keeps the packet until a time is known (its length first).
  void Hold() {
    const auto n = static_cast<uint32_t>(packet_.size());
    const auto* p = reinterpret_cast<const uint8_t*>(&n);
    held_.insert(held_.end(), p, p + sizeof n);
    held_.insert(held_.end(), packet_.begin(), packet_.end());
    if (held_.size() > kMostHeld) {
      WriteHeld(0);
      last_ = 0;
    }
  }

  void WriteHeld(int64_t seconds) {
    std::vector<uint8_t> held;
    held.swap(held_);
    const std::vector<uint8_t> current = packet_;
    for (size_t at = 0; at + sizeof(uint32_t) <= held.size() && ok_;) {
      uint32_t n;
      std::memcpy(&n, held.data() + at, sizeof n);
      at += sizeof n;
      packet_.assign(held.begin() + static_cast<std::ptrdiff_t>(at),
                     held.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
      Dump(seconds);
    }
    packet_ = current;
  }

  OutputFile out_;
  std::FILE* stream_ = nullptr;
  pcap_t* pcap_ = nullptr;
  pcap_dumper_t* dumper_ = nullptr;
  bool ok_ = false;
  Position where_;
  int64_t last_ = -1;  // seconds of the latest packet; -1: no time known yet
  std::vector<uint8_t> packet_;
  std::vector<uint8_t> held_;
  int64_t written_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<RowSink> MakePcapSink() {
  return std::make_unique<PcapSink>();
}

}  // namespace orvane
