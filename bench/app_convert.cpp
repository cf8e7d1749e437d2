// orvane-app-convert: one conversion as the desktop app runs it, for the app-against-command-line
// comparison. The run goes through the app's worker (the core's DataConvert on a thread of its
// own, progress as queued signals painted into a QProgressBar by the event loop), with every
// type selected as `orvane convert` does without -t.
//
//   QT_QPA_PLATFORM=offscreen orvane-app-convert LOG OUT
// Prints the seconds from Start to the delivery of the run's result.
#include <QApplication>
#include <QProgressBar>
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/vocabulary.h"
#include "readers/registry.h"
#include "ui/worker.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: orvane-app-convert LOG OUT\n");
    return 2;
  }
  auto found = orvane::IdentifyLog(argv[1]);
  if (!found) {
    std::fprintf(stderr, "%s\n", orvane::kNotAValidLog);
    return 3;
  }
  std::shared_ptr<orvane::Product> product = std::move(found->product);
  QProgressBar gauge;
  gauge.setRange(0, 100);
  gauge.show();
  orvane::DataConvert convert(product, argv[2], orvane::RunSettings{},
                              orvane::WholeTable(*product));
  orvane::ui::Worker run;
  QObject::connect(&run, &orvane::ui::Worker::progressed, &gauge, &QProgressBar::setValue);
  orvane::RunStatus status = orvane::RunStatus::kFailed;
  auto start = std::chrono::steady_clock::now();
  run.Start([&convert](const std::atomic<bool>&,
                       const orvane::RunProgress& progress) { return convert.Run(progress); },
            [&status, &app](const orvane::RunResult& result) {
              status = result.status;
              app.quit();
            });
  app.exec();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  return status == orvane::RunStatus::kComplete ? 0 : 4;
}
