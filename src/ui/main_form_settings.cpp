#include "ui/main_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <iterator>

namespace orvane::ui {

namespace {

// Where the settings keep what the window remembers.
constexpr char kGeometryKey[] = "window/geometry";
constexpr char kDelimiterKey[] = "options/delimiter";
constexpr char kTitlesKey[] = "options/titles";
constexpr char kOutputFormatKey[] = "options/outputFormat";
constexpr char kInputFolderKey[] = "folders/input";
constexpr char kOutputFolderKey[] = "folders/output";
constexpr char kRecentKey[] = "recentFiles";

}  // namespace

void TMain_Form::RestoreSettings() {
  auto restoreChoice = [this](QButtonGroup* group, const char* key) {
    // An id no button has (a hand-edited file) leaves the default.
    if (QAbstractButton* b = group->button(settings_.value(key, group->checkedId()).toInt()))
      b->setChecked(true);
    connect(group, &QButtonGroup::idToggled, this, [this, key](int id, bool on) {
      if (on) settings_.setValue(key, id);
    });
  };
  restoreChoice(rgDelimiter, kDelimiterKey);
  // The format by its command-line name; a number is a radio's id, as earlier versions kept it.
  // Anything else (a hand-edited file, a database) leaves the text output.
  const QString stored = settings_.value(kOutputFormatKey).toString();
  OutputFormat format = OutputFormat::kText;
  bool isId = false;
  const int id = stored.toInt(&isId);
  if (isId && id >= 0 && id < static_cast<int>(std::size(kFormatButtons))) {
    format = kFormatButtons[static_cast<size_t>(id)].format;
  } else if (const OutputFormatInfo* info = FindOutputFormat(stored.toStdString());
             info && !info->database) {
    format = info->format;
  }
  connect(rgOutputFormat, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on && id >= 0 && id < static_cast<int>(std::size(kFormatButtons)))
      SetOutputFormat(kFormatButtons[static_cast<size_t>(id)].format);
  });
  SetOutputFormat(format);
  cbFieldTitles1->setChecked(settings_.value(kTitlesKey, true).toBool());
  connect(cbFieldTitles1, &QCheckBox::toggled, this,
          [this](bool on) { settings_.setValue(kTitlesKey, on); });

  if (!restoreGeometry(settings_.value(kGeometryKey).toByteArray())) {
    if (QScreen* screen = this->screen()) {
      QRect area = screen->availableGeometry();
      move(area.center() - rect().center());
    }
  }
}

void TMain_Form::SaveSettings() {
  settings_.setValue(kGeometryKey, saveGeometry());
  settings_.sync();
}

void TMain_Form::RememberOutputFormat(const OutputFormatInfo& info) {
  settings_.setValue(kOutputFormatKey,
                     QString::fromUtf8(info.key.data(), static_cast<qsizetype>(info.key.size())));
}

QString TMain_Form::Folder(Chooser chooser) const {
  return settings_.value(chooser == Chooser::kInput ? kInputFolderKey : kOutputFolderKey)
      .toString();
}

void TMain_Form::RememberFolder(Chooser chooser, const QString& path) {
  settings_.setValue(chooser == Chooser::kInput ? kInputFolderKey : kOutputFolderKey,
                     QFileInfo(path).absolutePath());
}

QStringList TMain_Form::RecentFiles() const {
  QStringList recent = settings_.value(kRecentKey).toStringList();
  return recent.mid(0, kRecentFiles);
}

void TMain_Form::RememberRecent(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList recent = RecentFiles();
  recent.removeAll(absolute);
  recent.prepend(absolute);
  settings_.setValue(kRecentKey, recent.mid(0, kRecentFiles));
  RebuildRecentMenu();
}

void TMain_Form::ForgetRecent(const QString& path) {
  QStringList recent = RecentFiles();
  recent.removeAll(path);
  settings_.setValue(kRecentKey, recent);
  RebuildRecentMenu();
}

void TMain_Form::RebuildRecentMenu() {
  // The entries are made once and relabelled: the one being triggered is still in its signal
  // when its log loads and the list changes.
  if (recentMenu_->actions().isEmpty()) {
    for (int i = 0; i < kRecentFiles; ++i) {
      QAction* action = recentMenu_->addAction(QString());
      connect(action, &QAction::triggered, this,
              [this, action] { OpenRecent(action->data().toString()); });
    }
  }
  const QStringList recent = RecentFiles();
  const QList<QAction*> actions = recentMenu_->actions();
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const bool used = i < recent.size();
    QString shown = used ? QDir::toNativeSeparators(recent[i]) : QString();
    // An ampersand in a path is part of the name, not a mnemonic.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    actions[i]->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
    actions[i]->setData(used ? recent[i] : QString());
    actions[i]->setVisible(used);
  }
  recentMenu_->setEnabled(!recent.isEmpty());
}

void TMain_Form::OpenRecent(const QString& path) {
  // A log that can no longer be loaded (moved, deleted, replaced) is of no use in the list; the
  // notice has said why.
  if (!LoadInput(path)) ForgetRecent(path);
}

}  // namespace orvane::ui
