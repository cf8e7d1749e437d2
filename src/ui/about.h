// The About window: program name and version. Created once with the main window and shown again
// and again; asking for it while it is open only brings it to the front.
#pragma once

#include <QDialog>
#include <QIcon>

namespace orvane::ui {

// The program's icon, drawn rather than shipped so the app needs no resource files.
QIcon ProgramIcon();

class TdlgAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TdlgAbout(QWidget* parent = nullptr);

  // Shows the window without blocking its owner, in front of the others.
  void ShowInFront();

 private slots:
  void OKBtnClick();
};

}  // namespace orvane::ui
