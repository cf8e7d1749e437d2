// The desktop app: one main window over the conversion core.
#include <QApplication>
#include <QMessageBox>
#include <csignal>
#include <exception>

#include "ui/about.h"
#include "ui/main_form.h"

namespace {

// An error that escapes a handler is shown and the program goes on, as a desktop user expects
// of one failed action.
class OrvaneApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      QMessageBox::critical(activeWindow(), QStringLiteral("Error"),
                            QString::fromLocal8Bit(e.what()));
    } catch (...) {
      QMessageBox::critical(activeWindow(), QStringLiteral("Error"),
                            QStringLiteral("An unexpected error occurred."));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write fails like on a full disk and the run reports it, instead of
  // the signal ending the app.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  OrvaneApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QTX Orvane"));
  QApplication::setWindowIcon(orvane::ui::ProgramIcon());
  orvane::ui::TMain_Form form;
  form.show();
  // Paths after the program's name, as a file manager's "Open with" passes them; the toolkit has
  // taken its own options out already.
  QStringList paths = QApplication::arguments();
  paths.removeFirst();
  form.OpenPaths(paths);
  return app.exec();
}
