/*
 * Takes a log from its path to a stream of observations. WalkLog has the log identified, opens the
 * reader found for it and runs the record loop with an empty selection. On the way Relay counts
 * the valid fixes, and Hooks lends the loop the caller's progress callback and stop flag. Both
 * hold references into one call of WalkLog and last no longer than it.
 */
#include "survey/log_walk.h"

#include "core/run_loop.h"
#include "readers/registry.h"

namespace orvane::survey {

namespace {

// Passes observations on and counts the fixes.
class Relay final : public Observer {
 public:
  explicit Relay(Observer& to) : to_(to) {}
  void Fix(const FixObservation& f) override {
    if (f.where.valid) ++fixes;
    to_.Fix(f);
  }
  void Sighting(const ApSighting& s) override { to_.Sighting(s); }
  void Frame(const CapturedFrame& f) override { to_.Frame(f); }
  void Sweep(const SpectrumSweep& s) override { to_.Sweep(s); }
  void Marker(const MarkerObservation& m) override { to_.Marker(m); }
  void Per(const PerObservation& p) override { to_.Per(p); }
  int64_t fixes = 0;

 private:
  Observer& to_;
};

class Hooks final : public RecordLoop::Hooks {
 public:
  Hooks(const std::function<void(int64_t, int64_t)>& progress, const std::atomic<bool>* stop)
      : progress_(progress), stop_(stop) {}
  // Relaxed order is enough: the flag carries no other data that this thread would read after it.
  bool StopRequested() override { return stop_ && stop_->load(std::memory_order_relaxed); }
  bool Line(Product&, const Position&) override { return true; }
  void Progress(int64_t done, int64_t total) override {
    if (progress_) progress_(done, total);
  }

 private:
  const std::function<void(int64_t, int64_t)>& progress_;
  const std::atomic<bool>* stop_;
};

}  // namespace

WalkResult WalkLog(const std::string& path, Observer& observer,
                   const std::function<void(int64_t, int64_t)>& progress,
                   const std::atomic<bool>* stop) {
  WalkResult result;
  std::string reason;
  auto found = IdentifyLog(path, &reason);
  if (!found) {
    // An empty reason means the file could be read but no reader knows it; a filled one is a
    // failure to read.
    result.status = reason.empty() ? WalkResult::Status::kNotALog : WalkResult::Status::kCannotRead;
    result.reason = reason;
    return result;
  }
  Product& product = *found->product;
  if (!product.Open()) {
    result.status = WalkResult::Status::kCannotRead;
    result.reason = product.OpenError().empty() ? product.ReadError() : product.OpenError();
    return result;
  }
  result.opened = true;
  // Nothing selected: no line is due, and the reader still tells what each record was.
  const Selection none;
  Relay relay(observer);
  Hooks hooks(progress, stop);
  RecordLoop loop(product, none, &relay);
  const RecordLoop::Result r = loop.Run(hooks);
  result.fixes = relay.fixes;
  result.done = r.done;
  result.total = r.total;
  if (r.stopped) result.status = WalkResult::Status::kStopped;
  // Tested after the stop, so a read error wins over kStopped; the fixes and bytes counted up to
  // then stay in the result.
  if (!product.ReadError().empty()) {
    result.status = WalkResult::Status::kCannotRead;
    result.reason = product.ReadError();
  }
  product.Close();
  return result;
}

}  // namespace orvane::survey
