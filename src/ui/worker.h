// One piece of the window's work on a thread of its own: a conversion, a Survey view's walk over
// its logs, a preview's scan. The job is plain C++ that reads a stop flag between records and
// tells its progress as the core's runs do; what it returns reaches the worker's owner as a
// value, on the owner's thread, once the job's thread has ended.
//
// Progress and the result cross to the owner as queued signals, so the slots paint on the GUI
// thread and the job never waits for them. The result is handed over only after the job's thread
// has been joined: the owner reads nothing the job might still be writing. Deleting the worker
// (a window that closes mid-run) stops the job between two records, waits for it and drops what
// it had not delivered yet: nothing arrives at an owner that is going away.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/convert.h"

namespace orvane::ui {

class Worker : public QObject {
  Q_OBJECT

 public:
  // Lives on the thread it is made on, and delivers there.
  explicit Worker(QObject* parent = nullptr);
  ~Worker() override;

  // Runs `job(stop, progress)` on a new thread and hands what it returns to `done` on this
  // object's thread. `done` is the worker's last word and may delete it (later, or at once). The
  // job reports its own failures in its result; one that throws all the same ends with a
  // default result, rather than the program. Throws std::system_error when no thread can be
  // had: nothing has started then. One job per worker.
  template <class Job, class Done>
  void Start(Job job, Done done) {
    using Result = std::invoke_result_t<Job&, const std::atomic<bool>&, const RunProgress&>;
    static_assert(std::is_default_constructible_v<Result>);
    auto result = std::make_shared<std::optional<Result>>();
    Launch([job = std::move(job), result](
               const std::atomic<bool>& stop,
               const RunProgress& progress) mutable { result->emplace(job(stop, progress)); },
           [done = std::move(done), result]() mutable {
             if (!*result) result->emplace();
             done(std::move(**result));
           });
  }

  // For a job that watches a stop of its own (the core's conversion): `stop` is called, on this
  // object's thread, by every Stop. Set it before Start.
  void AlsoStop(std::function<void()> stop) { alsoStop_ = std::move(stop); }
  // Honoured between records; may be called any number of times.
  void Stop();
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  // From Start until the result has been handed over.
  bool Running() const { return running_; }
  // Waits for the job's thread to end; the result still comes through the event loop.
  void Wait();

 signals:
  // The job's progress, as the core's RunProgress tells it: `progressed` only when the whole
  // percentage changes.
  void shown();
  void progressed(int percent);
  void hidden();
  // The job's thread is about to end; the worker hands the result over on receiving it.
  void ended(QPrivateSignal);

 private:
  void Launch(std::function<void(const std::atomic<bool>&, const RunProgress&)> job,
              std::function<void()> deliver);
  void Deliver();

  std::atomic<bool> stop_{false};
  std::function<void()> alsoStop_;
  // Kept here rather than on the job's thread so that what the job holds (a product, a reader)
  // is let go on the owner's thread.
  std::function<void(const std::atomic<bool>&, const RunProgress&)> job_;
  std::function<void()> deliver_;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace orvane::ui
