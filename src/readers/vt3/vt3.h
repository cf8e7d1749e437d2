// The length-framed logs of the third-generation 802.11b unit of the Vantor family.
//
// Each record is a type byte, a little-endian 16-bit payload length (1 to 8191) and the payload,
// with no escapes and no checksum; the identifier "VT3" sits inside the first record. A length
// that cannot be right drops its header and the very next byte is tried as a type. After a record
// of a type the family never writes, the stream cannot be trusted, so the reader scans byte by
// byte for the header of a clock record (0xA0 0x07 0x00) and goes on from there.
#pragma once

#include <cstdint>
#include <string>

#include "readers/vantor/reader_11b.h"

namespace orvane::vt3 {

class VT3 : public vantor::Reader11b {
 public:
  static constexpr uint16_t kMaxPayload = 8191;

  explicit VT3(std::string fileName) : Reader11b(std::move(fileName)) {}

  int32_t ReadRecord() override;

  // Lives across runs: a run that starts while it is set skips up to the next clock record.
  bool ResyncPending() const { return resyncPending; }

 protected:
  int32_t ParseType10() override;
  void OnUnlistedType() override { resyncPending = true; }

 private:
  bool resyncPending = false;
};

}  // namespace orvane::vt3
