// The main window: four numbered steps from top to bottom (input and output files, formatting
// options, data types and fields, convert) over a progress gauge.
//
// Identification runs on this thread when a path is chosen (BROWSE, File > Open, a recent file, a
// file dropped on the window, a path on the command line, Enter in the Input field, or CONVERT
// DATA on an Input edited since the last load); each CONVERT DATA starts a run on a
// worker thread whose progress arrives as queued signals, and its end is told in a status line
// under step 4. PREVIEW scans the log on a worker thread of its own and writes nothing. The
// choosers, the notice box, the questions and the identification call come in through seams so
// tests drive the real window.
//
// The output format is the Output Format radio's (None is the text output) or, for a format the
// radios do not offer, the type chosen in the save chooser; the options that do not apply to it
// are disabled and keep their values; a format written from the whole log (the capture file,
// WiGLE's CSV) disables the selection, which it does not read. Fields of a type can be dragged,
// or moved with Ctrl+Up and Ctrl+Down, into another order. Buttons that read a log stay disabled
// until one is loaded or a path is typed into Input.
//
// The window remembers, under the organisation "QTX" and the application "Orvane", its geometry,
// the formatting options (the output format by its command-line name), the folders the choosers
// opened last and the logs loaded last; the store is an INI file in the user's configuration folder
// on every system, so tests move it with QSettings::setPath.
//
// One class, its parts in a file per job: main_form.cpp lays out the steps and wires their
// signals, main_form_settings.cpp keeps what is remembered, main_form_run.cpp starts, follows and
// reports runs, the preview and the Survey view (ui/survey_view.h); the output's names and refusals
// are output_naming.h's, and what the user chose is one Selection kept by selection_book.h.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "export/formats.h"
#include "ui/data_load.h"
#include "ui/dialogs.h"
#include "ui/format_radios.h"
#include "ui/qt_lists.h"
#include "ui/selection_book.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace orvane {
struct RunResult;
}  // namespace orvane

namespace orvane::ui {

class PreviewDialog;
class SurveyView;
class TdlgAbout;
class Worker;

class TMain_Form : public QMainWindow, private LoadTarget {
  Q_OBJECT

 public:
  // Null arguments take the real choosers and message box, and the reader table.
  explicit TMain_Form(std::unique_ptr<Dialogs> dialogs = nullptr,
                      IdentifyFunction identify = nullptr, QWidget* parent = nullptr);
  ~TMain_Form() override;

  // Formats the text (printf conversions) and shows it in a modal box of the kind.
  int ShowNotice(NoticeKind kind, const char* format, ...) ORVANE_PRINTF_FORMAT(3, 4);

  void SetProduct(std::shared_ptr<Product> product) override {
    book_.SetProduct(std::move(product));
  }
  const std::shared_ptr<Product>& CurrentProduct() const { return book_.CurrentProduct(); }
  const SelectionBook& Book() const { return book_; }
  char CurrentDelimiter() const;
  OutputFormat CurrentOutputFormat() const { return format_; }
  // The formats of the Output Format radios, by id, as the formats' table offers them.
  static constexpr std::span<const FormatRadio> kFormatButtons = kFormatRadios;
  TdlgAbout* About() const { return dlgAbout_; }
  // Runs not yet finished.
  size_t RunsUnderWay() const { return runs_.size(); }
  // The preview showing, or null.
  PreviewDialog* Preview() const;
  // The Survey view showing, or null.
  SurveyView* Survey() const;
  // The logs loaded last, newest first, as File > Open Recent lists them.
  QStringList RecentFiles() const;
  static constexpr int kRecentFiles = 8;

 public slots:
  void btnInputBrowse1Click();
  void btnOutputBrowse1Click();
  void btnSelect1Click() { book_.SelectHighlighted(); }
  void btnDeselect1Click() { book_.DeselectHighlighted(); }
  void btnSelectAll1Click() { book_.SelectAll(); }
  void btnDeselectAll1Click() { book_.DeselectAll(); }
  void btnConvert1Click();
  void btnStopClick();
  // Moves the highlighted field one row up (-1) or down (+1), its tick with it, as a drag does.
  void MoveField(int step);
  // Scans the loaded log for the current selection without writing anything; a preview already
  // showing gives way to the new one, which follows the selection as it is now.
  void btnPreviewClick();
  // Opens the Survey view of the loaded log: the one showing when it reads that log already,
  // else a new one in its place.
  void btnSurveyClick();
  void edLogFileReturnPressed();
  void Exit2Click();
  void About2Click();
  // Loads the first of `paths` that names a file, the way BROWSE loads a chosen one; when none
  // does, the first, so the user is told why it cannot be read. Returns whether a log loaded.
  bool OpenPaths(const QStringList& paths);

 signals:
  // A run has ended and its result has been handled.
  void runEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The steps' panels, the menus and what their signals reach (main_form.cpp).
  void BuildControls();
  void BuildMenus();
  // Accepts a drag or drop that carries local files, and opens them on a drop. Returns whether
  // the event was taken; other drags are left to the widget under the cursor.
  bool TakeFileDrag(QEvent* event);
  // Loads a log as BROWSE does: shows the path and proposes the output beside it, then
  // identifies. On success the label, the product and its types change and the selection starts
  // afresh; otherwise the notice is shown and the window goes back to what it had, paths
  // included. Returns whether the log loaded.
  bool LoadInput(const QString& path);
  // What identification asks of the window.
  void SetProductLabel(const std::string& label) override;
  void ListTypes(const Product& product) override;
  void ShowNotFound() override;
  void ShowUnreadable(const std::string& path, const std::string& reason) override;
  void clbDataClickCheck(QListWidgetItem* item);
  // Makes `format` the output format: its radio checked (none for a format without one, which
  // the label beside the group names), the options that do not apply disabled, a format
  // extension ending the Output field replaced by the new one, and the choice remembered.
  void SetOutputFormat(OutputFormat format);

  // What the window remembers between sessions (main_form_settings.cpp).
  enum class Chooser { kInput, kOutput };
  // Puts back what the last session left and from then on keeps every change.
  void RestoreSettings();
  // Keeps the window's place and size, and writes everything out; on closing.
  void SaveSettings();
  void RememberOutputFormat(const OutputFormatInfo& info);
  void RememberRecent(const QString& path);
  void ForgetRecent(const QString& path);
  void RebuildRecentMenu();
  void OpenRecent(const QString& path);
  // The folder a chooser opened last, and keeping the one `path` is in.
  QString Folder(Chooser chooser) const;
  void RememberFolder(Chooser chooser, const QString& path);

  // Conversion runs and the preview: starting, stopping, progress and how each run ended
  // (main_form_run.cpp).
  // Says why a CONVERT DATA of the current selection would write nothing, or returns false.
  bool ToldNothingToConvert();
  // Whether the user agrees to replace the output file at `path`, when it already exists and was
  // not chosen in the save chooser, which asked already.
  bool MayReplaceOutput(const QString& path, const std::string& fileName);
  // Stops every run, waits for each and drops it without a word; the targets keep what they held.
  void AbandonRuns();
  void RunShown(Worker* run);
  void RunProgressed(Worker* run, int percent);
  void RunHidden(Worker* run);
  // `outputExisted`: whether the output was there when the run was made (a run that writes
  // nothing then leaves it as it was, else leaves nothing at all).
  void RunFinished(Worker* run, const RunResult& result, const std::string& inFileName,
                   const std::string& outFileName, bool outputExisted);
  // CONVERT DATA, PREVIEW and SURVEY are for a log: enabled once one is loaded or a path is typed
  // (which they load first); CONVERT DATA also waits for the run under way.
  void UpdateRunControls();
  // Says how the last run ended, or clears it; the whole text is the tooltip.
  void SetRunStatus(const QString& text);
  // The field moves enabled where the highlighted field has a row to go to.
  void UpdateFieldMoves();

  std::unique_ptr<Dialogs> dialogs_;
  IdentifyFunction identify_;

  QLabel* lblProductType = nullptr;
  QLineEdit* edLogFile = nullptr;
  QLineEdit* edOutFile = nullptr;
  QPushButton* btnInputBrowse1 = nullptr;
  QPushButton* btnOutputBrowse1 = nullptr;
  QButtonGroup* rgOutputFormat = nullptr;
  QButtonGroup* rgDelimiter = nullptr;
  QLabel* lblOutputFormat = nullptr;
  QWidget* delimiterBox_ = nullptr;
  QCheckBox* cbFieldTitles1 = nullptr;
  // Made first: the bookkeeping holds views of them from construction on.
  QListWidget* lbAvailable;
  QListWidget* lbSelected;
  QListWidget* clbData;
  QWidget* selectionBox_ = nullptr;
  QGroupBox* fieldsBox_ = nullptr;
  QPushButton* btnFieldUp = nullptr;
  QPushButton* btnFieldDown = nullptr;
  // The fields pane: the fields, or why the selection is disabled for a format that does not
  // read it.
  QStackedWidget* fieldsPages_ = nullptr;
  QLabel* lblSelectionNote = nullptr;
  QPushButton* btnSelect1 = nullptr;
  QPushButton* btnDeselect1 = nullptr;
  QPushButton* btnSelectAll1 = nullptr;
  QPushButton* btnDeselectAll1 = nullptr;
  QPushButton* btnConvert1 = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* btnPreview = nullptr;
  QPushButton* btnSurvey = nullptr;
  QLabel* lblRunStatus = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QMenu* recentMenu_ = nullptr;
  TdlgAbout* dlgAbout_ = nullptr;

  QSettings settings_;

  // Declared after the widgets they wrap.
  QtList available_;
  QtList selected_;
  QtCheckList fields_;
  SelectionBook book_;

  OutputFormat format_ = OutputFormat::kText;
  // The path of the log loaded last, as the Input field showed it; empty before any.
  QString loadedInput_;
  // The output path the save chooser confirmed last (it asks before replacing a file).
  QString confirmedOutput_;

  // Runs under way, oldest first; the gauge follows the newest one showing.
  std::vector<Worker*> runs_;
  std::vector<Worker*> showing_;
  // Deletes itself on close, which also stops its scan.
  QPointer<PreviewDialog> preview_;
  // Deletes itself on close, which also stops its work.
  QPointer<SurveyView> survey_;
};

}  // namespace orvane::ui
