// Reads that fail as a failing card's do. Preloaded into the command (LD_PRELOAD) or linked into
// a test, it makes every read of a file whose name ends in $ORVANE_FAIL_READ_NAME fail with EIO
// once the file position reaches $ORVANE_FAIL_READ_AT; reads that would cross it stop short of
// it. With the variables unset, reads pass through untouched.
//
// Two more faults for the output side, each only while its variable is set: the first rename onto a
// name ending in $ORVANE_FAIL_RENAME_TO fails with EIO (a commit failing part way), and with
// $ORVANE_FAKE_ROOM statvfs reports a terabyte free whatever the truth (a quota, or a file
// system that counts its free blocks wrong).
//
// Two for commits of several files: with $ORVANE_KILL_RENAME_TO the process kills itself with
// SIGKILL at the first rename onto a name ending in it, before renaming (kill -9 part way), and
// with $ORVANE_RENAME_PAUSE_MS every rename waits that long first, which widens the window in
// which runs committing at once could interleave.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool Armed(int fd, long long& failAt) {
  const char* at = std::getenv("ORVANE_FAIL_READ_AT");
  const char* name = std::getenv("ORVANE_FAIL_READ_NAME");
  if (!at || !name || fd < 0) return false;
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  size_t len = std::strlen(name);
  if (static_cast<size_t>(n) < len || std::strcmp(target + n - len, name) != 0) return false;
  failAt = std::atoll(at);
  return true;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  long long failAt = 0;
  if (Armed(fd, failAt)) {
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos >= 0) {
      if (pos >= failAt) {
        errno = EIO;
        return -1;
      }
      if (static_cast<long long>(pos) + static_cast<long long>(count) > failAt)
        count = static_cast<size_t>(failAt - pos);
    }
  }
  return ::syscall(SYS_read, fd, buf, count);
}

extern "C" int rename(const char* from, const char* to) {
  if (const char* kill = std::getenv("ORVANE_KILL_RENAME_TO"); kill && *kill) {
    const size_t len = std::strlen(kill), n = std::strlen(to);
    if (n >= len && std::strcmp(to + n - len, kill) == 0) ::raise(SIGKILL);
  }
  if (const char* pause = std::getenv("ORVANE_RENAME_PAUSE_MS"); pause && *pause) {
    const long ms = std::atol(pause);
    timespec wait{ms / 1000, (ms % 1000) * 1000000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
  const char* name = std::getenv("ORVANE_FAIL_RENAME_TO");
  if (name && *name) {
    const size_t len = std::strlen(name), n = std::strlen(to);
    // Once: what follows (putting the earlier files back) must be able to succeed.
    static std::atomic<bool> fired{false};
    if (n >= len && std::strcmp(to + n - len, name) == 0 && !fired.exchange(true)) {
      errno = EIO;
      return -1;
    }
  }
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

extern "C" int statvfs(const char* path, struct statvfs* buf) {
  using Statvfs = int (*)(const char*, struct statvfs*);
  static const auto real = reinterpret_cast<Statvfs>(::dlsym(RTLD_NEXT, "statvfs"));
  const int r = real(path, buf);
  if (r == 0 && std::getenv("ORVANE_FAKE_ROOM")) buf->f_bavail = buf->f_bfree = 1ull << 40;
  return r;
}
