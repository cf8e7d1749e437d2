// Byte readers named by order, sign and width. Log payloads are little-endian; the embedded GPS
// message alone is big-endian.
#pragma once

#include <cstdint>

namespace orvane {

inline uint16_t GetLeU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t GetLeS16(const uint8_t* p) {
  return static_cast<int16_t>(GetLeU16(p));
}
inline uint32_t GetLeU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetLeS32(const uint8_t* p) {
  return static_cast<int32_t>(GetLeU32(p));
}

inline uint16_t GetBeU16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline int16_t GetBeS16(const uint8_t* p) {
  return static_cast<int16_t>(GetBeU16(p));
}
inline uint32_t GetBeU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline int32_t GetBeS32(const uint8_t* p) {
  return static_cast<int32_t>(GetBeU32(p));
}

}  // namespace orvane
