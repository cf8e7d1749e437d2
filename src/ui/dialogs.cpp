/*
 * Builds the file choosers, message boxes and floor form the windows use, and the filter strings
 * the choosers need. The lists of input and output formats supply the filters, so a new format
 * appears without a change here. Each dialog lives on the stack and blocks in exec(), and a
 * cancelled choice comes back as an empty optional or list.
 */
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "readers/registry.h"

namespace orvane::ui {

// Label and pattern pairs joined by pipes, with all the patterns together first. Two formats A
// (*.a) and B (*.b) give "All survey logs|*.a *.b|A|*.a|B|*.b|All files|*". A description or
// pattern holding a pipe would shift every pair after it.
std::string InputFilter() {
  std::string every;
  std::string each;
  for (const LogFormat* f : Formats()) {
    every.append(every.empty() ? "" : " ").append(f->pattern);
    each.append(f->description).append("|").append(f->pattern).append("|");
  }
  return "All survey logs|" + every + "|" + each + "All files|*";
}

// What follows the first dot of the first format's pattern: "*.log" gives "log". A pattern without
// a dot comes back whole, because npos + 1 wraps to 0. The list of formats must not be empty.
std::string InputDefaultSuffix() {
  std::string_view pattern = Formats().front()->pattern;
  return std::string(pattern.substr(pattern.find('.') + 1));
}

QStringList NameFilters(std::string_view pipeFilter) {
  QStringList parts =
      QString::fromUtf8(pipeFilter.data(), static_cast<qsizetype>(pipeFilter.size()))
          .split(QLatin1Char('|'));
  QStringList filters;
  // Takes the parts two at a time, so a last label without a pattern is dropped: "Logs|*.a *.b|All
  // files|*" becomes "Logs (*.a *.b)" and "All files (*)". Giving arg() both texts at once keeps a
  // "%1" inside a label from being replaced in turn.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
  return filters;
}

std::vector<OutputFilter> OutputFilters() {
  std::vector<OutputFilter> filters;
  for (const OutputFormatInfo& info : OutputFormats()) {
    // Every format written to a file; a database is no file to choose.
    if (info.database) continue;
    // The extension has to bring its own dot, since only "*" goes before it; ChooseOutputFile
    // looks for "(*." to find the suffix again. The format travels with its text, so a filter's
    // index leads back to it.
    filters.push_back(
        {info.format,
         QStringLiteral("%1 (*%2)")
             .arg(QString::fromUtf8(info.label.data(), static_cast<qsizetype>(info.label.size())),
                  QString::fromUtf8(info.extension.data(),
                                    static_cast<qsizetype>(info.extension.size())))});
  }
  return filters;
}

namespace {

// An empty startFolder leaves the dialog's directory alone, which lets ChooseOutputFile set it
// beforehand.
std::optional<QString> RunChooser(QFileDialog& dialog, const QString& startFolder) {
  if (!startFolder.isEmpty()) dialog.setDirectory(startFolder);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> SystemDialogs::ChooseInputFile(QWidget* owner, const QString& startFolder) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(NameFilters(InputFilter()));
  dialog.setDefaultSuffix(QString::fromStdString(InputDefaultSuffix()));
  return RunChooser(dialog, startFolder);
}

QStringList SystemDialogs::ChooseInputFiles(QWidget* owner, const QString& startFolder) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters(NameFilters(InputFilter()));
  if (!startFolder.isEmpty()) dialog.setDirectory(startFolder);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

// The filter returned is an index into `filters`, in the order the caller gave them, or -1 when
// the dialog's filter is not among them.
std::optional<OutputChoice> SystemDialogs::ChooseOutputFile(QWidget* owner,
                                                            const QString& startFolder,
                                                            const QString& startName,
                                                            const QStringList& filters,
                                                            int selected) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  // The extension of the filter chosen goes on a name typed without one, before the chooser
  // asks about replacing a file, so that question is about the file written.
  auto suffixOf = [](const QString& filter) {
    // "GeoPackage (*.gpkg)" gives "gpkg": the three characters "(*." are skipped and the closing
    // bracket is cut off. Searching from the end passes over brackets in the label. A filter such
    // as "All files (*)" gives an empty suffix, so nothing is added to the name.
    const qsizetype dot = filter.lastIndexOf(QStringLiteral("(*."));
    return dot < 0 ? QString() : filter.mid(dot + 3).chopped(1);
  };
  // An index outside the list leaves the dialog on its own initial filter.
  if (selected >= 0 && selected < filters.size()) {
    dialog.selectNameFilter(filters[selected]);
    dialog.setDefaultSuffix(suffixOf(filters[selected]));
  }
  // Keeps the suffix in step when the user switches filter, so a bare name gets the extension of
  // the format shown.
  QObject::connect(
      &dialog, &QFileDialog::filterSelected, &dialog,
      [&dialog, suffixOf](const QString& filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
  // Selected after the filter, which would otherwise clear the name.
  if (!startFolder.isEmpty()) dialog.setDirectory(startFolder);
  if (!startName.isEmpty()) dialog.selectFile(startName);
  std::optional<QString> path = RunChooser(dialog, QString());
  if (!path) return std::nullopt;
  return OutputChoice{.path = *path,
                      .filter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()))};
}

int SystemDialogs::ShowNoticeBox(QWidget* owner, NoticeKind kind, const QString& text) {
  static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Information, QMessageBox::Warning,
                                                 QMessageBox::Critical};
  NoticeStyle style = StyleOf(kind);
  // The table is indexed by the kind's value, so its order must follow the enum's. A kind outside
  // the range gets the information icon instead of reading past the table.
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
  // Escape, or closing the box, also counts as No, so only a press of Yes returns true.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

// `filter` goes to Qt as it is, so it takes Qt's own form, with ";;" between filters, not the pipe
// form NameFilters splits.
std::optional<QString> Dialogs::ChooseFileToOpen(QWidget* owner, const QString& title,
                                                 const QString& startFolder,
                                                 const QString& filter) {
  const QString path = QFileDialog::getOpenFileName(owner, title, startFolder, filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

// The form starts from `proposed`, which is never changed. The lambdas below capture locals by
// reference, which holds because exec() returns before those locals go out of scope.
std::optional<FloorSetup> Dialogs::ChooseFloor(QWidget* owner, const FloorSetup& proposed) {
  QDialog dialog(owner);
  dialog.setWindowTitle(QStringLiteral("Floor"));
  auto* name = new QLineEdit(proposed.name, &dialog);
  auto* plan = new QLineEdit(proposed.plan, &dialog);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), &dialog);
  auto* scale = new QDoubleSpinBox(&dialog);
  // Zero has to stay the minimum, as the special text below is shown only there; "Georeferenced"
  // therefore comes back as scale 0. Range and decimals are set before the value because a spin
  // box clamps and rounds what it is given: under the default maximum of 99.99, a scale of 250
  // would be cut.
  scale->setRange(0, 100000);
  scale->setDecimals(3);
  scale->setSuffix(QStringLiteral(" px/m"));
  // No scale: a plan with a world file beside it, or a GeoTIFF, places itself.
  scale->setSpecialValueText(QStringLiteral("Georeferenced"));
  scale->setValue(proposed.scale);
  auto* corner = new QCheckBox(QStringLiteral("Bottom left corner"), &dialog);
  // The box is the reverse of hasOrigin: ticked means no origin was given. It is turned round
  // again when the result is built.
  corner->setChecked(!proposed.hasOrigin);
  auto pixels = [&](double value) {
    auto* box = new QDoubleSpinBox(&dialog);
    // Negative values are allowed, so the origin may lie outside the plan's picture. As with the
    // scale, the range comes before the value.
    box->setRange(-1e6, 1e6);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" px"));
    box->setValue(value);
    return box;
  };
  auto* originX = pixels(proposed.originX);
  auto* originY = pixels(proposed.originY);
  auto sync = [&] {
    originX->setEnabled(!corner->isChecked());
    originY->setEnabled(!corner->isChecked());
  };
  // The tick was set before the signal is connected, so the first state has to be applied by hand.
  sync();
  QObject::connect(corner, &QCheckBox::toggled, &dialog, sync);
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    // Opens in the folder of the plan now in the field, even one just typed; cancelling leaves the
    // field as it was.
    const QString chosen = QFileDialog::getOpenFileName(
        &dialog, QStringLiteral("Floor Plan"), QFileInfo(plan->text()).absolutePath(),
        QStringLiteral("Plans (*.png *.jpg *.jpeg *.tif *.tiff);;All files (*)"));
    if (!chosen.isEmpty()) plan->setText(chosen);
  });
  auto* planRow = new QHBoxLayout;
  planRow->addWidget(plan, 1);
  planRow->addWidget(browse);
  auto* originRow = new QHBoxLayout;
  originRow->addWidget(corner);
  originRow->addWidget(originX);
  originRow->addWidget(originY);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(QStringLiteral("Name:"), name);
  form->addRow(QStringLiteral("Plan:"), planRow);
  form->addRow(QStringLiteral("Scale:"), scale);
  form->addRow(QStringLiteral("Origin (x = 0, y = 0):"), originRow);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Both origin values are returned even when the corner is ticked, since disabled boxes keep
  // their numbers, so look at hasOrigin before using them.
  return FloorSetup{.name = name->text().trimmed(),
                    .plan = plan->text().trimmed(),
                    .scale = scale->value(),
                    .hasOrigin = !corner->isChecked(),
                    .originX = originX->value(),
                    .originY = originY->value()};
}

}  // namespace orvane::ui
