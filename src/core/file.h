// The file layer: the only place that talks to the operating system's file calls.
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
#include <vector>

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

// Where a run writes its text: a temporary file beside the target, renamed over the target only
// when the run completes, so the target always holds either a complete result or what it held
// before. Standard output is written directly.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Create(const std::string& target);
  bool UseStandardOutput();
  bool Write(const char* data, size_t n) {
    // Most lines fit the buffer: a copy, no call. Errors and full buffers take the slow path.
    if (n <= buffer_.size() - used_ && fd_ >= 0 && error_.empty()) {
      std::memcpy(buffer_.data() + used_, data, n);
      used_ += n;
      return true;
    }
    return WriteSlow(data, n);
  }
  // Flushes and renames the temporary file over the target.
  bool Commit();
  // Removes the temporary file; the target is left as it was.
  void Abort();
  const std::string& Error() const { return error_; }

 private:
  bool WriteSlow(const char* data, size_t n);
  bool Flush();
  bool WriteAll(const char* data, size_t n);
  void Fail(const char* what);

  int fd_ = -1;
  bool toStdout_ = false;
  bool direct_ = false;  // a device or FIFO, written in place: nothing to rename or remove
  std::string target_;
  std::string temp_;
  std::string error_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// True when both paths name the same existing file (also through links).
bool SameFile(const std::string& a, const std::string& b);

// The system's text for the last failed call of this thread.
std::string SystemReason();

}  // namespace orvane
