// Interrupting a command the way a user at a terminal does: once it listens for the signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvane::testing {

// True once the process's interrupt watch is in place: its main thread blocks SIGINT, which the
// watcher thread then takes. A signal sent earlier would end the process before it can answer.
bool BlocksInterrupts(pid_t pid);

// How an interrupted run went: whether it started, whether it ended within half a minute of the
// signal (killed otherwise), and its wait status.
struct Interrupted {
  bool started = false;
  bool ended = false;
  int raw = 0;
};

// Runs `args` (the program first) with SIGINT at its default and standard error into `err`,
// sends SIGINT once its watch is in place (or after half a minute without one) and waits for it.
Interrupted InterruptWhenWatching(std::vector<std::string> args, const std::string& err);

}  // namespace orvane::testing
