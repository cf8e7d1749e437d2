// Writes a length-framed log in pieces, so a log of gigabytes needs a few megabytes of memory,
// and sets the header's extent once the true length is known: in memory while the whole log is
// still there, else by going back to the header when the output can seek. A log on a pipe that
// outgrew its first piece keeps the extent "unknown" (0), which readers ignore.
#pragma once

#include <cstdio>
#include <string>

#include "logbuild/lengthframed.h"
#include "synth/formats.h"

namespace orvane::synth {

class FramedStream {
 public:
  static constexpr size_t kPiece = 4 << 20;

  explicit FramedStream(std::FILE* out) : out_(out) {}

  // Hands the records gathered so far to the output once they fill a piece.
  bool Drain(logbuild::LengthFramedLog& log, std::string& error) {
    if (log.size() < kPiece) return true;
    return Flush(log, error);
  }
  uint64_t Size(const logbuild::LengthFramedLog& log) const { return written_ + log.size(); }

  // `setExtent` writes the extent field of a header that starts at byte 0 of a log.
  template <class SetExtent>
  bool Finish(logbuild::LengthFramedLog& log, uint64_t extent, SetExtent setExtent,
              size_t fieldSize, std::string& error) {
    if (written_ == 0) {
      setExtent(log, extent);
      return Flush(log, error);
    }
    if (!Flush(log, error)) return false;
    logbuild::LengthFramedLog header;
    header.raw(logbuild::Bytes(4 + fieldSize, 0));
    setExtent(header, extent);
    if (std::fseek(out_, 4, SEEK_SET) != 0) return true;  // a pipe: the extent stays unknown
    return Put(out_, header.bytes().data() + 4, fieldSize, error) &&
           std::fseek(out_, 0, SEEK_END) == 0;
  }

 private:
  bool Flush(logbuild::LengthFramedLog& log, std::string& error) {
    if (!Put(out_, log.bytes().data(), log.size(), error)) return false;
    written_ += log.size();
    log = logbuild::LengthFramedLog();
    return true;
  }

  std::FILE* out_;
  uint64_t written_ = 0;
};

}  // namespace orvane::synth
