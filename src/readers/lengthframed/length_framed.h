// The length-framed log family: a 2-byte length, a type byte, the payload.
//
// Such a log is nothing but records back to back from its first byte: a 2-byte little-endian body
// length (1 to 4096), then the body, whose first byte is the record type and the rest the payload.
// There is no sync byte to resynchronise on, so the first length out of range or a body cut short
// by the end of the file ends the stream. Each record type has a fixed payload size that the
// readers take whatever the length says; bytes a short record does not hold read as zero, so a
// short record never shows a stale byte of an earlier, longer one.
//
// Both readers also share their text forms (unsigned, signed, MAC, fixed-2, text, STA, on/off,
// TSF); each writes one field straight into the line and only when that field is checked.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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

  // --- Text forms. Each appends the text and the delimiter only when the field is checked. ---
  void PutUnsigned(int type, int field, uint8_t value) {
    if (!FieldOn(type, field)) return;
    AppendUnsigned(line, value);
    EndField();
  }
  void PutSigned(int type, int field, uint8_t value) {
    if (!FieldOn(type, field)) return;
    AppendSigned(line, static_cast<int8_t>(value));
    EndField();
  }
  // Six address bytes, first byte first, as upper-case hexadecimal pairs with nothing between.
  // Built apart and appended once: a check of the line's room per character cost more than the
  // digits themselves.
  void PutMac(int type, int field, const uint8_t* address) {
    if (!FieldOn(type, field)) return;
    char text[12];
    for (int i = 0; i < 6; ++i) PutHexByte(text + 2 * i, address[i]);
    line.append(text, sizeof text);
    EndField();
  }
  // A 64-bit little-endian timer, most significant byte first.
  void PutTsf(int type, int field, const uint8_t* tsf) {
    if (!FieldOn(type, field)) return;
    char text[16];
    for (int i = 0; i < 8; ++i) PutHexByte(text + 2 * i, tsf[7 - i]);
    line.append(text, sizeof text);
    EndField();
  }
  // A value in 1/256 units with two decimals (1.50 for 384).
  void PutLevel(int type, int field, int32_t units) {
    if (!FieldOn(type, field)) return;
    AppendLevel256(line, units);
    EndField();
  }
  void PutText(int type, int field, const void* text, size_t max) {
    if (!FieldOn(type, field)) return;
    line.append(CText(text, max));
    EndField();
  }
  void PutStaMode(int type, int field, uint8_t flag) {
    if (!FieldOn(type, field)) return;
    line.append(flag ? "All STA" : "AP Only");
    EndField();
  }
  void PutOnOff(int type, int field, uint8_t flag) {
    if (!FieldOn(type, field)) return;
    line.append(flag ? "enabled" : "disabled");
    EndField();
  }

 private:
  int32_t bodyLength_ = 0;
};

}  // namespace orvane
