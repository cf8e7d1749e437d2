// Runs a preview scan to its end. The scan tells of its end through the event loop, so the news is
// taken on this thread through a queued connection (a signal spy fed from the scan's thread would
// race with the test reading it).
#pragma once

#include <QObject>
#include <QTest>

#include "ui/preview.h"

namespace orvane::ui {

inline bool RunScanToEnd(PreviewScan& scan) {
  QObject here;
  bool finished = false;
  QObject::connect(
      &scan, &PreviewScan::finished, &here, [&finished] { finished = true; }, Qt::QueuedConnection);
  scan.Start();
  const bool ended = QTest::qWaitFor([&finished] { return finished; }, 60000);
  scan.Wait();
  return ended;
}

}  // namespace orvane::ui
