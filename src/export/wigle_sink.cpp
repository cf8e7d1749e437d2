// WiGLE's CSV: the access points heard, each where the latest GPS fix placed the surveyor, in the
// layout WiGLE takes uploads in and many wardriving tools exchange.
//
// The first line names the file's layout and the program that wrote it; the second the columns;
// then one row per sighting. What the columns hold, from what the logs record:
// - MAC: the address in lower-case colon form; SSID: the name as UTF-8, quoted where CSV needs.
// - AuthMode: in WiGLE's bracket notation, from the privacy bit the log records: "[WEP]" for a
//   network that encrypts (802.11b receivers knew no other cipher), "[ESS]" for an open one,
//   empty where the record does not say.
// - FirstSeen: the sighting's date and time, "YYYY-MM-DD HH:MM:SS": UTC from the GPS, or the
//   receiver's clock where no GPS message has come yet (a log of those has no fix, though, and
//   so no row).
// - Channel, RSSI (dBm): empty where the record gives none.
// - CurrentLatitude, CurrentLongitude: the latest fix; AltitudeMeters: its altitude with a 3D
//   fix, 0 with a 2D one.
// - AccuracyMeters: the fix's dilution of precision times a nominal user range error of 5 m
//   (a civil GPS receiver's typical one), with one decimal; 0 where the receiver states none.
// - Type: WIFI.
// Sightings without a position (before the first fix, or while it is lost) are left out and
// counted.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/file.h"
#include "export/sinks.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0"
#endif

namespace orvane {

namespace {

// Metres of position error per unit of dilution.
constexpr double kUserRangeError = 5.0;

constexpr std::string_view kPreHeader =
    "WigleWifi-1.4,appRelease=" ORVANE_VERSION ",model=orvane,release=" ORVANE_VERSION
    ",device=orvane,display=orvane,board=orvane,brand=Orvane\n";
constexpr std::string_view kHeader =
    "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,CurrentLongitude,AltitudeMeters,"
    "AccuracyMeters,Type\n";

void AppendNumber(std::string& out, double v, int decimals = -1) {
  char buffer[64];
  const std::to_chars_result r = decimals < 0 ? std::to_chars(buffer, buffer + sizeof buffer, v)
                                              : std::to_chars(buffer, buffer + sizeof buffer, v,
                                                              std::chars_format::fixed, decimals);
  out.append(buffer, r.ptr);
}

void AppendTwo(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

class WigleSink final : public RowSink, public ObservationWriter {
 public:
  bool Open(const std::string& target, std::span<const Column>,
            const SinkOptions& options) override {
    error_.clear();
    out_.WatchStop(options.stop);
    if (!(target == "-" ? out_.UseStandardOutput() : out_.Create(target))) return Failed();
    ok_ = out_.Write(kPreHeader.data(), kPreHeader.size()) &&
          out_.Write(kHeader.data(), kHeader.size());
    return ok_ || Failed();
  }

  // The run writes no line to a writer of observations.
  bool Write(const Row&, const Position&) override { return true; }

  bool Commit() override { return (ok_ && out_.Commit()) || Failed(); }
  void Abort() override { out_.Abort(); }
  const std::string& Error() const override { return error_; }
  int64_t LinesLeftOut() const override { return leftOut_; }
  ObservationWriter* Observations() override { return this; }

  void Fix(const FixObservation& f) override {
    where_ = f.where;
    if (!f.where.valid) return;
    dilution_ = f.dilution;
    fixTime_ = f.time;
  }

  void Sighting(const ApSighting& s) override {
    if (!ok_) return;
    if (!where_.valid) {
      ++leftOut_;
      return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    line_.clear();
    for (size_t i = 0; i < s.bssid.size(); ++i) {
      if (i > 0) line_.push_back(':');
      line_.push_back(kHex[s.bssid[i] >> 4]);
      line_.push_back(kHex[s.bssid[i] & 15]);
    }
    line_.push_back(',');
    AppendCsvValue(line_, s.ssid, false, scratch_);
    line_.push_back(',');
    if (s.privacy == Privacy::kEncrypted) line_ += "[WEP]";
    if (s.privacy == Privacy::kOpen) line_ += "[ESS]";
    line_.push_back(',');
    AppendTime(s.time.Valid() ? s.time : fixTime_);
    line_.push_back(',');
    if (s.channel != 0) line_ += std::to_string(s.channel);
    line_.push_back(',');
    if (s.hasRssi) line_ += std::to_string(s.rssi);
    line_.push_back(',');
    AppendNumber(line_, where_.latitude);
    line_.push_back(',');
    AppendNumber(line_, where_.longitude);
    line_.push_back(',');
    AppendNumber(line_, where_.hasAltitude ? where_.altitude : 0.0);
    line_.push_back(',');
    AppendNumber(line_, dilution_ > 0 ? dilution_ / 10.0 * kUserRangeError : 0.0, 1);
    line_ += ",WIFI\n";
    if (!out_.Write(line_.data(), line_.size())) {
      Failed();
      return;
    }
    ++written_;
  }

  bool Ok() const override { return ok_; }
  int64_t Written() const override { return written_; }
  std::string_view Unit() const override { return "sighting"; }

 private:
  bool Failed() {
    if (error_.empty()) error_ = out_.Error();
    ok_ = false;
    return false;
  }

  void AppendTime(const ObservedTime& t) {
    if (!t.Valid()) return;
    line_ += std::to_string(t.year);
    line_.push_back('-');
    AppendTwo(line_, t.month);
    line_.push_back('-');
    AppendTwo(line_, t.day);
    line_.push_back(' ');
    AppendTwo(line_, t.hour);
    line_.push_back(':');
    AppendTwo(line_, t.minute);
    line_.push_back(':');
    AppendTwo(line_, t.second);
  }

  OutputFile out_;
  bool ok_ = false;
  Position where_;
  int dilution_ = 0;
  ObservedTime fixTime_;
  int64_t written_ = 0;
  int64_t leftOut_ = 0;
  std::string line_;
  std::string scratch_;
  std::string error_;
};

}  // namespace

std::unique_ptr<RowSink> MakeWigleSink() {
  return std::make_unique<WigleSink>();
}

}  // namespace orvane
