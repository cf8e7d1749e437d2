// The modal dialogs of the main window, behind one small interface so the window's logic runs in
// tests without a display and without anybody to press OK.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/formats.h"

#include "ui/floor_plan.h"
#include "ui/notice.h"

class QWidget;

namespace orvane::ui {

// Description|pattern pairs, as the choosers offer them: every log the readers open at once, then
// each log format in the registry's order, then any file, for a log saved under another
// extension. Only what a reader opens is offered.
std::string InputFilter();
// The extension the input chooser proposes: the first format's.
std::string InputDefaultSuffix();

// One type the save chooser offers: the output format and its filter, "Label (*.ext)".
struct OutputFilter {
  OutputFormat format;
  QString filter;
};
// Every output format the table offers in the Save dialog, in the table's order (text first; a
// database is no file to save).
std::vector<OutputFilter> OutputFilters();

// What the save chooser returns: the path and the filter (an index into the filters offered) the
// user left selected.
struct OutputChoice {
  QString path;
  int filter = 0;
};

// The pairs of a description|pattern filter in the "Description (pattern)" form Qt's choosers
// read; a trailing description without a pattern is dropped.
QStringList NameFilters(std::string_view pipeFilter);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path, or nothing when the user cancelled. The chooser opens in `startFolder`; an
  // empty one leaves it to the system.
  virtual std::optional<QString> ChooseInputFile(QWidget* owner, const QString& startFolder) = 0;
  // Several logs at once (the Survey view's Add Logs); by default the one ChooseInputFile gives.
  virtual QStringList ChooseInputFiles(QWidget* owner, const QString& startFolder) {
    std::optional<QString> one = ChooseInputFile(owner, startFolder);
    return one ? QStringList{*one} : QStringList{};
  }
  // Offers `filters` with `selected` chosen, in `startFolder` with `startName` filled in; the
  // path comes back as the user gave it.
  virtual std::optional<OutputChoice> ChooseOutputFile(QWidget* owner, const QString& startFolder,
                                                       const QString& startName,
                                                       const QStringList& filters,
                                                       int selected) = 0;
  // Shows the notice and returns only when the user has closed it; returns the button pressed.
  virtual int ShowNoticeBox(QWidget* owner, NoticeKind kind, const QString& text) = 0;
  // Asks a question with Yes and No; true for Yes. Closing the box counts as No.
  virtual bool AskYesNo(QWidget* owner, const QString& title, const QString& text) = 0;
  // Any file to open (a markers file, a plan), of the types in `filter` ("Label (*.ext)").
  virtual std::optional<QString> ChooseFileToOpen(QWidget* owner, const QString& title,
                                                  const QString& startFolder,
                                                  const QString& filter);
  // The Survey view's floor: its name and plan, `proposed` filled in; nothing when cancelled.
  virtual std::optional<FloorSetup> ChooseFloor(QWidget* owner, const FloorSetup& proposed);
};

// The real choosers and message box.
class SystemDialogs : public Dialogs {
 public:
  std::optional<QString> ChooseInputFile(QWidget* owner, const QString& startFolder) override;
  QStringList ChooseInputFiles(QWidget* owner, const QString& startFolder) override;
  std::optional<OutputChoice> ChooseOutputFile(QWidget* owner, const QString& startFolder,
                                               const QString& startName, const QStringList& filters,
                                               int selected) override;
  int ShowNoticeBox(QWidget* owner, NoticeKind kind, const QString& text) override;
  bool AskYesNo(QWidget* owner, const QString& title, const QString& text) override;
};

}  // namespace orvane::ui
