#include "ui/main_form.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

#include "core/vocabulary.h"
#include "readers/registry.h"
#include "ui/output_naming.h"
#include "ui/preview.h"
#include "ui/survey_view.h"
#include "ui/worker.h"

namespace orvane::ui {

namespace {

// What the buttons that need a log say while there is none.
constexpr const char* kChooseALog =
    "Choose a log first: BROWSE, File > Open, or type its path into Input";
constexpr const char* kSurveyHint = "The access points heard and their coverage maps";

// The core's run. An exception leaving it becomes a result like any other failure, and the
// window reports it.
RunResult Convert(DataConvert& convert, const RunProgress& progress) {
  try {
    return convert.Run(progress);
  } catch (const std::bad_alloc&) {
    return RunResult{.status = RunStatus::kNoResources, .reason = "out of memory"};
  } catch (const std::exception& e) {
    return RunResult{.status = RunStatus::kNoResources,
                     .reason = std::string("unexpected error: ") + e.what()};
  } catch (...) {
    return RunResult{.status = RunStatus::kNoResources, .reason = "unexpected error"};
  }
}

}  // namespace

void TMain_Form::btnConvert1Click() {
  // An Input path typed but not entered yet is what the user sees, so it is what converts.
  if (edLogFile->text() != loadedInput_ && !LoadInput(edLogFile->text())) return;
  std::shared_ptr<Product> product = book_.CurrentProduct();
  // With no product a run would end at once without writing anything.
  if (!product) return;
  // One run at a time: the gauge, STOP and the status line belong to it. The button is disabled
  // meanwhile, and this guards against a click queued before that.
  if (!runs_.empty()) return;
  if (ToldNothingToConvert()) return;

  QString out = edOutFile->text();
  if (out.isEmpty()) {
    ShowNotice(kError, "Cannot create the output file: no output file name is given.");
    return;
  }
  // Options that do not apply to the format go at their defaults, as the command line sends
  // them; the window keeps what the user set for when they apply again.
  const OutputFormatInfo& info = FormatInfo(format_);
  RunSettings settings{
      .delimiter = info.delimiter ? CurrentDelimiter() : kDelimiterNames[0].character,
      .titles = info.titles ? cbFieldTitles1->isChecked() : true,
      .crlf = true,
      .sink = nullptr,
      .layer = std::string(),
  };
  // A writer of its own for every run; a format whose writer this build lacks is refused rather
  // than written as text under the format's name.
  settings.sink = MakeRowSink(format_);
  if (!settings.sink) {
    ShowNotice(kError, "This output format is not available.");
    return;
  }
  const std::string outFile = OutputFileName(out);
  if (const std::optional<OutputRefusal> refusal =
          RefuseOutput(outFile, format_, product->InputFileName())) {
    if (refusal->statusLine) SetRunStatus(QString::fromLocal8Bit(refusal->text));
    ShowNotice(kError, "%s", refusal->text.c_str());
    return;
  }
  if (!MayReplaceOutput(out, outFile)) return;
  // Converts with the selection as it is now, whatever it becomes meanwhile; the run watches a
  // stop of its own, which STOP and a closing window reach through the worker.
  auto convert = std::make_shared<DataConvert>(product, outFile, settings, book_.Current());
  const bool outputExisted = OutputExists(outFile, format_);
  auto* run = new Worker(this);
  run->AlsoStop([convert] { convert->RequestStop(); });
  // The worker is the context: a signal still queued when it is deleted is dropped with it.
  connect(run, &Worker::shown, run, [this, run] { RunShown(run); });
  connect(run, &Worker::progressed, run, [this, run](int p) { RunProgressed(run, p); });
  connect(run, &Worker::hidden, run, [this, run] { RunHidden(run); });
  runs_.push_back(run);
  SetRunStatus(QString());
  UpdateRunControls();
  try {
    run->Start(
        [convert](const std::atomic<bool>&, const RunProgress& progress) {
          return Convert(*convert, progress);
        },
        [this, run, input = product->InputFileName(), outFile, outputExisted](
            const RunResult& result) { RunFinished(run, result, input, outFile, outputExisted); });
  } catch (const std::system_error& e) {
    runs_.pop_back();
    delete run;
    UpdateRunControls();
    ShowNotice(kError, "Cannot start the conversion: %s.", e.what());
  }
}

bool TMain_Form::ToldNothingToConvert() {
  // A format written from what the records were takes no types or fields; one of captured
  // frames needs a log that holds them.
  if (const WrittenFrom from = FormatInfo(format_).from; from != WrittenFrom::kLines) {
    const std::string none = NoFramesReason(*book_.CurrentProduct());
    if (from == WrittenFrom::kFrames && !none.empty()) {
      ShowNotice(kInformation, "Nothing to convert: %s.", none.c_str());
      return true;
    }
    return false;
  }
  const Selection& selection = book_.Current();
  if (selection.walkCount == 0) {
    ShowNotice(kInformation, "Nothing to convert: move at least one data type to Selected.");
    return true;
  }
  if (!book_.AnyFieldTicked()) {
    ShowNotice(kInformation,
               "Nothing to convert: tick at least one field of a selected data type.");
    return true;
  }
  const std::shared_ptr<Product>& product = book_.CurrentProduct();
  if (const std::string none = product->NoLineReason(selection); !none.empty()) {
    ShowNotice(kInformation, "Nothing to convert: %s.", none.c_str());
    return true;
  }
  return false;
}

bool TMain_Form::MayReplaceOutput(const QString& path, const std::string& fileName) {
  if (path == confirmedOutput_ || !OutputHoldsFiles(fileName, format_)) return true;
  return dialogs_->AskYesNo(
      this, QStringLiteral("Replace File"),
      QStringLiteral("%1 already exists. Replace it?").arg(QFileInfo(path).absoluteFilePath()));
}

void TMain_Form::btnStopClick() {
  for (Worker* run : runs_) run->Stop();
}

PreviewDialog* TMain_Form::Preview() const {
  return preview_;
}

void TMain_Form::btnPreviewClick() {
  // As CONVERT DATA: what the Input field shows is what the preview reads.
  if (edLogFile->text() != loadedInput_ && !LoadInput(edLogFile->text())) return;
  std::shared_ptr<Product> product = book_.CurrentProduct();
  if (!product) return;
  if (preview_) preview_->close();
  // The preview follows the selection as it is now.
  preview_ = new PreviewDialog(product, book_.Current(), lblProductType->text(), this);
  preview_->show();
}

SurveyView* TMain_Form::Survey() const {
  return survey_;
}

void TMain_Form::btnSurveyClick() {
  // As PREVIEW: what the Input field shows is what the view reads.
  if (edLogFile->text() != loadedInput_ && !LoadInput(edLogFile->text())) return;
  if (!book_.CurrentProduct()) return;
  const QString log = QString::fromLocal8Bit(book_.CurrentProduct()->InputFileName().c_str());
  if (survey_ && survey_->Logs().contains(log)) {
    survey_->show();
    survey_->raise();
    survey_->activateWindow();
    return;
  }
  if (survey_) survey_->close();
  survey_ = new SurveyView(log, *dialogs_, this);
  survey_->show();
}

void TMain_Form::RunShown(Worker* run) {
  showing_.push_back(run);
  ProgressBar->setValue(0);
  ProgressBar->setVisible(true);
}

void TMain_Form::RunProgressed(Worker* run, int percent) {
  if (!showing_.empty() && showing_.back() == run) ProgressBar->setValue(percent);
}

void TMain_Form::RunHidden(Worker* run) {
  showing_.erase(std::remove(showing_.begin(), showing_.end(), run), showing_.end());
  if (showing_.empty()) ProgressBar->setVisible(false);
}

void TMain_Form::RunFinished(Worker* run, const RunResult& result, const std::string& inFileName,
                             const std::string& outFileName, bool outputExisted) {
  RunHidden(run);
  runs_.erase(std::remove(runs_.begin(), runs_.end(), run), runs_.end());
  UpdateRunControls();
  const std::string text = DescribeResult(result, inFileName, outFileName, outputExisted);
  SetRunStatus(QString::fromLocal8Bit(text));
  switch (result.status) {
    case RunStatus::kComplete:
    case RunStatus::kCancelled:
    case RunStatus::kNoProduct:
      // The status line says it; nothing to acknowledge.
      break;
    case RunStatus::kInputNotOpened:
    case RunStatus::kOutputIsInput:
    case RunStatus::kOutputNotCreated:
    case RunStatus::kWriteFailed:
    case RunStatus::kReadFailed:
    case RunStatus::kNoResources:
    case RunStatus::kFailed:
      ShowNotice(kError, "%s", text.c_str());
      break;
  }
  run->deleteLater();
  emit runEnded();
}

void TMain_Form::UpdateRunControls() {
  const bool log = CurrentProduct() != nullptr || !edLogFile->text().isEmpty();
  btnConvert1->setEnabled(log && runs_.empty());
  btnPreview->setEnabled(log);
  btnSurvey->setEnabled(log);
  const QString choose = QString::fromLatin1(kChooseALog);
  btnConvert1->setToolTip(log ? QString() : choose);
  btnPreview->setToolTip(log ? QString() : choose);
  btnSurvey->setToolTip(log ? QString::fromLatin1(kSurveyHint) : choose);
  btnStop->setVisible(!runs_.empty());
}

void TMain_Form::AbandonRuns() {
  // The output of a stopped run is discarded; the target keeps what it held. The run honours a
  // stop between records and while its output blocks, so the waits are short.
  for (Worker* run : runs_) run->Stop();
  // Deleting a run waits for it and drops its signals still queued: nothing is reported for a
  // window going away.
  for (Worker* run : runs_) delete run;
  runs_.clear();
  showing_.clear();
  UpdateRunControls();
  ProgressBar->setVisible(false);
}

}  // namespace orvane::ui
