// The records both length-framed receivers log under the same type byte, as typed values. A
// reader decodes each record once into one of these; its line and its observations both read
// the value, never the bytes again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/address.h"

namespace orvane::lengthframed {

// Type bytes both receivers give the same meaning. Each reader's own types sit beside these in
// its own table. The log builders (tools/logbuild/tovrel.h, pernix.h) keep their own copy of
// all of them on purpose, so that a wrong number here cannot slip into the logs that test it.
enum SharedRecordType : uint8_t {
  kHeader = 0,
  kSpectrum = 4,
  kGpsPosition = 18,
  kSsid = 19,
  kMarker = 22,
};

// The size of the log, as the receiver counted it while writing: 512-byte blocks and the bytes
// beyond the last whole one. The receivers differ only in how wide the block count is.
struct HeaderRecord {
  uint32_t blocks = 0;
  uint16_t remainder = 0;

  // 32-bit arithmetic, as the unit computes it: a block count of 2^22 or more wraps or turns
  // negative, and the run then ignores the extent. A 16-bit count cannot reach that far.
  int32_t Extent() const { return static_cast<int32_t>(blocks * 512u + remainder); }
};

// Up to N characters, cut at the first zero byte: a name of exactly N has no terminator.
template <size_t N>
struct FixedText {
  static_assert(N <= 255);
  std::array<char, N> chars{};
  uint8_t size = 0;

  std::string_view View() const { return {chars.data(), size}; }
};

// A network name and the address that announced it.
struct SsidRecord {
  MacAddress address;
  FixedText<32> name;
};

// A sweep of N levels, each kept in the receiver's own unit (1/kUnitsPerDb dB, Level wide) so
// the line shows exactly what it logged and the sweep reads decibels.
template <size_t N, class Level, int kUnitsPerDb>
struct SpectrumRecord {
  uint8_t channel = 0;  // 0: the record names none
  std::array<Level, N> levels{};
  int8_t channelRssi = 0;  // dBm; 0 where the record gives none

  double Db(size_t i) const { return levels[i] / static_cast<double>(kUnitsPerDb); }
};

}  // namespace orvane::lengthframed
