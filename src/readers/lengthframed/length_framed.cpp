#include "readers/lengthframed/length_framed.h"

#include "core/bytes.h"

namespace orvane {

char* PutLevel256(char* p, int32_t units) {
  // units / 256 in hundredths is units * 25 / 64; the remainder decides the rounding.
  const uint64_t magnitude =
      units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  const auto hundredths = static_cast<uint32_t>((magnitude * 25 + 32) / 64);
  if (units < 0 && hundredths != 0) *p++ = '-';
  p = PutUnsigned32(p, hundredths / 100);
  *p++ = '.';
  const uint32_t cents = hundredths % 100;
  *p++ = kDecimalPairs[2 * cents];
  *p++ = kDecimalPairs[2 * cents + 1];
  return p;
}

void AppendLevel256(std::string& out, int32_t units) {
  char text[kMaxLevel256Text];
  AppendShort(out, text, static_cast<size_t>(PutLevel256(text, units) - text));
}

void AppendPercent2048(std::string& out, uint16_t units) {
  char text[kMaxPercent2048Text];
  AppendShort(out, text, static_cast<size_t>(PutPercent2048(text, units) - text));
}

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
  bodyLength_ = length;
  return length + 2;
}

void LengthFramedProduct::CopyPayload(uint8_t* dst, size_t n) const {
  const size_t held = bodyLength_ > 1 ? static_cast<size_t>(bodyLength_ - 1) : 0;
  const size_t copied = n < held ? n : held;
  std::memcpy(dst, recordBuffer.data() + 1, copied);
  std::memset(dst + copied, 0, n - copied);
}

void LengthFramedProduct::DecodeGpsPayload() {
  std::array<uint8_t, TGPS::kMessageSize> message;
  CopyPayload(message.data(), message.size());
  gps.Decode(message.data());
}

}  // namespace orvane
