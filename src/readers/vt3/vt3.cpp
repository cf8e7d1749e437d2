#include "readers/vt3/vt3.h"

#include "base/bytes.h"

namespace orvane::vt3 {

namespace {
constexpr size_t kClockPayload = 7;
}

// A record takes three reads: type, length, payload. Only the resynchronisation scan goes one
// byte at a time.
int32_t VT3::ReadRecord() {
  int64_t count = 0;
  for (;;) {
    if (count >= searchLimit) {
      // Nothing has been taken of the next header yet, so the next call simply goes on.
      CommitNothing();
      return static_cast<int32_t>(count);
    }
    uint8_t type = 0;
    if (!fileHandle.ReadByte(type)) return 0;
    ++count;
    if (resyncPending && type != vantor::kClockRecord) continue;
    uint8_t header[2];
    size_t got = fileHandle.Read(header, 2);
    count += static_cast<int64_t>(got);
    if (got < 2) return 0;
    uint16_t length = GetLeU16(header);
    if (length == 0 || length > kMaxPayload) continue;
    if (resyncPending) {
      if (length != kClockPayload) continue;
      resyncPending = false;
    }
    got = fileHandle.Read(payload.data(), length);
    MarkPayloadWritten(got);
    count += static_cast<int64_t>(got);
    // The end of the file inside a payload drops the record.
    if (got < length) return 0;
    CommitPayload(type, length);
    return static_cast<int32_t>(count);
  }
}

// Unlike the byte-stuffed logs, a type-10 record names its own frame type and subtype.
int32_t VT3::ParseType10() {
  return ParseBeacon(true);
}

}  // namespace orvane::vt3
