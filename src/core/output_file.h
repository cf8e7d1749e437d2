// The file layer's output side: the one file a run writes its text to, staged by the output
// target so the target holds a complete result or what it held before.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/target.h"

namespace orvane {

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

}  // namespace orvane
