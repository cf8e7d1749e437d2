// The length-framed log family: a 2-byte length, a type byte, the payload.
//
// Such a log is nothing but records back to back from its first byte: a 2-byte little-endian body
// length (1 to 4096), then the body, whose first byte is the record type and the rest the payload.
// There is no sync byte to resynchronise on, so the first length out of range or a body cut short
// by the end of the file ends the stream. Each record type has a fixed payload size that the
// readers take whatever the length says; bytes a short record does not hold read as zero, so a
// short record never shows a stale byte of an earlier, longer one.
//
// Each reader decodes a record once, in its fold step, into a typed value and a mask of the data
// types it set; its line and what it tells a listener are both read from that value. Both readers
// share the records they log alike (header, spectrum, network name, marker, GPS: records.h),
// their value forms (unsigned, signed, MAC, fixed-2, text, STA, on/off, TSF) and how they tell a
// listener what they heard.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/address.h"
#include "core/product.h"
#include "readers/lengthframed/records.h"

namespace orvane {

class LengthFramedProduct : public Product {
 public:
  static constexpr int32_t kMaxBodyLength = 4096;

  // Returns the bytes the record took (length word included), or 0 when the stream ends.
  int32_t ReadRecord() final;

 protected:
  using Product::Product;

  // Type byte of the record read last, and whether one has been read at all.
  bool HasRecord() const { return bodyLength_ > 0; }
  uint8_t RecordType() const { return recordBuffer[0]; }

  // Copies n payload bytes; those beyond the end of the record read as zero.
  void CopyPayload(uint8_t* dst, size_t n) const;

  // The first N payload bytes, of which the record gives at most n: n below N is a short form
  // whose missing trailing fields read as zero.
  template <size_t N>
  std::array<uint8_t, N> Payload(size_t n = N) const {
    std::array<uint8_t, N> p;
    CopyPayload(p.data(), n);
    std::fill(p.begin() + static_cast<std::ptrdiff_t>(n), p.end(), uint8_t{0});
    return p;
  }

  // Up to N characters from p, cut at the first zero byte.
  template <size_t N>
  static lengthframed::FixedText<N> TextAt(const uint8_t* p) {
    lengthframed::FixedText<N> text;
    const std::string_view chars = CText(p, N);
    std::copy(chars.begin(), chars.end(), text.chars.begin());
    text.size = static_cast<uint8_t>(chars.size());
    return text;
  }

  // --- The records both receivers share, decoded from the record read last. ---
  // The header, whose block count is `blockCountBytes` wide; the remainder follows it.
  lengthframed::HeaderRecord DecodeHeader(size_t blockCountBytes) const;
  lengthframed::SsidRecord DecodeSsid() const;
  uint8_t DecodeMarker() const;
  // The payload of the GPS record: the receiver's position message, into `gps`.
  void DecodeGpsPayload();

  // What the record read last set: one bit per data type it gave a new value, by the reader's
  // type index; none for a header or a type the receiver logs for its own use. The fold step
  // writes it; the observations read it.
  static constexpr uint32_t TypeBit(int type) { return uint32_t{1} << type; }
  bool RecordSet(int type) const { return (set_ & TypeBit(type)) != 0; }
  uint32_t set_ = 0;

  // --- Value forms, shared by both readers; each writes through the writer's call. ---
  template <class Out>
  static void PutUnsigned(Out& out, int field, uint8_t value) {
    out.Unsigned(field, value);
  }
  template <class Out>
  static void PutSigned(Out& out, int field, int8_t value) {
    out.Integer(field, value);
  }
  // Six address bytes, first byte first, as upper-case hexadecimal pairs with nothing between.
  // Built apart and appended once: a check of the line's room per character cost more than the
  // digits themselves.
  template <class Out>
  static void PutMac(Out& out, int field, const MacAddress& address) {
    out.TextBy(field, [&address](std::string& s) {
      char text[12];
      for (size_t i = 0; i < MacAddress::kSize; ++i) PutHexByte(text + 2 * i, address[i]);
      s.append(text, sizeof text);
    });
  }
  // A 64-bit timer, most significant byte first.
  template <class Out>
  static void PutTsf(Out& out, int field, uint64_t tsf) {
    out.TextBy(field, [tsf](std::string& s) {
      char text[16];
      for (int i = 0; i < 8; ++i)
        PutHexByte(text + 2 * i, static_cast<uint8_t>(tsf >> (56 - 8 * i)));
      s.append(text, sizeof text);
    });
  }
  // A value in 1/256 units with two decimals (1.50 for 384).
  template <class Out>
  static void PutLevel(Out& out, int field, int32_t units) {
    out.Decimal(field, [units](std::string& s) { AppendLevel256(s, units); });
  }
  template <class Out>
  static void PutText(Out& out, int field, std::string_view text) {
    out.TextBy(field, [text](std::string& s) { s.append(text); });
  }
  template <class Out>
  static void PutStaMode(Out& out, int field, uint8_t flag) {
    out.Flag(field, flag != 0, "All STA", "AP Only");
  }
  template <class Out>
  static void PutOnOff(Out& out, int field, bool on) {
    out.Flag(field, on, "enabled", "disabled");
  }

  // --- Observations, for a listener. ---
  // The GPS time once a message came: these receivers keep no clock of their own in the log.
  ObservedTime TimeNow() const;
  // An access point heard: its address, and what the record gives of the rest.
  void ReportSighting(const MacAddress& address, int channel, std::optional<int> rssi,
                      Privacy privacy, BssKind kind, std::string_view ssid = {},
                      bool hasSsid = false);
  void ReportSighting(const lengthframed::SsidRecord& ssid) {
    ReportSighting(ssid.address, 0, std::nullopt, Privacy::kUnknown, BssKind::kUnknown,
                   ssid.name.View(), true);
  }
  // A marker record's byte, as its decimal text.
  void ReportMarker(uint8_t marker);
  // A packet error rate in the receivers' 1/256 units of a percent.
  void ReportPer(int channel, int32_t units) {
    observer_->Per({.channel = channel, .percent = units / 256.0, .time = TimeNow()});
  }
  template <size_t N, class Level, int kUnitsPerDb>
  void ReportSweep(const lengthframed::SpectrumRecord<N, Level, kUnitsPerDb>& sweep) {
    std::array<double, N> levels;
    for (size_t i = 0; i < N; ++i) levels[i] = sweep.Db(i);
    ReportSweep(sweep.channel, levels);
  }

 private:
  // A sweep of levels, already in dBm.
  void ReportSweep(int channel, std::span<const double> levels);

  int32_t bodyLength_ = 0;
  uint64_t gpsGenerationAtStart_ = gps.Generation();
};

}  // namespace orvane
