// The POSIX implementation of the platform layer.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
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

// The interrupts are blocked in every thread and taken by one watcher with sigwait: the handler
// then runs as ordinary code, with no async-signal-safety to keep.
struct InterruptWatch::State {
  sigset_t set{};
  sigset_t previous{};
  std::thread watcher;
  std::atomic<bool> finished{false};
  bool started = false;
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
  try {
    s.watcher = std::thread([&s, onInterrupt = std::move(onInterrupt)] {
      // The watcher looks for the end of the watch between short waits. Waking it with a signal
      // of our own proved unreliable: under the sanitizers' signal handling it was never seen,
      // and the process hung at exit.
      const timespec tick{0, 20 * 1000 * 1000};
      bool seen = false;
      for (;;) {
        siginfo_t info{};
        int sig = sigtimedwait(&s.set, &info, &tick);
        if (sig < 0) {
          if (s.finished.load()) return;
          continue;
        }
        if (seen) {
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
  s.finished.store(true);
  s.watcher.join();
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
