// The byte-stuffed logs of the first 802.11b units of the Vantor family.
//
// Records have neither length nor checksum: 0x11 0x12 opens one, the next byte is its type, and
// 0x11 0x13 closes it. Inside the payload 0x11 0x14 stands for a 0x11 byte, and 0x11 before any
// other byte abandons the record. Whatever lies between records (the identification header among
// it) is skipped. The records themselves are those the whole family shares.
#pragma once

#include <cstdint>
#include <string>

#include "readers/vantor/reader_11b.h"

namespace orvane::quastrel {

class Quastrel : public vantor::Reader11b {
 public:
  // A record that would grow past this many payload bytes is abandoned.
  static constexpr size_t kMaxPayload = 4099;

  explicit Quastrel(std::string fileName) : Reader11b(std::move(fileName)) {}

  // A new run starts a fresh search at byte 0, whatever an earlier run left half done.
  bool Open() override {
    resumeFraming = false;
    return Reader11b::Open();
  }
  int32_t ReadRecord() override;

 private:
  // States of the framing machine.
  enum : uint16_t {
    kSearch = 0,     // looking for 0x11
    kStart = 2,      // 0x11 seen, 0x12 wanted
    kType = 3,       // the type byte
    kPayload = 4,    // payload bytes
    kEscape = 5,     // 0x11 inside the payload
    kComplete = 6,   // 0x11 0x13 ended the record
    kTypeExtra = 7,  // the byte after a type byte 0x11, dropped
  };

  uint16_t framingState = kSearch;
  uint8_t assemblyType = 0;
  size_t assemblyLength = 0;
  // Set when the last call stopped at the search limit in the middle of the machine.
  bool resumeFraming = false;
};

}  // namespace orvane::quastrel
