#include "ui/worker.h"

namespace orvane::ui {

Worker::Worker(QObject* parent) : QObject(parent) {
  // Queued even should both ends share a thread: the result is handed over from the event loop,
  // never from inside the job.
  connect(this, &Worker::ended, this, &Worker::Deliver, Qt::QueuedConnection);
}

Worker::~Worker() {
  Stop();
  Wait();
}

void Worker::Launch(std::function<void(const std::atomic<bool>&, const RunProgress&)> job,
                    std::function<void()> deliver) {
  job_ = std::move(job);
  deliver_ = std::move(deliver);
  thread_ = std::thread([this] {
    int last = -1;
    const RunProgress progress{
        .show = [this] { emit shown(); },
        .update =
            [this, &last](int percent) {
              if (percent == last) return;
              last = percent;
              emit progressed(percent);
            },
        .hide = [this] { emit hidden(); },
    };
    // Nothing may leave this thread and end the program: a job that throws ends with a default
    // result.
    try {
      job_(stop_, progress);
    } catch (...) {
    }
    emit ended(QPrivateSignal());
  });
  running_ = true;
}

void Worker::Stop() {
  stop_.store(true, std::memory_order_relaxed);
  if (alsoStop_) alsoStop_();
}

void Worker::Wait() {
  if (thread_.joinable()) thread_.join();
}

void Worker::Deliver() {
  // The join orders everything the job wrote before what the owner reads now.
  Wait();
  running_ = false;
  job_ = nullptr;
  // The owner may delete the worker from `done`: nothing of it is touched afterwards.
  std::function<void()> deliver = std::move(deliver_);
  deliver_ = nullptr;
  deliver();
}

}  // namespace orvane::ui
