// Interrupts during a conversion (Ctrl-C, a service manager's stop, a closed terminal) stop the
// runs between records, so each drops its temporary file and leaves its target as it was.
#pragma once

#include <mutex>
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

}  // namespace orvane::cli
