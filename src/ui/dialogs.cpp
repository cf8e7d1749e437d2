#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace orvane::ui {

QStringList NameFilters(std::string_view pipeFilter) {
  QStringList parts =
      QString::fromUtf8(pipeFilter.data(), static_cast<qsizetype>(pipeFilter.size()))
          .split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
  return filters;
}

namespace {

std::optional<QString> RunChooser(QFileDialog& dialog) {
  // Only the descriptions are shown, as the filter list names them.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> SystemDialogs::ChooseInputFile(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(NameFilters(kInputFilter));
  dialog.setDefaultSuffix(QString::fromUtf8(kInputDefaultSuffix.data(),
                                            static_cast<qsizetype>(kInputDefaultSuffix.size())));
  return RunChooser(dialog);
}

std::optional<QString> SystemDialogs::ChooseOutputFile(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(NameFilters(kOutputFilter));
  return RunChooser(dialog);
}

int SystemDialogs::ShowNoticeBox(QWidget* owner, NoticeKind kind, const QString& text) {
  static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Information, QMessageBox::Warning,
                                                 QMessageBox::Critical};
  NoticeStyle style = StyleOf(kind);
  QMessageBox::Icon icon = kind >= kInformation && kind <= kError ? kIcons[kind] : kIcons[0];
  QMessageBox box(
      icon, QString::fromUtf8(style.caption.data(), static_cast<qsizetype>(style.caption.size())),
      text, QMessageBox::Ok, owner);
  // Plain text: a path or a network name must never be read as markup.
  box.setTextFormat(Qt::PlainText);
  return box.exec();
}

bool SystemDialogs::AskYesNo(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setTextFormat(Qt::PlainText);
  // The safe answer is the one Enter gives.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace orvane::ui
