/*
 * Simulates a walk past five access points and turns each second of it into the records a receiver
 * would log. The constructor mounts the access points in the walk; NextSecond then moves the walk
 * on and appends the position and clock, the captured frames and the spectra, in that order.
 * CaptureFor makes the radio data that goes with a frame. The draws made here come from the walk's
 * own generator, so a change in their number or order changes what the same seed produces from
 * there on.
 */
#include "logbuild/vantor_survey.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace orvane::logbuild {

VantorSurvey::VantorSurvey(uint64_t seed, bool thirdGeneration, FixLoss loss)
    : VantorSurvey(seed, thirdGeneration, WalkPlan{.loss = loss}) {}

VantorSurvey::VantorSurvey(uint64_t seed, bool thirdGeneration, const WalkPlan& plan)
    : walk_(seed, plan), thirdGeneration_(thirdGeneration) {
  auto& random = walk_.Random();
  // The second address holds 0x11 bytes and the third a 0x11 0x13 pair, which the byte-stuffed
  // framing has to escape.
  aps_ = {
      {{0x00, 0x40, 0x96, 0x3A, 0x11, 0x07}, "lab", 6, false, 0, 0},
      {{0x00, 0x11, 0x11, 0x5C, 0x20, 0x9E}, "Guest Net", 1, false, 0, 0},
      {{0x00, 0x02, 0x2D, 0x11, 0x13, 0x42}, "CORP-WLAN", 11, true, 0, 0},
      {{0x00, 0x60, 0xB3, 0x7E, 0x01, 0xC4}, "warehouse", 6, true, 0, 0},
      // As long as a name can be: 32 bytes.
      {{0x00, 0x30, 0x65, 0x0D, 0x88, 0x21}, "Main Street Cafe - free wireless", 11, false, 0, 0},
  };
  // The number from Mount replaces the 0 in the table; NextSecond needs it to ask the walk for
  // this access point's distance and level.
  for (AccessPoint& ap : aps_) ap.mounted = walk_.Mount(ap.bssid);
  station_ = {0x00, 0x0D, 0x88, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
              0x11};
  tsf_ = random() % 100000000;
}

Capture VantorSurvey::CaptureFor(double metres, int level, uint8_t channel, uint8_t rate) {
  auto& random = walk_.Random();
  Capture c;
  c.channel = channel;
  c.rssi = static_cast<int8_t>(level);
  // A direct path and a few echoes that die away with delay.
  size_t peak = 2 + random() % 3;
  // Bins on both sides of the peak fall off alike, and faster with distance. At 200 m the exponent
  // is 1.6 per bin, so the peak's neighbours get about 413 of its 2048, plus noise of 0 to 39.
  for (size_t i = 0; i < c.multipath.size(); ++i) {
    double delay = std::fabs(static_cast<double>(i) - static_cast<double>(peak));
    double v =
        2048.0 * std::exp(-delay * (0.6 + metres / 200.0)) + static_cast<double>(random() % 40);
    c.multipath[i] = static_cast<uint16_t>(std::min(65535.0, v));
  }
  // Above -88 a frame is good without a draw; at or below it about one in three is. The number of
  // draws thus depends on the level.
  c.good = level > -88 || random() % 3 == 0;
  c.rate = rate;
  c.receiver = {static_cast<uint8_t>(random()), 0x00, static_cast<uint8_t>(0x11)};
  return c;
}

void VantorSurvey::NextSecond(std::vector<SurveyRecord>& out) {
  auto& random = walk_.Random();
  GpsFix fix = walk_.Next();
  ++seconds_;
  // Without a reported position the second still gets its clock record, timed from the same fix.
  if (walk_.Reported()) {
    GpsMessage gps = BuildGpsMessage(fix);
    out.push_back({record::kGps7, Bytes(gps.begin(), gps.end())});
  }
  const bool indoor = walk_.Spots().size() > 0;
  // Indoors the clock record's marker byte holds the last spot pressed until the next press.
  if (walk_.Pressed() >= 0)
    marker_ = static_cast<uint8_t>(walk_.Spots()[static_cast<size_t>(walk_.Pressed())].value);
  Clock clock{.month = fix.month,
              .day = fix.day,
              .year = static_cast<uint8_t>(fix.year - 2000),
              .hour = fix.hour,
              .minute = fix.minute,
              .second = fix.second,
              .marker = indoor ? marker_ : static_cast<uint8_t>(seconds_ % 30 == 0 ? 1 : 0)};
  out.push_back({record::kClock, ClockPayload(clock)});
  // The value counts half minutes in one byte: 2 at second 60, and back to 0 at second 7680.
  if (!indoor && seconds_ % 30 == 0)
    out.push_back({record::kValue4, Bytes{static_cast<uint8_t>(seconds_ / 30)}});

  tsf_ += 1000000;
  // Rates are in units of 100 kbit/s, so 55 is 5.5 Mbit/s.
  static constexpr uint8_t kRates[] = {10, 20, 55, 110};
  // The surveyor's own station, a few metres away, is always heard.
  constexpr double kStationMetres = 3.0;
  auto station = [&] {
    std::normal_distribution<double> shadowing(0.0, kPathLoss.shadowing);
    return static_cast<int>(std::lround(kPathLoss.Mean(kStationMetres) + shadowing(random)));
  };
  for (AccessPoint& ap : aps_) {
    // Out of range: not even a lucky frame comes through.
    if (walk_.MeanLevel(ap.mounted) < kPathLoss.sensitivity - 3 * kPathLoss.shadowing) continue;
    const double metres = walk_.DistanceTo(ap.mounted);
    // Built once a second, so this access point's beacons and probe response share one timestamp
    // in microseconds. Each sequence number adds 102400, one usual beacon interval. The ull suffix
    // keeps the product in 64 bits; sequence 65535 would overflow a 32-bit int.
    dot11::ApBody body{.timestamp = tsf_ + ap.sequence * 102400ull,
                       .capability = static_cast<uint16_t>(
                           dot11::kCapabilityEss | dot11::kCapabilityShortPreamble |
                           (ap.privacy ? dot11::kCapabilityPrivacy : 0)),
                       .ssid = ap.ssid,
                       .channel = ap.channel,
                       .extra = {}};
    // Beacons go out at 2 Mbit/s; one or two of the ten a second are captured.
    int beacons = 1 + static_cast<int>(random() % 2);
    for (int b = 0; b < beacons; ++b) {
      // The sequence number advances before Hear decides whether the frame arrives, so a missed
      // beacon leaves a gap in the numbers.
      Bytes frame = dot11::BeaconFrame(ap.bssid, ap.sequence++, body);
      uint8_t type = record::kCapture;
      // The draw comes before the generation is looked at, so both generations use up the same
      // draws and differ only in the type.
      if (random() % 8 == 0) type = thirdGeneration_ ? record::kBeacon10 : record::kBeacon9;
      if (auto level = walk_.Hear(ap.mounted))
        out.push_back({type, CapturePayload(CaptureFor(metres, *level, ap.channel, 20), frame)});
    }
    if (random() % 4 == 0) {
      Bytes request = dot11::ProbeRequestFrame(station_, stationSequence_++, ap.ssid);
      out.push_back(
          {record::kCapture,
           CapturePayload(CaptureFor(kStationMetres, station(), ap.channel, 20), request)});
      Bytes response = dot11::ProbeResponseFrame(ap.bssid, station_, ap.sequence++, body);
      if (auto level = walk_.Hear(ap.mounted))
        out.push_back({record::kCapture,
                       CapturePayload(CaptureFor(metres, *level, ap.channel, 20), response)});
    }
    if (metres < 60.0 && random() % 2 == 0) {
      Bytes data(40 + random() % 200);
      for (uint8_t& d : data) d = static_cast<uint8_t>(random());
      bool fromAp = random() % 2 == 0;
      Bytes frame = dot11::DataFrame(ap.bssid, station_, fromAp, ap.sequence++, data);
      uint8_t rate = kRates[random() % 4];
      // Each frame comes from one side and its ACK from the other.
      const std::optional<int> fromTheAp = walk_.Hear(ap.mounted);
      const int fromStation = station();
      // A missed access point loses only its own frame. If it sent the data, this test fails and
      // just the station's ACK is logged; if the station sent it, the data is logged and the ACK
      // is not. The tests here and below also ensure that fromTheAp holds a value before it is
      // read.
      if (!fromAp || fromTheAp) {
        out.push_back(
            {record::kCapture,
             CapturePayload(CaptureFor(fromAp ? metres : kStationMetres,
                                       fromAp ? *fromTheAp : fromStation, ap.channel, rate),
                            frame)});
      }
      // An ACK carries the address of the side it answers, which is the sender of the data.
      Bytes ack = dot11::AckFrame(fromAp ? ap.bssid : station_);
      if (fromAp || fromTheAp) {
        out.push_back({record::kCapture,
                       CapturePayload(CaptureFor(fromAp ? kStationMetres : metres,
                                                 fromAp ? fromStation : *fromTheAp, ap.channel, 20),
                                      ack)});
      }
    }
  }

  // The receiver sweeps channels 1 to 11 for its channel spectrum, one per second.
  std::array<int16_t, 64> levels{};
  int16_t floor = static_cast<int16_t>(-95 * 256);
  for (size_t i = 0; i < levels.size(); ++i) {
    double shape = std::exp(-std::pow((static_cast<double>(i) - 32.0) / 14.0, 2.0));
    // A bell around bin 32 that rises 30 dB above the floor, in 1/256 dB. The highest value,
    // -24320 + 7680 + 511 = -16129, fits 16 bits.
    levels[i] = static_cast<int16_t>(floor + shape * 30 * 256 + static_cast<int>(random() % 512));
  }
  int8_t channelRssi = static_cast<int8_t>(-90 + static_cast<int>(random() % 30));
  out.push_back(
      {record::kChannelSpectrum, ChannelSpectrumPayload(scanChannel_, channelRssi, levels)});
  scanChannel_ = static_cast<uint8_t>(scanChannel_ % 11 + 1);

  if (seconds_ % 2 == 0) {
    std::array<int16_t, 273> full{};
    for (size_t i = 0; i < full.size(); ++i) {
      double level = -96.0 + static_cast<double>(random() % 300) / 100.0;
      for (const AccessPoint& ap : aps_) {
        // Channels are 20 bins apart: 1 is centred on bin 22, 6 on 122 and 11 on 222. Each signal
        // drops 6 dB at 9 bins from its centre and 24 dB at 18. The strongest one sets the bin;
        // powers are not added up.
        double centre = 22.0 + (ap.channel - 1) * 20.0;
        double offset = (static_cast<double>(i) - centre) / 9.0;
        double power = walk_.MeanLevel(ap.mounted);
        level = std::max(level, power - 6.0 * offset * offset);
      }
      full[i] = static_cast<int16_t>(level * 256.0);
    }
    out.push_back({record::kFullSpectrum, FullSpectrumPayload(full)});
  }
}

}  // namespace orvane::logbuild
