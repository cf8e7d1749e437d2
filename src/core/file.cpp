#include "core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/target.h"

namespace orvane {

std::string SystemReason() {
  return ReasonOf(errno);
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

}  // namespace orvane
