// Byte-exact writer of length-framed logs (Tovrel and Pernix receivers): each record is a 2-byte
// little-endian body length, the type byte, then the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::logbuild {

using Bytes = std::vector<uint8_t>;

class LengthFramedLog {
 public:
  // One well-formed record: the length counts the type byte and the payload.
  LengthFramedLog& record(uint8_t type, std::span<const uint8_t> payload);
  LengthFramedLog& record(uint8_t type, std::initializer_list<uint8_t> payload) {
    return record(type, std::span<const uint8_t>(payload.begin(), payload.size()));
  }
  // A length word that need not match what follows (0, above 4096, longer than the file).
  LengthFramedLog& length(uint16_t declared);
  LengthFramedLog& raw(std::span<const uint8_t> bytes);
  // Deterministic noise bytes.
  LengthFramedLog& garbage(size_t n, uint32_t seed = 1);
  // Drops the last k bytes.
  LengthFramedLog& cut(size_t k);
  // Overwrites bytes from a file offset on.
  LengthFramedLog& patch(size_t offset, std::span<const uint8_t> bytes);

  const Bytes& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  // File offset just past each whole record written by record(), in order.
  const std::vector<size_t>& recordEnds() const { return ends_; }

 private:
  Bytes bytes_;
  std::vector<size_t> ends_;
};

void PutLe16(uint8_t* p, uint16_t v);
void PutLe32(uint8_t* p, uint32_t v);
void PutLe64(uint8_t* p, uint64_t v);

}  // namespace orvane::logbuild

namespace orvane::logbuild {

using Mac = std::array<uint8_t, 6>;

// The 38-byte network-name payload both receivers log: address, then the name padded with
// zeros to 32 bytes (a name of 32 characters has no terminator).
Bytes SsidPayload(const Mac& address, std::string_view ssid);

// A text's characters, without a terminator.
Bytes TextBytes(std::string_view text);

}  // namespace orvane::logbuild
