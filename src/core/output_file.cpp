#include "core/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace orvane {

namespace {

// Measured against 1 and 4 MiB: the smaller buffer stays in the second-level cache beside the
// number tables while a run fills it, which pays more than the fewer write calls of a larger one.
constexpr size_t kOutputBufferSize = 1 << 18;
// How often a wait on an output that takes no data looks at the stop request.
constexpr int kStopPollMs = 50;
// A staged file's writeback is started every chunk, and the run waits for the writes started
// more than a lag before, so at most about that much is unwritten when the commit's flush comes
// and the flush is left with the disk's own cache. A lag of one chunk stalled the run on the disk
// and was slower than no writeback at all.
constexpr uint64_t kWritebackChunk = uint64_t{8} << 20;
constexpr uint64_t kWritebackLag = uint64_t{64} << 20;

// A file system or kernel that cannot start writeback early: the commit's flush writes it all.
bool WritebackUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ESPIPE || error == EOPNOTSUPP;
}

}  // namespace

OutputFile::~OutputFile() {
  Abort();
}

void OutputFile::Fail(const char* what) {
  error_ = what ? what : SystemReason();
}

void OutputFile::Reset() {
  fd_ = -1;
  toStdout_ = false;
  ownsFd_ = false;
  direct_ = false;
  used_ = 0;
  writeback_ = false;
  written_ = started_ = waited_ = 0;
  writebackError_ = 0;
}

bool OutputFile::Create(const std::string& target) {
  Abort();
  error_.clear();
  // Through a symbolic link the file it names gets the text and the link stays a link.
  if (!target_.Resolve(target, {.inPlace = true})) {
    error_ = target_.Error();
    return false;
  }
  path_ = target_.FinalPath();
  if (target_.InPlace()) return CreateDirect(path_, target_.InPlaceFifo());
  fd_ = target_.StageStream();
  if (fd_ < 0) {
    error_ = target_.Error();
    return false;
  }
  buffer_.resize(kOutputBufferSize);
  used_ = 0;
#ifdef SYNC_FILE_RANGE_WRITE
  writeback_ = true;
#endif
  return true;
}

bool OutputFile::CreateDirect(const std::string& path, bool fifo) {
  // A FIFO nobody reads would block the open; open it without waiting and try again until a
  // reader comes or a stop is requested. The description is ours, so writes stay non-blocking
  // and can watch the stop request too.
  int flags = O_WRONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0);
  int fd;
  while ((fd = ::open(path.c_str(), flags)) < 0) {
    if (errno == EINTR) continue;
    if (!(fifo && errno == ENXIO)) {
      Fail(nullptr);
      return false;
    }
    if (Stopped()) {
      Fail("stopped while waiting for a reader");
      return false;
    }
    ::poll(nullptr, 0, kStopPollMs);
  }
#ifdef F_SETPIPE_SZ
  if (fifo) ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kOutputBufferSize));
#endif
  fd_ = fd;
  ownsFd_ = true;
  direct_ = true;
  buffer_.resize(kOutputBufferSize);
  used_ = 0;
  return true;
}

bool OutputFile::UseStandardOutput() {
  Abort();
  error_.clear();
  path_ = "-";
  fd_ = STDOUT_FILENO;
  toStdout_ = true;
  // A pipe gets a non-blocking description of its own (the shared one stays as the shell made
  // it), so a reader that stalls cannot keep a stop request waiting.
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) {
    int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fd_ = fd;
      ownsFd_ = true;
#ifdef F_SETPIPE_SZ
      // A pipe as large as one buffer takes it in one write instead of a write and a wait per
      // 64 KiB; where the system allows less, the default stays.
      ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kOutputBufferSize));
#endif
    }
  }
  buffer_.resize(kOutputBufferSize);
  used_ = 0;
  return true;
}

bool OutputFile::WaitWritable() {
  for (;;) {
    if (Stopped()) {
      Fail("stopped while the output took no data");
      return false;
    }
    pollfd p{.fd = fd_, .events = POLLOUT, .revents = 0};
    int r = ::poll(&p, 1, kStopPollMs);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) {
      Fail(nullptr);
      return false;
    }
  }
}

bool OutputFile::WriteAll(const char* data, size_t n) {
  size_t off = 0;
  while (off < n) {
    ssize_t put = ::write(fd_, data + off, n - off);
    if (put < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable()) continue;
      if (error_.empty()) Fail(nullptr);
      return false;
    }
    off += static_cast<size_t>(put);
  }
  if (writeback_) {
    written_ += n;
    if (written_ - started_ >= kWritebackChunk) StartWriteback();
  }
  return true;
}

void OutputFile::StartWriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
  // The system leaves written data in memory until a share of it is dirty (gigabytes on a large
  // machine) or the commit's flush asks for it; that flush would then write the whole output
  // while the run waits. Started as the file grows, the writes overlap the conversion.
  if (::sync_file_range(fd_, static_cast<off64_t>(started_),
                        static_cast<off64_t>(written_ - started_), SYNC_FILE_RANGE_WRITE) != 0) {
    // Whatever failed here, the flush tries the same pages again and has the last word.
    writeback_ = false;
    return;
  }
  started_ = written_;
  // Waiting for what was started a while ago keeps the unwritten data bounded, so the flush
  // finds little, without stalling the run on every write the disk has not finished yet.
  const uint64_t settled = started_ > kWritebackLag ? started_ - kWritebackLag : 0;
  if (waited_ < settled) {
    if (::sync_file_range(fd_, static_cast<off64_t>(waited_),
                          static_cast<off64_t>(settled - waited_),
                          SYNC_FILE_RANGE_WAIT_BEFORE) != 0) {
      // A failed write is reported to one waiter only: this one, not the flush after it.
      if (!WritebackUnsupported(errno)) writebackError_ = errno;
      writeback_ = false;
      return;
    }
    waited_ = settled;
  }
#endif
}

bool OutputFile::Flush() {
  bool ok = WriteAll(buffer_.data(), used_);
  used_ = 0;
  return ok;
}

bool OutputFile::WriteSlow(const char* data, size_t n) {
  if (fd_ < 0 || !error_.empty()) return false;
  if (n > buffer_.size() - used_) {
    if (!Flush()) return false;
    if (n >= buffer_.size()) return WriteAll(data, n);
  }
  std::memcpy(buffer_.data() + used_, data, n);
  used_ += n;
  return true;
}

std::FILE* OutputFile::Stream() {
#if defined(__GLIBC__)
  cookie_io_functions_t io{};
  io.write = [](void* self, const char* data, size_t n) -> ssize_t {
    return static_cast<OutputFile*>(self)->Write(data, n) ? static_cast<ssize_t>(n) : -1;
  };
  return ::fopencookie(this, "w", io);
#else
  return nullptr;
#endif
}

bool OutputFile::Commit() {
  if (fd_ < 0) return false;
  bool ok = Flush();
  if (toStdout_ || direct_) {
    if (ownsFd_ && ::close(fd_) != 0 && ok) {
      Fail(nullptr);
      ok = false;
    }
    Reset();
    return ok;
  }
  fd_ = -1;  // the target's: it syncs, names and closes it
  if (ok && writebackError_ != 0) {
    error_ = ReasonOf(writebackError_);
    ok = false;
  }
  if (!ok) {
    target_.Abort();
  } else if (!target_.Commit(stop_)) {
    error_ = target_.Error();
    ok = false;
  }
  Reset();
  return ok;
}

void OutputFile::Abort() {
  if (toStdout_ && fd_ >= 0) {
    // What was converted before the end still goes out: a reader of the pipe sees whole lines.
    Flush();
  }
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  target_.Abort();
  Reset();
}

}  // namespace orvane
