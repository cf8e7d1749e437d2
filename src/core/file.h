// The file layer: the only place that talks to the operating system's file calls.
//
// Readers take their bytes through InputFile, which fetches large blocks and hands them out
// one byte or one run of bytes at a time. Every count it reports is the number of bytes the
// caller asked for and got, never what was fetched ahead, so a reader's consumed-byte totals are
// exactly those of a reader that read byte by byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/target.h"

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

// Where a run writes its text. A regular target is staged by the output target (an unnamed
// temporary file in the target's folder where the file system has them), flushed to disk and
// only then given the target's name, so the target always holds either a complete result or
// what it held before, and no ending of the process leaves a half-written file behind. A device
// or FIFO is written in place; standard output is written directly.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Watched while an output does not take data (a FIFO nobody reads, a stalled pipe): once set,
  // the waiting open or write gives up and the output reports itself stopped. A stop seen
  // before the commit renames anything abandons the output too.
  void WatchStop(const std::atomic<bool>* stop) { stop_ = stop; }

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
  // A stdio stream whose writes are this output's, for a library that writes to a FILE* (the
  // capture library's dump): a write the output refuses fails the stream's write. Closing the
  // stream flushes it and leaves the output open, to be committed or aborted as ever. Null
  // where the system has no such streams.
  std::FILE* Stream();
  // Flushes, syncs and gives the temporary file the target's name.
  bool Commit();
  // Drops the temporary file; the target is left as it was.
  void Abort();
  const std::string& Error() const { return error_; }
  // The path that gets the text: the target, or what a symbolic link target names.
  const std::string& FinalPath() const { return path_; }

 private:
  bool CreateDirect(const std::string& path, bool fifo);
  bool WriteSlow(const char* data, size_t n);
  bool Flush();
  bool WriteAll(const char* data, size_t n);
  // Starts the disk writes of what a staged file holds so far, so the flush of the commit finds
  // little left to write.
  void StartWriteback();
  // Waits until fd_ takes data; false once a stop is requested.
  bool WaitWritable();
  bool Stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }
  void Fail(const char* what);
  void Reset();

  int fd_ = -1;
  bool toStdout_ = false;
  bool ownsFd_ = false;  // a device, FIFO or standard output's own description; else the target's
  bool direct_ = false;  // a device or FIFO, written in place: nothing to rename or remove
  OutputTarget target_;
  std::string path_;
  std::string error_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  // Writeback of a staged file: bytes written to it, the end of the range whose writing has
  // been started, and the end of the range already waited for. Off where the file system
  // cannot start it.
  bool writeback_ = false;
  uint64_t written_ = 0;
  uint64_t started_ = 0;
  uint64_t waited_ = 0;
  // What a wait on the writeback reported: the system hands a failed write to one caller only,
  // so the commit must report it in the flush's place.
  int writebackError_ = 0;
  const std::atomic<bool>* stop_ = nullptr;
};

// The system's text for the last failed call of this thread; safe on any thread.
std::string SystemReason();

}  // namespace orvane
