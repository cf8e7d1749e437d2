// The POSIX implementation of the platform layer.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>
#include <thread>

#include "base/platform.h"

namespace orvane::platform {

bool IsTerminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) != 0;
}

void KeepRunningPastFileSizeLimit() {
  std::signal(SIGXFSZ, SIG_IGN);
}

// The interrupts are blocked in every thread and read by one watcher from a signal descriptor:
// the handler then runs as ordinary code, with no async-signal-safety to keep. The watcher also
// waits on an event descriptor that Finish writes, so a run ends the moment it is over rather
// than at the watcher's next look (a short run would otherwise end on a clock's tick).
struct InterruptWatch::State {
  sigset_t set{};
  sigset_t previous{};
  int signals = -1;
  int finish = -1;
  std::thread watcher;
  bool started = false;

  void Close() {
    for (int* fd : {&signals, &finish}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
};

InterruptWatch::InterruptWatch() : state_(std::make_unique<State>()) {}

InterruptWatch::~InterruptWatch() {
  Finish();
}

bool InterruptWatch::Start(std::function<void(int)> onInterrupt) {
  State& s = *state_;
  sigemptyset(&s.set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&s.set, sig);
  pthread_sigmask(SIG_BLOCK, &s.set, &s.previous);
  s.signals = ::signalfd(-1, &s.set, SFD_CLOEXEC);
  s.finish = ::eventfd(0, EFD_CLOEXEC);
  if (s.signals < 0 || s.finish < 0) {
    s.Close();
    pthread_sigmask(SIG_SETMASK, &s.previous, nullptr);
    return false;
  }
  try {
    s.watcher = std::thread([&s, onInterrupt = std::move(onInterrupt)] {
      bool seen = false;
      for (;;) {
        pollfd ready[2] = {{s.signals, POLLIN, 0}, {s.finish, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (ready[1].revents) return;
        signalfd_siginfo info{};
        if (::read(s.signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        const int sig = static_cast<int>(info.ssi_signo);
        if (seen) {
          // A second interrupt: the user means it. The process ends as the signal would end it.
          std::signal(sig, SIG_DFL);
          pthread_sigmask(SIG_UNBLOCK, &s.set, nullptr);
          raise(sig);
          return;
        }
        seen = true;
        onInterrupt(sig);
      }
    });
  } catch (const std::system_error&) {
    s.Close();
    pthread_sigmask(SIG_SETMASK, &s.previous, nullptr);
    return false;
  }
  s.started = true;
  return true;
}

void InterruptWatch::Finish() {
  State& s = *state_;
  if (!s.started) return;
  s.started = false;
  const uint64_t one = 1;
  // An event descriptor's counter takes the write unless it is about to overflow, which one
  // write cannot make it.
  [[maybe_unused]] const ssize_t written = ::write(s.finish, &one, sizeof one);
  s.watcher.join();
  s.Close();
  pthread_sigmask(SIG_SETMASK, &s.previous, nullptr);
}

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void* ModuleSymbol(const std::string& path, const char* symbol, std::string& error) {
  // Loading an already loaded module only counts a reference, so this is cheap after the
  // first time and needs no cache of ours.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    error = why ? why : "cannot load " + path;
    return nullptr;
  }
  void* address = dlsym(module, symbol);
  if (!address) {
    const char* why = dlerror();
    error = why ? why : std::string("no ") + symbol + " in " + path;
  }
  return address;
}

std::string InterruptWatch::Name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

}  // namespace orvane::platform
