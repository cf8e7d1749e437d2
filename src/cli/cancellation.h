// Interrupts during a conversion (Ctrl-C, a service manager's stop, a closed terminal) stop the
// runs between records, so each drops its temporary file and leaves its target as it was.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/platform.h"
#include "core/convert.h"

namespace orvane::cli {

class Cancellation {
 public:
  // Before any worker starts.
  void Start();
  // After every worker has ended.
  void Finish() { watch_.Finish(); }
  // A run registers before it starts; false once a signal came (the input is not started).
  bool Register(DataConvert* run);
  void Unregister(DataConvert* run);
  // The signal that came, or 0.
  int Signal() const;

 private:
  platform::InterruptWatch watch_;
  mutable std::mutex mutex_;
  int signal_ = 0;
  std::vector<DataConvert*> runs_;
};

// A survey command's stop: an interrupt raises the flag its pass and its commit watch, and is
// told by the signal's name and what was left as it was.
class InterruptStop {
 public:
  InterruptStop();
  ~InterruptStop() { watch_.Finish(); }
  InterruptStop(const InterruptStop&) = delete;
  InterruptStop& operator=(const InterruptStop&) = delete;
  std::atomic<bool>& Flag() { return stop_; }
  // Tells the stop on stderr, `left` (a quoted output) left as it was; the exit status.
  int Stopped(const std::string& left) const;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> signal_{0};
  platform::InterruptWatch watch_;
};

}  // namespace orvane::cli
