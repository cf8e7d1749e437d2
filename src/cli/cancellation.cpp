#include "cli/cancellation.h"

#include <algorithm>

namespace orvane::cli {

void Cancellation::Start() {
  watch_.Start([this](int sig) {
    std::lock_guard lock(mutex_);
    signal_ = sig;
    for (DataConvert* run : runs_) run->RequestStop();
  });
}

bool Cancellation::Register(DataConvert* run) {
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

}  // namespace orvane::cli
