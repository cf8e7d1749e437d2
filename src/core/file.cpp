#include "core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orvane {

std::string SystemReason() {
  return std::strerror(errno);
}

InputFile::~InputFile() {
  Close();
}

bool InputFile::Open(const std::string& path) {
  Close();
  error_.clear();
  readError_.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_ = SystemReason();
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error_ = SystemReason();
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file";
    ::close(fd);
    return false;
  }
  // O_NONBLOCK only kept the open itself from waiting on a FIFO; regular files ignore it, but
  // clear it so reads behave plainly.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  fd_ = fd;
  size_ = st.st_size;
  pos_ = end_ = 0;
  eof_ = false;
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = end_ = 0;
  eof_ = false;
}

bool InputFile::Rewind() {
  pos_ = end_ = 0;
  eof_ = false;
  if (fd_ < 0) return false;
  return ::lseek(fd_, 0, SEEK_SET) == 0;
}

void InputFile::SetBufferSize(size_t bytes) {
  // Takes effect at the next fetch, so bytes already buffered are still handed out.
  bufferSize_ = std::max<size_t>(bytes, 1);
}

bool InputFile::Fill() {
  if (pos_ < end_) return true;
  if (fd_ < 0 || eof_) return false;
  if (capacity_ != bufferSize_) {
    buffer_.reset(new uint8_t[bufferSize_]);
    capacity_ = bufferSize_;
  }
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.get(), capacity_);
    if (got > 0) {
      pos_ = 0;
      end_ = static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    // End of file or a read error: either way nothing more can be delivered, but an error is
    // kept so the run can tell a cut-off log from a complete one.
    if (got < 0 && readError_.empty()) readError_ = SystemReason();
    eof_ = true;
    pos_ = end_ = 0;
    return false;
  }
}

size_t InputFile::ReadSlow(uint8_t* dst, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !Fill()) break;
    size_t take = std::min(n - done, end_ - pos_);
    std::memcpy(dst + done, buffer_.get() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

bool InputFile::ReadByteSlow(uint8_t& b) {
  if (!Fill()) return false;
  b = buffer_[pos_++];
  return true;
}

namespace {
constexpr size_t kOutputBufferSize = 1 << 20;
}

OutputFile::~OutputFile() {
  Abort();
}

void OutputFile::Fail(const char* what) {
  error_ = what ? what : SystemReason();
}

bool OutputFile::Create(const std::string& target) {
  Abort();
  error_.clear();
  target_ = target;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      Fail(nullptr);
      return false;
    }
    // A device, FIFO or socket (say /dev/null, or a pipe reached through /dev/stdout) is written
    // in place: renaming a temporary file over it would replace the node itself with a file.
    if (!S_ISREG(st.st_mode)) {
      int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) {
        Fail(nullptr);
        return false;
      }
      fd_ = fd;
      direct_ = true;
      buffer_.resize(kOutputBufferSize);
      used_ = 0;
      return true;
    }
    // Through a symbolic link, the file it names is replaced, not the link.
    struct stat lst {};
    if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      if (char* real = ::realpath(target.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
  }
  // The temporary file sits in the target's directory so the final rename stays on one file
  // system and replaces the target in one step.
  temp_ = target_ + ".XXXXXX.part";
  std::vector<char> name(temp_.begin(), temp_.end());
  name.push_back('\0');
  int fd = ::mkstemps(name.data(), 5);
  if (fd < 0) {
    Fail(nullptr);
    temp_.clear();
    return false;
  }
  temp_.assign(name.data());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // mkstemp creates the file private to its owner; give it the permissions a newly created file
  // would have had.
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = 0666 & ~mask;
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  ::fchmod(fd, mode);
  fd_ = fd;
  buffer_.resize(kOutputBufferSize);
  used_ = 0;
  return true;
}

bool OutputFile::UseStandardOutput() {
  Abort();
  error_.clear();
  fd_ = STDOUT_FILENO;
  toStdout_ = true;
  buffer_.resize(kOutputBufferSize);
  used_ = 0;
  return true;
}

bool OutputFile::WriteAll(const char* data, size_t n) {
  size_t off = 0;
  while (off < n) {
    ssize_t put = ::write(fd_, data + off, n - off);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail(nullptr);
      return false;
    }
    off += static_cast<size_t>(put);
  }
  return true;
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

bool OutputFile::Commit() {
  if (fd_ < 0) return false;
  bool ok = Flush();
  if (toStdout_) {
    fd_ = -1;
    toStdout_ = false;
    return ok;
  }
  if (::close(fd_) != 0 && ok) {
    Fail(nullptr);
    ok = false;
  }
  fd_ = -1;
  if (direct_) {
    direct_ = false;
    return ok;
  }
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(nullptr);
    ok = false;
  }
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

void OutputFile::Abort() {
  if (toStdout_) {
    Flush();
    toStdout_ = false;
    fd_ = -1;
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  direct_ = false;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  used_ = 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace orvane
