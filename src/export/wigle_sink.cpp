// WiGLE's CSV: the access points heard, each where the latest GPS fix placed the surveyor, in the
// layout WiGLE takes uploads in and many wardriving tools exchange. Two versions of the layout:
// 1.6, WiGLE's current one, which adds the frequency (and two columns no log of ours fills), and
// 1.4, for tools that know only that one.
//
// The first line names the file's layout and the program that wrote it; the second the columns;
// then one row per sighting with a level. What the columns hold, from what the logs record:
// - MAC: the address in lower-case colon form.
// - SSID: the network's name as UTF-8, quoted where CSV needs: the one the sighting gives, or
//   else the latest one heard for that address earlier in the log (Tovrel and Pernix logs name
//   networks in records of their own, and a hidden network's beacons name none).
// - AuthMode: in WiGLE's bracket notation, the privacy bit the log records ("[WEP]" for a
//   network that encrypts: 802.11b receivers knew no other cipher) and the kind of network
//   ("[ESS]" infrastructure, "[IBSS]" ad hoc): "[WEP][ESS]", "[ESS]", "[WEP][IBSS]", "[IBSS]";
//   empty where the record does not say whether the network encrypts.
// - FirstSeen: the sighting's date and time, "YYYY-MM-DD HH:MM:SS": UTC from the GPS, or the
//   receiver's clock where no GPS message has come yet (a log of those has no fix, though, and
//   so no row).
// - Channel, Frequency (MHz, from the channel: 1.6 only), RSSI (dBm): empty where the record
//   gives none.
// - CurrentLatitude, CurrentLongitude: the latest fix; AltitudeMeters: its altitude with a 3D
//   fix, 0 with a 2D one.
// - AccuracyMeters: the fix's dilution of precision times a nominal user range error of 5 m
//   (a civil GPS receiver's typical one), with one decimal; 0 where the receiver states none.
// - RCOIs, MfgrId (1.6 only): empty (roaming consortiums and Bluetooth makers).
// - Type: WIFI.
// A record that only names an address (no level) is no observation: it gives no row, only the
// name. Sightings while there is no fix (before the first one, or after the receiver lost it)
// have no position: they are left out and counted.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "core/output_file.h"
#include "export/sinks.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0"
#endif

namespace orvane {

namespace {

// Metres of position error per unit of dilution.
constexpr double kUserRangeError = 5.0;

#define ORVANE_WIGLE_DEVICE                                             \
  ",appRelease=" ORVANE_VERSION ",model=orvane,release=" ORVANE_VERSION \
  ",device=orvane,display=orvane,board=orvane,brand=Orvane"

constexpr std::string_view kPreHeader14 = "WigleWifi-1.4" ORVANE_WIGLE_DEVICE "\n";
constexpr std::string_view kHeader14 =
    "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,CurrentLongitude,AltitudeMeters,"
    "AccuracyMeters,Type\n";
// Sol's third body, no satellite of it: the Earth.
constexpr std::string_view kPreHeader16 =
    "WigleWifi-1.6" ORVANE_WIGLE_DEVICE ",star=Sol,body=3,subBody=0\n";
constexpr std::string_view kHeader16 =
    "MAC,SSID,AuthMode,FirstSeen,Channel,Frequency,RSSI,CurrentLatitude,CurrentLongitude,"
    "AltitudeMeters,AccuracyMeters,RCOIs,MfgrId,Type\n";

#undef ORVANE_WIGLE_DEVICE

// The centre frequency of a channel in MHz: 2.4 GHz channels 1 to 14, 5 GHz channels from 32;
// 0 for a number that is neither.
int ChannelFrequency(int channel) {
  if (channel >= 1 && channel <= 13) return 2407 + 5 * channel;
  if (channel == 14) return 2484;
  if (channel >= 32 && channel <= 177) return 5000 + 5 * channel;
  return 0;
}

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
  explicit WigleSink(bool current) : current_(current) {}

  bool Open(const std::string& target, std::span<const Column>,
            const SinkOptions& options) override {
    error_.clear();
    where_ = {};
    names_.clear();
    out_.WatchStop(options.stop);
    if (!(target == "-" ? out_.UseStandardOutput() : out_.Create(target))) return Failed();
    const std::string_view preHeader = current_ ? kPreHeader16 : kPreHeader14;
    const std::string_view header = current_ ? kHeader16 : kHeader14;
    ok_ =
        out_.Write(preHeader.data(), preHeader.size()) && out_.Write(header.data(), header.size());
    return ok_ || Failed();
  }

  // The run writes no line to a writer of observations.
  bool Write(const Row&, const Position&) override { return true; }

  bool Commit() override { return (ok_ && out_.Commit()) || Failed(); }
  void Abort() override { out_.Abort(); }
  const std::string& Error() const override { return error_; }
  int64_t LinesLeftOut() const override { return leftOut_; }
  ObservationWriter* Observations() override { return this; }

  // A fix lost is told too: nothing is placed at the last one while there is none.
  void Fix(const FixObservation& f) override {
    where_ = f.where;
    if (!f.where.valid) return;
    dilution_ = f.dilution;
    fixTime_ = f.time;
  }

  void Sighting(const ApSighting& s) override {
    if (!ok_) return;
    // The name goes with the address; the map holds one entry per access point heard.
    const bool named = s.hasSsid && !s.ssid.empty();
    std::string_view ssid = s.ssid;
    if (named) {
      std::string& known = names_[s.bssid.Key()];
      if (known != s.ssid) known.assign(s.ssid);
    } else if (!names_.empty()) {
      const auto it = names_.find(s.bssid.Key());
      if (it != names_.end()) ssid = it->second;
    }
    if (!s.hasRssi) return;
    if (!where_.valid) {
      ++leftOut_;
      return;
    }
    line_ = s.bssid.Text(':', MacAddress::Case::kLower);
    line_.push_back(',');
    AppendCsvValue(line_, ssid, false, scratch_);
    line_.push_back(',');
    // Whether it encrypts comes first; without it the kind alone would read as an open network.
    if (s.privacy != Privacy::kUnknown) {
      if (s.privacy == Privacy::kEncrypted) line_ += "[WEP]";
      if (s.kind == BssKind::kInfrastructure) line_ += "[ESS]";
      if (s.kind == BssKind::kAdHoc) line_ += "[IBSS]";
    }
    line_.push_back(',');
    AppendTime(s.time.Valid() ? s.time : fixTime_);
    line_.push_back(',');
    if (s.channel != 0) line_ += std::to_string(s.channel);
    line_.push_back(',');
    if (current_) {
      if (const int mhz = ChannelFrequency(s.channel); mhz != 0) line_ += std::to_string(mhz);
      line_.push_back(',');
    }
    line_ += std::to_string(s.rssi);
    line_.push_back(',');
    AppendNumber(line_, where_.latitude);
    line_.push_back(',');
    AppendNumber(line_, where_.longitude);
    line_.push_back(',');
    AppendNumber(line_, where_.hasAltitude ? where_.altitude : 0.0);
    line_.push_back(',');
    AppendNumber(line_, dilution_ > 0 ? dilution_ / 10.0 * kUserRangeError : 0.0, 1);
    line_ += current_ ? ",,,WIFI\n" : ",WIFI\n";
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

  const bool current_;  // the 1.6 layout; 1.4 otherwise
  OutputFile out_;
  bool ok_ = false;
  Position where_;
  int dilution_ = 0;
  ObservedTime fixTime_;
  int64_t written_ = 0;
  int64_t leftOut_ = 0;
  std::unordered_map<uint64_t, std::string> names_;  // address -> the latest name heard
  std::string line_;
  std::string scratch_;
  std::string error_;
};

}  // namespace

std::unique_ptr<RowSink> MakeWigleSink(WigleLayout layout) {
  return std::make_unique<WigleSink>(layout == WigleLayout::kCurrent);
}

}  // namespace orvane
