// The window's worker: what a job returns must reach the owner on the owner's thread, after the
// job's thread has ended, and a worker deleted mid-job (a window closing) must stop the job, wait
// for it and tell the owner nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ui/worker.h"

namespace orvane::ui {
namespace {

struct Ran {
  std::thread::id on;
  // This default is what the throwing job must deliver, as opposed to the 3 that its test starts
  // with.
  int value = -1;
};

TEST(WorkerTest, TheResultArrivesOnTheOwnersThreadAfterEveryProgress) {
  Worker worker;
  std::vector<int> told;
  QObject::connect(&worker, &Worker::progressed, &worker, [&told](int p) { told.push_back(p); });
  bool delivered = false;
  Ran ran;
  std::thread::id deliveredOn;
  std::vector<int> toldBeforeResult;
  worker.Start(
      [](const std::atomic<bool>&, const RunProgress& progress) {
        // A percentage told twice over is painted once.
        for (int p : {0, 0, 40, 40, 100}) progress.update(p);
        return Ran{.on = std::this_thread::get_id(), .value = 7};
      },
      [&](Ran result) {
        ran = result;
        deliveredOn = std::this_thread::get_id();
        // Copied inside the result callback, so a percentage that arrived after the result would
        // be missing from the copy and fail the last check.
        toldBeforeResult = told;
        delivered = true;
      });
  // No events have been handled since Start, so the worker must still count as running even if the
  // job has already returned.
  EXPECT_TRUE(worker.Running());
  ASSERT_TRUE(QTest::qWaitFor([&delivered] { return delivered; }, 30000));
  EXPECT_FALSE(worker.Running());
  EXPECT_EQ(ran.value, 7);
  EXPECT_NE(ran.on, std::this_thread::get_id());
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
  EXPECT_EQ(toldBeforeResult, (std::vector<int>{0, 40, 100}));
}

TEST(WorkerTest, DeletingItMidJobStopsTheJobWaitsForItAndTellsNothing) {
  auto worker = std::make_unique<Worker>();
  // started and ended are written on the job's thread and read on this one, hence atomic.
  std::atomic<bool> started{false}, ended{false}, hookCalled{false};
  bool delivered = false;
  worker->AlsoStop([&hookCalled] { hookCalled = true; });
  worker->Start(
      [&started, &ended](const std::atomic<bool>& stop, const RunProgress&) {
        started = true;
        while (!stop.load(std::memory_order_relaxed)) std::this_thread::yield();
        ended = true;
        return 1;
      },
      [&delivered](int) { delivered = true; });
  // Deleting the worker before the job has begun would not test a stop mid-job.
  ASSERT_TRUE(QTest::qWaitFor([&started] { return started.load(); }, 30000));
  worker.reset();
  // Checked with no wait: the deletion itself must have outlasted the job.
  EXPECT_TRUE(ended);
  EXPECT_TRUE(hookCalled);
  // Gives a result that is still queued its chance to arrive before delivered is checked.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

TEST(WorkerTest, AJobThatThrowsEndsWithADefaultResultNotTheProgram) {
  Worker worker;
  bool delivered = false;
  // Starts at 3, so the final -1 can come only from a default Ran replacing it.
  Ran ran{.on = {}, .value = 3};
  worker.Start([](const std::atomic<bool>&,
                  const RunProgress&) -> Ran { throw std::runtime_error("broken"); },
               [&](Ran result) {
                 ran = result;
                 delivered = true;
               });
  ASSERT_TRUE(QTest::qWaitFor([&delivered] { return delivered; }, 30000));
  EXPECT_EQ(ran.value, -1);
}

}  // namespace
}  // namespace orvane::ui
