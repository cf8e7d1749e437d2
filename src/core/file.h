// The file layer's input side: the only place that talks to the operating system's file calls
// for reading. The output side (OutputFile, and the output target under it) is in
// core/output_file.h and core/target.h; readers never see it.
//
// Readers take their bytes through InputFile, which fetches large blocks and hands them out
// one byte or one run of bytes at a time. Every count it reports is the number of bytes the
// caller asked for and got, never what was fetched ahead, so a reader's consumed-byte totals are
// exactly those of a reader that read byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace orvane {

class InputFile {
 public:
  static constexpr size_t kDefaultBufferSize = 256 * 1024;

  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens an existing regular file read-only. Directories, FIFOs and devices are refused: a
  // log is a plain file, and reading a FIFO could block forever. On failure `Error()` holds the
  // system's reason.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  // The system's reason when a read failed (a failing card, a vanished network share). The
  // reader sees the end of its data there; the run must not take that for the end of the log.
  const std::string& ReadError() const { return readError_; }

  // Size in bytes as it was when the file was opened.
  int64_t Size() const { return size_; }

  // Back to byte 0; drops whatever was fetched ahead.
  bool Rewind();

  // Block size of the reads that follow; tests use tiny blocks to shake out boundary faults.
  void SetBufferSize(size_t bytes);

  // Copies up to n bytes; fewer only at the end of the file or on a read error.
  size_t Read(void* dst, size_t n) {
    if (n <= static_cast<size_t>(end_ - pos_)) {
      std::memcpy(dst, buffer_.get() + pos_, n);
      pos_ += n;
      return n;
    }
    return ReadSlow(static_cast<uint8_t*>(dst), n);
  }

  // One byte; false at the end of the file.
  bool ReadByte(uint8_t& b) {
    if (pos_ < end_) {
      b = buffer_[pos_++];
      return true;
    }
    return ReadByteSlow(b);
  }

  // The bytes already fetched and not yet handed out; lets framers scan a block in place.
  const uint8_t* Buffered(size_t& available) const {
    available = end_ - pos_;
    return buffer_.get() + pos_;
  }
  void Consume(size_t n) { pos_ += n; }
  // Fetches the next block when nothing is buffered; false at the end of the file.
  bool Fill();

 private:
  size_t ReadSlow(uint8_t* dst, size_t n);
  bool ReadByteSlow(uint8_t& b);

  int fd_ = -1;
  int64_t size_ = 0;
  std::string error_;
  std::string readError_;
  // Left uninitialised: only bytes a read has filled are ever handed out.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  size_t bufferSize_ = kDefaultBufferSize;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

// The system's text for the last failed call of this thread; safe on any thread.
std::string SystemReason();

}  // namespace orvane
