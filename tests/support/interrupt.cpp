/*
 * Starts a command as a child process, polls until its main thread blocks SIGINT, sends the signal
 * and polls for the exit. Each wait has its own thirty-second limit, so a hung child is killed
 * after about a minute. A failed start returns early, with nothing signalled or waited for.
 */
#include "support/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace orvane::testing {

bool BlocksInterrupts(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The mask is hexadecimal with signal n at bit n - 1: SIGINT is 2, so a mask ending in 2 shifts
  // to 1. Without a readable status file the answer is false.
  while (std::getline(status, line))
    if (line.rfind("SigBlk:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  return false;
}

Interrupted InterruptWhenWatching(std::vector<std::string> args, const std::string& err) {
  Interrupted r;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The test runner may ignore SIGINT; the command must meet it as a terminal delivers it.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument must be a usable path.
  r.started = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (!r.started) return r;

  using namespace std::chrono;
  auto deadline = steady_clock::now() + seconds(30);
  while (!BlocksInterrupts(pid) && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  ::kill(pid, SIGINT);
  deadline = steady_clock::now() + seconds(30);
  while (::waitpid(pid, &r.raw, WNOHANG) == 0) {
    if (steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &r.raw, 0);
      return r;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  r.ended = true;
  return r;
}

}  // namespace orvane::testing
