// The window suite needs an application object; without a display it runs on the offscreen
// platform. Whatever a window remembers goes to a folder of the run's own, never to the
// developer's settings, even from a test that forgets to choose one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#if defined(__SANITIZE_THREAD__)
  // Qt hands work of its own (never ours: the run and the preview have threads of their own) to
  // its pool, and hands it on through locks ThreadSanitizer cannot see inside an uninstrumented
  // Qt. With one pooled thread that work cannot interleave with itself.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
#endif
  QTemporaryDir settings;
  if (!settings.isValid()) return 1;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // Qt's pooled threads end before the pool is destroyed at exit, not while it is.
  QThreadPool::globalInstance()->waitForDone();
  return status;
}
