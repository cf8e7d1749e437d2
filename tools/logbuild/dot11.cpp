/*
 * Builds 802.11 frames and receiver record payloads as byte vectors. Elements and fixed fields are
 * gathered into a body, a frame function puts the MAC header in front, and CapturePayload wraps a
 * finished frame in the receiver's fields. Every function returns a new buffer, so no state is
 * shared between calls. Multi-byte numbers go out low byte first, and no frame check sequence is
 * appended.
 */
#include "logbuild/dot11.h"

#include <algorithm>

namespace orvane::logbuild {

namespace {

void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutMac(Bytes& out, const Mac& mac) {
  out.insert(out.end(), mac.begin(), mac.end());
}

void Append(Bytes& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

namespace dot11 {

// The length is a single byte, so a body may hold at most 255 bytes; a longer one would be
// appended whole behind a wrapped length.
Bytes Element(uint8_t id, std::span<const uint8_t> body) {
  Bytes out = {id, static_cast<uint8_t>(body.size())};
  Append(out, body);
  return out;
}

Bytes SsidElement(std::string_view ssid) {
  return Element(0, std::span(reinterpret_cast<const uint8_t*>(ssid.data()), ssid.size()));
}

Bytes ApBodyBytes(const ApBody& body) {
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(body.timestamp >> (8 * i)));
  Put16(out, body.interval);
  Put16(out, body.capability);
  // An empty name still yields an element, the two bytes 00 00, whereas empty rates drop theirs.
  Append(out, SsidElement(body.ssid));
  if (!body.rates.empty()) Append(out, Element(1, body.rates));
  if (body.channel >= 0) {
    const uint8_t channel = static_cast<uint8_t>(body.channel);
    Append(out, Element(3, std::span(&channel, 1)));
  }
  Append(out, body.extra);
  return out;
}

Bytes ManagementFrame(uint8_t subtype, const Mac& da, const Mac& sa, const Mac& bssid,
                      uint16_t sequence, std::span<const uint8_t> body) {
  // The shift leaves the version and type bits zero, which marks a management frame: subtype 8
  // gives 0x80.
  Bytes out = {static_cast<uint8_t>(subtype << 4), 0x00};
  Put16(out, 0);  // duration
  PutMac(out, da);
  PutMac(out, sa);
  PutMac(out, bssid);
  // The low four bits are the fragment number, kept at zero. Sequence 0x123 becomes 0x1230,
  // written as 30 12; only the low 12 bits of the argument survive.
  Put16(out, static_cast<uint16_t>(sequence << 4));
  Append(out, body);
  return out;
}

Bytes BeaconFrame(const Mac& bssid, uint16_t sequence, const ApBody& body) {
  return ManagementFrame(8, kBroadcast, bssid, bssid, sequence, ApBodyBytes(body));
}

Bytes ProbeResponseFrame(const Mac& bssid, const Mac& station, uint16_t sequence,
                         const ApBody& body) {
  return ManagementFrame(5, station, bssid, bssid, sequence, ApBodyBytes(body));
}

Bytes ProbeRequestFrame(const Mac& station, uint16_t sequence, std::string_view ssid) {
  Bytes body = SsidElement(ssid);
  // Unlike the default rates in ApBody, these have the top bit clear, so none is marked basic.
  const uint8_t rates[] = {0x02, 0x04, 0x0B, 0x16};
  Append(body, Element(1, rates));
  return ManagementFrame(4, kBroadcast, station, kBroadcast, sequence, body);
}

Bytes DataFrame(const Mac& bssid, const Mac& station, bool fromAp, uint16_t sequence,
                std::span<const uint8_t> body) {
  // To the access point: addresses BSSID, SA, DA; from it: DA, BSSID, SA.
  Bytes out = {0x08, static_cast<uint8_t>(fromAp ? 0x02 : 0x01)};
  Put16(out, 0x013A);
  // The access point is also the far end of the link here, so its address fills two of the three
  // slots in either direction.
  if (fromAp) {
    PutMac(out, station);
    PutMac(out, bssid);
    PutMac(out, bssid);
  } else {
    PutMac(out, bssid);
    PutMac(out, station);
    PutMac(out, bssid);
  }
  Put16(out, static_cast<uint16_t>(sequence << 4));
  Append(out, body);
  return out;
}

Bytes AckFrame(const Mac& receiver) {
  Bytes out = {0xD4, 0x00, 0x00, 0x00};
  PutMac(out, receiver);
  return out;
}

}  // namespace dot11

Bytes CapturePayload(const Capture& capture, std::span<const uint8_t> macFrame) {
  Bytes out;
  out.reserve(97 + macFrame.size());
  out.push_back(capture.channel);
  out.push_back(static_cast<uint8_t>(capture.rssi));
  for (uint16_t v : capture.multipath) Put16(out, v);
  out.push_back(capture.good ? 1 : 0);
  // The length word counts the rate byte, the three receiver bytes and the frame: a 10-byte
  // acknowledgement gives 14.
  const size_t frameLength = 4 + macFrame.size();
  // Zero is a valid override, so a caller can announce an empty frame while the real bytes still
  // follow; only a negative value selects the true length.
  Put16(out, capture.announcedLength >= 0 ? static_cast<uint16_t>(capture.announcedLength)
                                          : static_cast<uint16_t>(frameLength));
  out.push_back(capture.rate);
  out.insert(out.end(), capture.receiver.begin(), capture.receiver.end());
  Append(out, macFrame);
  return out;
}

Bytes ChannelSpectrumPayload(uint8_t channel, int8_t rssi, const std::array<int16_t, 64>& levels) {
  Bytes out = {channel, static_cast<uint8_t>(rssi)};
  // The cast keeps the two's complement bits, so a level of -2 is written as FE FF.
  for (int16_t v : levels) Put16(out, static_cast<uint16_t>(v));
  return out;
}

Bytes FullSpectrumPayload(const std::array<int16_t, 273>& levels) {
  Bytes out;
  for (int16_t v : levels) Put16(out, static_cast<uint16_t>(v));
  return out;
}

Bytes ClockPayload(const Clock& c) {
  return {c.month, c.day, c.year, c.hour, c.minute, c.second, c.marker};
}

}  // namespace orvane::logbuild
