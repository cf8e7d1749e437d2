#include "readers/quastrel/quastrel.h"

#include <algorithm>
#include <cstring>

namespace orvane::quastrel {

namespace {
constexpr uint8_t kControl = 0x11;
constexpr uint8_t kOpen = 0x12;
constexpr uint8_t kClose = 0x13;
constexpr uint8_t kEscaped = 0x14;
}  // namespace

// The machine runs over the block the file layer has already fetched and takes from it exactly
// the bytes it stepped over, so the count and the next call's starting point are those of a
// reader that fetched one byte at a time.
int32_t Quastrel::ReadRecord() {
  if (!resumeFraming) framingState = kSearch;
  resumeFraming = false;
  int64_t count = 0;
  for (;;) {
    size_t avail = 0;
    const uint8_t* block = fileHandle.Buffered(avail);
    if (avail == 0) {
      // The end of the file (or a failed read) inside a record drops it.
      if (!fileHandle.Fill()) return 0;
      continue;
    }
    avail = std::min<size_t>(avail, static_cast<size_t>(searchLimit - count));
    size_t i = 0;
    while (i < avail && framingState != kComplete) {
      switch (framingState) {
        case kSearch: {
          assemblyLength = 0;
          const void* hit = std::memchr(block + i, kControl, avail - i);
          if (!hit) {
            i = avail;
            break;
          }
          i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - block) + 1;
          framingState = kStart;
          break;
        }
        case kStart:
          // A byte that fails the test is consumed too: in 0x11 0x11 0x12 nothing starts.
          framingState = block[i++] == kOpen ? kType : kSearch;
          break;
        case kType:
          assemblyType = block[i++];
          framingState = assemblyType == kControl ? kTypeExtra : kPayload;
          break;
        case kTypeExtra:
          ++i;
          framingState = kPayload;
          break;
        case kPayload: {
          const uint8_t* run = block + i;
          const void* hit = std::memchr(run, kControl, avail - i);
          size_t plain =
              hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - run) : avail - i;
          size_t room = kMaxPayload - assemblyLength;
          if (plain > room) {
            // The byte that would not fit is consumed and abandons the record.
            std::memcpy(payload.data() + assemblyLength, run, room);
            MarkPayloadWritten(kMaxPayload);
            i += room + 1;
            framingState = kSearch;
            break;
          }
          std::memcpy(payload.data() + assemblyLength, run, plain);
          assemblyLength += plain;
          MarkPayloadWritten(assemblyLength);
          i += plain;
          if (hit) {
            ++i;
            framingState = kEscape;
          }
          break;
        }
        case kEscape: {
          uint8_t b = block[i++];
          if (b == kClose) {
            framingState = kComplete;
          } else if (b == kEscaped && assemblyLength < kMaxPayload) {
            payload[assemblyLength++] = kControl;
            MarkPayloadWritten(assemblyLength);
            framingState = kPayload;
          } else {
            // A broken escape, a start sequence inside the payload, or a payload grown too
            // long: the record is dropped and the search resumes after this byte.
            framingState = kSearch;
          }
          break;
        }
        default:
          framingState = kSearch;
          break;
      }
    }
    fileHandle.Consume(i);
    count += static_cast<int64_t>(i);
    if (framingState == kComplete) {
      CommitPayload(assemblyType, assemblyLength);
      return static_cast<int32_t>(count);
    }
    if (count >= searchLimit) {
      resumeFraming = true;
      CommitNothing();
      return static_cast<int32_t>(count);
    }
  }
}

}  // namespace orvane::quastrel
