// A piece of the Survey view's work on a thread of its own: a walk over the logs that builds the
// access-point table, or one that draws a coverage map. Its progress and its end reach the view
// as queued signals; deleting the task stops the work between two records and waits for it, so
// a view that closes leaves no thread behind.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

namespace orvane::ui {

class SurveyTask : public QObject {
  Q_OBJECT

 public:
  // What the thread does: it reads `stop` between records and tells its progress in percent.
  // Whatever it makes it keeps in what the function holds, read by the view once `finished`
  // has been delivered.
  using Work =
      std::function<void(const std::atomic<bool>& stop, const std::function<void(int)>& progress)>;

  explicit SurveyTask(Work work, QObject* parent = nullptr);
  ~SurveyTask() override;

  // Throws std::system_error when no thread can be had.
  void Start();
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  void Wait();

 signals:
  // Only when the percentage changes.
  void progressed(int percent);
  // The last signal of the task.
  void finished();

 private:
  Work work_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace orvane::ui
