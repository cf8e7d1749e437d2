// The length-framed log family: a 2-byte length, a type byte, the payload.
//
// Such a log is nothing but records back to back from its first byte: a 2-byte little-endian body
// length (1 to 4096), then the body, whose first byte is the record type and the rest the payload.
// There is no sync byte to resynchronise on, so the first length out of range or a body cut short
// by the end of the file ends the stream. Each record type has a fixed payload size that the
// readers take whatever the length says; bytes a short record does not hold read as zero, so a
// short record never shows a stale byte of an earlier, longer one.
//
// Both readers also share their value forms (unsigned, signed, MAC, fixed-2, text, STA, on/off,
// TSF) and how they tell a listener what they heard.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/product.h"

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

  // Copies the first n payload bytes over the start of a state member and zeroes the rest of it:
  // n below the member's size is a short form whose missing trailing fields read as zero.
  template <size_t N>
  void Store(std::array<uint8_t, N>& member, size_t n = N) const {
    CopyPayload(member.data(), n);
    std::fill(member.begin() + static_cast<std::ptrdiff_t>(n), member.end(), uint8_t{0});
  }

  // Up to N - 1 characters of the payload, cut at the first zero byte; the rest of the member is
  // zero, so it always holds a terminated text.
  template <size_t N>
  void StoreText(std::array<char, N>& member) const {
    member.fill(0);
    CopyPayload(reinterpret_cast<uint8_t*>(member.data()), N - 1);
    auto end = std::find(member.begin(), member.end(), '\0');
    std::fill(end, member.end(), '\0');
  }

  // The payload of the GPS record: the receiver's position message.
  void DecodeGpsPayload();

  // --- Value forms, shared by both readers; each writes through the writer's call. ---
  template <class Out>
  static void PutUnsigned(Out& out, int field, uint8_t value) {
    out.Unsigned(field, value);
  }
  template <class Out>
  static void PutSigned(Out& out, int field, uint8_t value) {
    out.Integer(field, static_cast<int8_t>(value));
  }
  // Six address bytes, first byte first, as upper-case hexadecimal pairs with nothing between.
  // Built apart and appended once: a check of the line's room per character cost more than the
  // digits themselves.
  template <class Out>
  static void PutMac(Out& out, int field, const uint8_t* address) {
    out.TextBy(field, [address](std::string& s) {
      char text[12];
      for (int i = 0; i < 6; ++i) PutHexByte(text + 2 * i, address[i]);
      s.append(text, sizeof text);
    });
  }
  // A 64-bit little-endian timer, most significant byte first.
  template <class Out>
  static void PutTsf(Out& out, int field, const uint8_t* tsf) {
    out.TextBy(field, [tsf](std::string& s) {
      char text[16];
      for (int i = 0; i < 8; ++i) PutHexByte(text + 2 * i, tsf[7 - i]);
      s.append(text, sizeof text);
    });
  }
  // A value in 1/256 units with two decimals (1.50 for 384).
  template <class Out>
  static void PutLevel(Out& out, int field, int32_t units) {
    out.Decimal(field, [units](std::string& s) { AppendLevel256(s, units); });
  }
  template <class Out>
  static void PutText(Out& out, int field, const void* text, size_t max) {
    out.TextBy(field, [text, max](std::string& s) { s.append(CText(text, max)); });
  }
  template <class Out>
  static void PutStaMode(Out& out, int field, uint8_t flag) {
    out.Flag(field, flag != 0, "All STA", "AP Only");
  }
  template <class Out>
  static void PutOnOff(Out& out, int field, uint8_t flag) {
    out.Flag(field, flag != 0, "enabled", "disabled");
  }

  // --- Observations, for a listener. ---
  // The GPS time once a message came: these receivers keep no clock of their own in the log.
  ObservedTime TimeNow() const;
  // An access point heard: its address, and what the record gives of the rest.
  void ReportSighting(const uint8_t* address, int channel, const int* rssi, Privacy privacy,
                      BssKind kind, std::string_view ssid = {}, bool hasSsid = false);
  // A sweep of levels, already in dBm.
  void ReportSweep(int channel, std::span<const double> levels);

 private:
  int32_t bodyLength_ = 0;
  uint64_t gpsGenerationAtStart_ = gps.Generation();
};

}  // namespace orvane
