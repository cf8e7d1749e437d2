/*
 * Reads records made of a two-byte little-endian length and a body, decodes the payloads and hands
 * sightings, markers and sweeps to the observer. ReadRecord must succeed first, since it fills the
 * buffer and length that CopyPayload works from. Decoding a GPS payload updates the state from
 * which later reports take their time.
 */
#include "readers/lengthframed/length_framed.h"

#include <charconv>

#include "base/bytes.h"

namespace orvane {

// Returns the bytes consumed, length word included, so a 153-byte body gives 155; 0 means no
// further record can be read.
int32_t LengthFramedProduct::ReadRecord() {
  uint8_t word[2];
  if (fileHandle.Read(word, 2) < 2) return 0;
  const int32_t length = GetLeU16(word);
  // Nothing marks where the next record would begin, so a bad length ends the stream.
  if (length == 0 || length > kMaxBodyLength) return 0;
  if (fileHandle.Read(recordBuffer.data(), static_cast<size_t>(length)) <
      static_cast<size_t>(length)) {
    return 0;
  }
  // Set only once the whole body has arrived.
  bodyLength_ = length;
  return length + 2;
}

void LengthFramedProduct::CopyPayload(uint8_t* dst, size_t n) const {
  // The body's first byte is not payload. With a length of 101 and n = 152, 100 bytes are copied
  // and 52 zeroed, so the caller always gets n defined bytes.
  const size_t held = bodyLength_ > 1 ? static_cast<size_t>(bodyLength_ - 1) : 0;
  const size_t copied = n < held ? n : held;
  std::memcpy(dst, recordBuffer.data() + 1, copied);
  std::memset(dst + copied, 0, n - copied);
}

lengthframed::HeaderRecord LengthFramedProduct::DecodeHeader(size_t blockCountBytes) const {
  // A revision byte the readers have no use for, then the block count and the remainder.
  const auto p = Payload<7>();
  const bool wide = blockCountBytes == 4;
  // The remainder follows the count directly, at offset 5 after four bytes or 3 after two; any
  // width but 4 is read as two.
  return {.blocks = wide ? GetLeU32(&p[1]) : GetLeU16(&p[1]),
          .remainder = GetLeU16(&p[wide ? 5 : 3])};
}

// Address, then the name padded with zeros to 32 bytes.
lengthframed::SsidRecord LengthFramedProduct::DecodeSsid() const {
  const auto p = Payload<38>();
  return {.address = MacAddress::At(&p[0]), .name = TextAt<32>(&p[6])};
}

uint8_t LengthFramedProduct::DecodeMarker() const {
  return Payload<1>()[0];
}

void LengthFramedProduct::DecodeGpsPayload() {
  std::array<uint8_t, TGPS::kMessageSize> message;
  // A payload too short to reach the status byte leaves it zero, which decodes as no fix.
  CopyPayload(message.data(), message.size());
  gps.Decode(message.data());
}

ObservedTime LengthFramedProduct::TimeNow() const {
  // An unchanged generation means no message has been decoded since that value was taken, so the
  // time stays empty instead of showing the decoder's defaults.
  if (gps.Generation() == gpsGenerationAtStart_) return {};
  return GpsTime();
}

void LengthFramedProduct::ReportSighting(const MacAddress& address, int channel,
                                         std::optional<int> rssi, Privacy privacy, BssKind kind,
                                         std::string_view ssid, bool hasSsid) {
  ApSighting s;
  s.bssid = address;
  s.channel = channel;
  s.hasRssi = rssi.has_value();
  // The 0 is only a filler; hasRssi tells it from a measured value.
  s.rssi = rssi.value_or(0);
  s.privacy = privacy;
  s.kind = kind;
  s.ssid = ssid;
  s.hasSsid = hasSsid;
  s.time = TimeNow();
  observer_->Sighting(s);
}

void LengthFramedProduct::ReportMarker(uint8_t marker) {
  // A byte needs at most three digits, so the conversion cannot run out of room. The view passed
  // on points into this local array and is valid only during the call.
  char text[4];
  const auto end = std::to_chars(text, text + sizeof text, unsigned{marker}).ptr;
  observer_->Marker(
      {.value = std::string_view(text, static_cast<size_t>(end - text)), .clock = TimeNow()});
}

void LengthFramedProduct::ReportSweep(int channel, std::span<const double> levels) {
  observer_->Sweep({.channel = channel, .levels = levels, .time = TimeNow(), .clock = {}});
}

}  // namespace orvane
