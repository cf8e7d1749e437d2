// 802.11 frames as stations and access points send them, and the capture records in which the
// Vantor 802.11b receivers log them: a 93-byte capture header (channel, RSSI, multipath, good
// flag, frame length), then the rate code, three receiver bytes and the MAC frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::logbuild {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

// Record types of the family's logs. A copy of the readers' own (readers/vantor/records.h) on
// purpose: written out here independently, a wrong id in a reader is not copied into the logs
// its tests read.
namespace record {
inline constexpr uint8_t kText1 = 1;
inline constexpr uint8_t kText2 = 2;
inline constexpr uint8_t kValue4 = 4;
inline constexpr uint8_t kChannelSpectrum = 5;
inline constexpr uint8_t kCapture = 6;
inline constexpr uint8_t kGps7 = 7;
inline constexpr uint8_t kBeacon9 = 9;
inline constexpr uint8_t kBeacon10 = 10;
inline constexpr uint8_t kValue11 = 11;
inline constexpr uint8_t kGps13 = 13;
inline constexpr uint8_t kFullSpectrum = 14;
inline constexpr uint8_t kClock = 160;
}  // namespace record

namespace dot11 {

inline constexpr Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr uint16_t kCapabilityEss = 0x0001;
inline constexpr uint16_t kCapabilityPrivacy = 0x0010;
inline constexpr uint16_t kCapabilityShortPreamble = 0x0020;

// An information element: identifier, length, body.
Bytes Element(uint8_t id, std::span<const uint8_t> body);
Bytes SsidElement(std::string_view ssid);

// The fixed fields and elements of a beacon or probe response.
struct ApBody {
  uint64_t timestamp = 0;
  uint16_t interval = 100;
  uint16_t capability = kCapabilityEss;
  std::string_view ssid;
  Bytes rates = {0x82, 0x84, 0x8B, 0x96};  // 1, 2, 5.5 and 11 Mbit/s, all basic
  int channel = -1;                        // no DS Parameter Set element when negative
  Bytes extra;                             // further elements, appended as they are
};
Bytes ApBodyBytes(const ApBody& body);

// A management frame: frame control, duration, DA, SA, BSSID, sequence control, body.
Bytes ManagementFrame(uint8_t subtype, const Mac& da, const Mac& sa, const Mac& bssid,
                      uint16_t sequence, std::span<const uint8_t> body);
Bytes BeaconFrame(const Mac& bssid, uint16_t sequence, const ApBody& body);
Bytes ProbeResponseFrame(const Mac& bssid, const Mac& station, uint16_t sequence,
                         const ApBody& body);
Bytes ProbeRequestFrame(const Mac& station, uint16_t sequence, std::string_view ssid);
// A data frame between a station and its access point; `fromAp` picks the direction bits.
Bytes DataFrame(const Mac& bssid, const Mac& station, bool fromAp, uint16_t sequence,
                std::span<const uint8_t> body);
Bytes AckFrame(const Mac& receiver);

}  // namespace dot11

// The receiver's capture header around one frame.
struct Capture {
  uint8_t channel = 1;
  int8_t rssi = -60;
  std::array<uint16_t, 44> multipath{};
  bool good = true;
  uint8_t rate = 110;  // units of 100 kbit/s
  std::array<uint8_t, 3> receiver{};
  int announcedLength = -1;  // the frame-length word; by default what actually follows
};
Bytes CapturePayload(const Capture& capture, std::span<const uint8_t> macFrame);

Bytes ChannelSpectrumPayload(uint8_t channel, int8_t rssi, const std::array<int16_t, 64>& levels);
Bytes FullSpectrumPayload(const std::array<int16_t, 273>& levels);
struct Clock {
  uint8_t month = 1, day = 1, year = 4, hour = 0, minute = 0, second = 0, marker = 0;
};
Bytes ClockPayload(const Clock& clock);

}  // namespace orvane::logbuild
