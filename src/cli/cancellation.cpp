/*
 * Passes an interrupt from the watch's callback to the registered conversions, or to a flag for a
 * survey command, and keeps the signal number for the exit status.
 */
#include "cli/cancellation.h"

#include <algorithm>
#include <cstdio>

namespace orvane::cli {

void Cancellation::Start() {
  watch_.Start([this](int sig) {
    std::lock_guard lock(mutex_);
    signal_ = sig;
    for (DataConvert* run : runs_) run->RequestStop();
  });
}

bool Cancellation::Register(DataConvert* run) {
  // Shares the callback's lock, so a run is either listed when the stop goes round or refused
  // here.
  std::lock_guard lock(mutex_);
  if (signal_ != 0) return false;
  runs_.push_back(run);
  return true;
}

void Cancellation::Unregister(DataConvert* run) {
  std::lock_guard lock(mutex_);
  runs_.erase(std::remove(runs_.begin(), runs_.end(), run), runs_.end());
}

int Cancellation::Signal() const {
  std::lock_guard lock(mutex_);
  return signal_;
}

InterruptStop::InterruptStop() {
  watch_.Start([this](int signal) {
    // Stored before the flag, so a reader that sees the stop also finds the signal's number.
    signal_.store(signal);
    stop_.store(true);
  });
}

int InterruptStop::Stopped(const std::string& left) const {
  std::fprintf(stderr, "orvane: stopped by %s; %s was left as it was\n",
               platform::InterruptWatch::Name(signal_.load()).c_str(), left.c_str());
  return 128 + signal_.load();
}

}  // namespace orvane::cli
