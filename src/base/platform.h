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

// A 128-bit unsigned number as two halves, and the few operations the exact decimal rounding of
// the number texts needs. Compilers with a 128-bit integer do the multiply in one instruction;
// the portable form is exact as well.
struct Wide {
  uint64_t hi = 0;
  uint64_t lo = 0;
};

constexpr Wide MultiplyWidePortable(uint64_t a, uint64_t b) {
  const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32, bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
  const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  const uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xFFFFFFFFu)};
}

constexpr Wide MultiplyWide(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
  return MultiplyWidePortable(a, b);
#endif
}

// The low 64 bits of x >> shift, for shift from 0 to 127.
constexpr uint64_t ShiftRightLow(Wide x, int shift) {
  if (shift == 0) return x.lo;
  if (shift < 64) return (x.lo >> shift) | (x.hi << (64 - shift));
  return x.hi >> (shift - 64);
}

// Bit `i` of x, for i from 0 to 127.
constexpr bool WideBit(Wide x, int i) {
  return i < 64 ? ((x.lo >> i) & 1) != 0 : ((x.hi >> (i - 64)) & 1) != 0;
}

// True when the bits of x below bit `i` (0 to 128) are all zero.
constexpr bool LowBitsZero(Wide x, int i) {
  if (i == 0) return true;
  if (i < 64) return (x.lo & ((uint64_t{1} << i) - 1)) == 0;
  if (x.lo != 0) return false;
  return i == 64 || i >= 128 || (x.hi & ((uint64_t{1} << (i - 64)) - 1)) == 0;
}

// True when the stream is an interactive terminal (progress bars are drawn only there).
bool IsTerminal(std::FILE* stream);

// Past a file-size limit a write then fails like on a full disk, instead of a signal ending the
// process.
void KeepRunningPastFileSizeLimit();

// The folder of the running executable, without a trailing separator; empty when unknown.
std::string ExecutableFolder();

// Loads a shared module once for the life of the process (it is never unloaded: objects made by
// it may live to the end) and returns the address of `symbol` in it, or null with `error` set.
void* ModuleSymbol(const std::string& path, const char* symbol, std::string& error);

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
