// What the system needs of its operating system beyond files (those are the file layer's):
// compiler hints, wide arithmetic, terminals and interrupts. Everything here has a plain C++
// fallback or a single implementation file per system, so a port replaces this layer alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Lets the compiler check a printf-style format against its arguments where it can.
#if defined(__GNUC__) || defined(__clang__)
#define ORVANE_PRINTF_FORMAT(formatIndex, firstArg) \
  __attribute__((format(printf, formatIndex, firstArg)))
#else
#define ORVANE_PRINTF_FORMAT(formatIndex, firstArg)
#endif

namespace orvane::platform {

// True when the stream is an interactive terminal (progress bars are drawn only there).
bool IsTerminal(std::FILE* stream);

// Past a file-size limit a write then fails like on a full disk, instead of a signal ending the
// process.
void KeepRunningPastFileSizeLimit();

// Interrupts of the whole process: Ctrl-C, a service manager's stop, a closed terminal. While
// watched, the first one is handed to `onInterrupt` on a thread of the watch's own (so the
// handler may take locks and stop runs); a second ends the process at once, for a program stuck
// where no stop request reaches. Start before any other thread exists, so all of them leave the
// interrupts to the watch.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // False when the watch could not start (no thread to spare): interrupts then keep their
  // default action and end the process at once.
  bool Start(std::function<void(int signal)> onInterrupt);
  // After every other thread has ended.
  void Finish();

  // "SIGINT", "SIGTERM", ...
  static std::string Name(int signal);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::platform
