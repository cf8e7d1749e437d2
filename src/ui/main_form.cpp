#include "ui/main_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdarg>
#include <iterator>

#include "core/vocabulary.h"
#include "readers/registry.h"
#include "ui/about.h"
#include "ui/conversion_run.h"
#include "ui/output_naming.h"
#include "ui/preview.h"
#include "ui/survey_view.h"

namespace orvane::ui {

namespace {

// The size the steps are laid out for; the window may grow from it, not shrink.
constexpr QSize kDefaultSize(695, 478);

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The local files a drag carries; links to anything else are none of the window's business.
QStringList LocalFiles(const QMimeData* mime) {
  QStringList files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

QLabel* BoldLabel(const QString& text, QWidget* parent, qreal scale = 1.0) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
  label->setFont(font);
  return label;
}

// One numbered step: a raised panel with the step's number on the left and its heading over
// `content` on the right.
QFrame* StepPanel(const QString& step, const QString& heading, QLayout* content, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* number = BoldLabel(step, panel, 2.0);
  number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  number->setFixedWidth(28);
  number->setStyleSheet(QStringLiteral("color: #004080;"));
  auto* right = new QVBoxLayout;
  right->setSpacing(3);
  right->addWidget(BoldLabel(heading, panel));
  right->addLayout(content, 1);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(4, 3, 6, 4);
  row->addWidget(number);
  row->addLayout(right, 1);
  return panel;
}

// A radio group: a titled box of exclusive choices laid out in two columns, item i with id i.
QButtonGroup* RadioGroup(const QString& title, const QStringList& items, QWidget* parent,
                         QGroupBox** box) {
  *box = new QGroupBox(title, parent);
  auto* group = new QButtonGroup(*box);
  auto* grid = new QGridLayout(*box);
  grid->setContentsMargins(6, 2, 6, 2);
  grid->setVerticalSpacing(0);
  const int rows = static_cast<int>((items.size() + 1) / 2);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], *box);
    group->addButton(button, i);
    grid->addWidget(button, i % rows, i / rows);
  }
  group->button(0)->setChecked(true);
  return group;
}

}  // namespace

TMain_Form::TMain_Form(std::unique_ptr<Dialogs> dialogs, IdentifyFunction identify, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<SystemDialogs>()),
      identify_(identify ? std::move(identify) : IdentifyFunction(IdentifyLog)),
      lbAvailable(new QListWidget),
      lbSelected(new QListWidget),
      clbData(new QListWidget),
      settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QTX"),
                QStringLiteral("Orvane")),
      available_(lbAvailable),
      selected_(lbSelected),
      fields_(clbData),
      book_(available_, selected_, fields_) {
  setObjectName(QStringLiteral("Main_Form"));
  setWindowTitle(QStringLiteral("QTX ORVANE  (Version " ORVANE_VERSION ".WLAN)"));
  setAcceptDrops(true);
  BuildMenus();
  BuildControls();
  setMinimumSize(kDefaultSize);
  resize(kDefaultSize);
  RestoreSettings();
  dlgAbout_ = new TdlgAbout(this);
}

TMain_Form::~TMain_Form() {
  // A run still under way reads the product and emits to this window: end it first.
  for (ConversionRun* run : runs_) run->Stop();
  for (ConversionRun* run : runs_) run->Wait();
  // The view uses the choosers, which go before the window's children do.
  delete survey_;
}

void TMain_Form::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* open = file->addAction(QStringLiteral("&Open..."));
  open->setObjectName(QStringLiteral("Open2"));
  open->setShortcuts(QKeySequence::Open);
  connect(open, &QAction::triggered, this, &TMain_Form::btnInputBrowse1Click);
  recentMenu_ = file->addMenu(QStringLiteral("Open &Recent"));
  recentMenu_->setObjectName(QStringLiteral("OpenRecent"));
  RebuildRecentMenu();
  file->addSeparator();
  QAction* exit = file->addAction(QStringLiteral("E&xit"));
  exit->setObjectName(QStringLiteral("Exit2"));
  exit->setMenuRole(QAction::QuitRole);
  // Some desktops bind no key to quitting; Ctrl+Q is what users of the others expect.
  QList<QKeySequence> quit = QKeySequence::keyBindings(QKeySequence::Quit);
  exit->setShortcuts(quit.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)}
                                    : quit);
  connect(exit, &QAction::triggered, this, &TMain_Form::Exit2Click);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* about = help->addAction(QStringLiteral("&About"));
  about->setObjectName(QStringLiteral("About2"));
  connect(about, &QAction::triggered, this, &TMain_Form::About2Click);
}

void TMain_Form::BuildControls() {
  auto* central = new QWidget(this);
  auto named = [](auto* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
  };

  // 1: input and output files.
  lblProductType = named(BoldLabel(QStringLiteral("(none)"), central), "lblProductType");
  edLogFile = named(new QLineEdit(central), "edLogFile");
  edOutFile = named(new QLineEdit(central), "edOutFile");
  btnInputBrowse1 = named(new QPushButton(QStringLiteral("BROWSE"), central), "btnInputBrowse1");
  btnOutputBrowse1 = named(new QPushButton(QStringLiteral("BROWSE"), central), "btnOutputBrowse1");
  auto* files = new QGridLayout;
  files->setVerticalSpacing(2);
  files->addWidget(lblProductType, 0, 1, 1, 2);
  files->addWidget(new QLabel(QStringLiteral("Input:"), central), 1, 0);
  files->addWidget(edLogFile, 1, 1);
  files->addWidget(btnInputBrowse1, 1, 2);
  files->addWidget(new QLabel(QStringLiteral("Output:"), central), 2, 0);
  files->addWidget(edOutFile, 2, 1);
  files->addWidget(btnOutputBrowse1, 2, 2);
  files->setColumnStretch(1, 1);

  // 2: formatting options.
  QGroupBox* formatBox = nullptr;
  QGroupBox* delimiterBox = nullptr;
  QStringList formatRadios;
  for (OutputFormat format : kFormatButtons)
    formatRadios << FromView(FormatInfo(format).window.radio);
  rgOutputFormat = RadioGroup(QStringLiteral("Output Format"), formatRadios, central, &formatBox);
  QStringList delimiters;
  for (const DelimiterName& d : kDelimiterNames) delimiters << FromView(d.label);
  rgDelimiter = RadioGroup(QStringLiteral("Field Delimiter"), delimiters, central, &delimiterBox);
  formatBox->setObjectName(QStringLiteral("rgOutputFormat"));
  delimiterBox->setObjectName(QStringLiteral("rgDelimiter"));
  delimiterBox_ = delimiterBox;
  // Names a format chosen in the save chooser, which has no radio; empty otherwise. It wraps
  // rather than widen the window.
  lblOutputFormat = named(new QLabel(central), "lblOutputFormat");
  lblOutputFormat->setTextFormat(Qt::PlainText);
  lblOutputFormat->setWordWrap(true);
  // Its room is kept whatever it says (or when it says nothing), so naming a format never moves
  // the groups beside it: wide enough for the longest format's name on two lines, no taller.
  {
    const QFontMetrics metrics = lblOutputFormat->fontMetrics();
    int widest = 0;
    for (const OutputFormatInfo& info : OutputFormats())
      widest = std::max(widest, metrics.horizontalAdvance(FromView(info.label)));
    lblOutputFormat->setFixedWidth(
        std::max(widest / 2, metrics.horizontalAdvance(QStringLiteral("Output Format:"))) +
        metrics.averageCharWidth() * 4);
    lblOutputFormat->setFixedHeight(3 * metrics.lineSpacing());
  }
  cbFieldTitles1 =
      named(new QCheckBox(QStringLiteral("Include Field Titles"), central), "cbFieldTitles1");
  cbFieldTitles1->setChecked(true);
  auto* formatting = new QHBoxLayout;
  formatting->addWidget(formatBox);
  formatting->addWidget(lblOutputFormat);
  formatting->addWidget(delimiterBox);
  formatting->addWidget(cbFieldTitles1);
  formatting->addStretch();

  // 3: data types and fields.
  lbAvailable->setParent(central);
  lbSelected->setParent(central);
  clbData->setParent(central);
  // Dragging a field sets its place in the output.
  clbData->setDragDropMode(QAbstractItemView::InternalMove);
  clbData->setDefaultDropAction(Qt::MoveAction);
  clbData->setToolTip(
      QStringLiteral("Tick the fields to write; drag them into the output's order"));
  named(lbAvailable, "lbAvailable");
  named(lbSelected, "lbSelected");
  named(clbData, "clbData");
  btnSelect1 = named(new QPushButton(QStringLiteral(">"), central), "btnSelect1");
  btnDeselect1 = named(new QPushButton(QStringLiteral("<"), central), "btnDeselect1");
  btnSelectAll1 = named(new QPushButton(QStringLiteral(">>"), central), "btnSelectAll1");
  btnDeselectAll1 = named(new QPushButton(QStringLiteral("<<"), central), "btnDeselectAll1");
  auto* moves = new QVBoxLayout;
  moves->addStretch();
  for (QPushButton* b : {btnSelect1, btnDeselect1, btnSelectAll1, btnDeselectAll1}) {
    b->setFixedWidth(36);
    moves->addWidget(b);
  }
  moves->addStretch();
  auto titled = [central](const QString& title, QWidget* list) {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(new QLabel(title, central));
    column->addWidget(list, 1);
    return column;
  };
  auto* selectionBox = new QGroupBox(QStringLiteral("Field Selection"), central);
  auto* selection = new QHBoxLayout(selectionBox);
  selection->setContentsMargins(6, 2, 6, 4);
  selection->addLayout(titled(QStringLiteral("Available"), lbAvailable), 1);
  selection->addLayout(moves);
  selection->addLayout(titled(QStringLiteral("Selected"), lbSelected), 1);
  auto* fieldsBox = new QGroupBox(QStringLiteral("DATA: Fields"), central);
  auto* fieldsLayout = new QVBoxLayout(fieldsBox);
  fieldsLayout->setContentsMargins(6, 2, 6, 4);
  fieldsLayout->addWidget(clbData);
  auto* dataFields = new QHBoxLayout;
  dataFields->addWidget(selectionBox, 3);
  dataFields->addWidget(fieldsBox, 2);

  // 4: convert.
  btnConvert1 = named(new QPushButton(QStringLiteral("CONVERT DATA"), central), "btnConvert1");
  btnStop = named(new QPushButton(QStringLiteral("STOP"), central), "btnStop");
  btnPreview = named(new QPushButton(QStringLiteral("PREVIEW"), central), "btnPreview");
  btnSurvey = named(new QPushButton(QStringLiteral("SURVEY"), central), "btnSurvey");
  btnSurvey->setToolTip(QStringLiteral("The access points heard and their coverage maps"));
  btnStop->setVisible(false);
  // The status line keeps its place whether STOP shows or not.
  QSizePolicy stopPolicy = btnStop->sizePolicy();
  stopPolicy.setRetainSizeWhenHidden(true);
  btnStop->setSizePolicy(stopPolicy);
  // How the last run ended. Two lines of a fixed height, and no say in the width, so a long path
  // never moves the steps around it; the tooltip has the whole text.
  lblRunStatus = named(new QLabel(central), "lblRunStatus");
  lblRunStatus->setTextFormat(Qt::PlainText);
  lblRunStatus->setWordWrap(true);
  lblRunStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  lblRunStatus->setFixedHeight(2 * lblRunStatus->fontMetrics().lineSpacing() + 2);
  auto* convert = new QHBoxLayout;
  convert->addWidget(btnConvert1);
  convert->addWidget(btnPreview);
  convert->addWidget(btnSurvey);
  convert->addWidget(btnStop);
  convert->addWidget(lblRunStatus, 1);

  ProgressBar = named(new QProgressBar(central), "ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(true);
  ProgressBar->setFormat(QStringLiteral("%p%"));
  ProgressBar->setAlignment(Qt::AlignCenter);
  QPalette green = ProgressBar->palette();
  green.setColor(QPalette::Highlight, QColor(0, 160, 0));
  ProgressBar->setPalette(green);
  // Hidden between runs without giving its room to the steps above.
  QSizePolicy gaugePolicy = ProgressBar->sizePolicy();
  gaugePolicy.setRetainSizeWhenHidden(true);
  ProgressBar->setSizePolicy(gaugePolicy);
  // Shown only while a run is under way, so the window looks the same before and after one.
  ProgressBar->setVisible(false);

  auto* page = new QVBoxLayout(central);
  page->setContentsMargins(6, 4, 6, 6);
  page->setSpacing(4);
  page->addWidget(StepPanel(QStringLiteral("1"), QStringLiteral("Select Input / Output Files"),
                            files, central));
  page->addWidget(StepPanel(QStringLiteral("2"), QStringLiteral("Choose Formatting Options"),
                            formatting, central));
  page->addWidget(
      StepPanel(QStringLiteral("3"),
                QStringLiteral("Select Data And Fields Which Are To Be In The Output File"),
                dataFields, central),
      1);
  page->addWidget(
      StepPanel(QStringLiteral("4"), QStringLiteral("Convert The Input File"), convert, central));
  page->addWidget(ProgressBar);
  setCentralWidget(central);

  // The keyboard walks the steps from top to bottom.
  QWidget* chain[] = {edLogFile,
                      btnInputBrowse1,
                      edOutFile,
                      btnOutputBrowse1,
                      rgOutputFormat->checkedButton(),
                      rgDelimiter->checkedButton(),
                      cbFieldTitles1,
                      lbAvailable,
                      btnSelect1,
                      btnDeselect1,
                      btnSelectAll1,
                      btnDeselectAll1,
                      lbSelected,
                      clbData,
                      btnConvert1,
                      btnPreview,
                      btnSurvey,
                      btnStop};
  for (size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);

  connect(edLogFile, &QLineEdit::returnPressed, this, &TMain_Form::edLogFileReturnPressed);
  connect(btnInputBrowse1, &QPushButton::clicked, this, &TMain_Form::btnInputBrowse1Click);
  connect(btnOutputBrowse1, &QPushButton::clicked, this, &TMain_Form::btnOutputBrowse1Click);
  connect(btnSelect1, &QPushButton::clicked, this, &TMain_Form::btnSelect1Click);
  connect(btnDeselect1, &QPushButton::clicked, this, &TMain_Form::btnDeselect1Click);
  connect(btnSelectAll1, &QPushButton::clicked, this, &TMain_Form::btnSelectAll1Click);
  connect(btnDeselectAll1, &QPushButton::clicked, this, &TMain_Form::btnDeselectAll1Click);
  connect(btnConvert1, &QPushButton::clicked, this, &TMain_Form::btnConvert1Click);
  connect(btnStop, &QPushButton::clicked, this, &TMain_Form::btnStopClick);
  connect(btnPreview, &QPushButton::clicked, this, &TMain_Form::btnPreviewClick);
  connect(btnSurvey, &QPushButton::clicked, this, &TMain_Form::btnSurveyClick);
  connect(clbData, &QListWidget::itemChanged, this, &TMain_Form::clbDataClickCheck);
  // A drop moves the row in the model. Should a drop ever copy the row and remove the original
  // instead, the removal completes the move; the bookkeeping ignores the list until then.
  connect(clbData->model(), &QAbstractItemModel::rowsMoved, this, [this] { book_.FieldsMoved(); });
  connect(clbData->model(), &QAbstractItemModel::rowsRemoved, this,
          [this] { book_.FieldsMoved(); });
  connect(lbAvailable, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { book_.SelectType(lbAvailable->row(item)); });
  connect(lbSelected, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    lbSelected->setCurrentItem(item);
    book_.DeselectHighlighted();
  });
  // Key and mouse releases in either list show the fields of the highlighted row; clicking a row
  // already highlighted shows it again after the other list had the field list. Mouse events
  // reach a list's viewport, not the list.
  for (QListWidget* list : {lbAvailable, lbSelected}) {
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
  }
  // A file dropped on a path field opens as a log instead of landing there as a link's text.
  for (QLineEdit* edit : {edLogFile, edOutFile}) edit->installEventFilter(this);
}

bool TMain_Form::eventFilter(QObject* watched, QEvent* event) {
  // The list moves its highlight on key and button presses, so by the release it stands where
  // the user put it.
  const bool released =
      event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease;
  if (released && (watched == lbSelected || watched == lbSelected->viewport())) {
    book_.ShowTypeFields();
  } else if (released && (watched == lbAvailable || watched == lbAvailable->viewport())) {
    book_.ShowAvailableFields();
  } else if ((watched == edLogFile || watched == edOutFile) && TakeFileDrag(event)) {
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TMain_Form::TakeFileDrag(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (LocalFiles(drag->mimeData()).isEmpty()) return false;
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList files = LocalFiles(drop->mimeData());
      if (files.isEmpty()) return false;
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // Loaded once the drop has returned: a notice box must not hold the program the file came
      // from in the middle of its drag.
      QMetaObject::invokeMethod(
          this, [this, files] { OpenPaths(files); }, Qt::QueuedConnection);
      return true;
    }
    default:
      return false;
  }
}

void TMain_Form::dragEnterEvent(QDragEnterEvent* event) {
  if (!TakeFileDrag(event)) QMainWindow::dragEnterEvent(event);
}

void TMain_Form::dragMoveEvent(QDragMoveEvent* event) {
  if (!TakeFileDrag(event)) QMainWindow::dragMoveEvent(event);
}

void TMain_Form::dropEvent(QDropEvent* event) {
  if (!TakeFileDrag(event)) QMainWindow::dropEvent(event);
}

bool TMain_Form::OpenPaths(const QStringList& paths) {
  if (paths.isEmpty()) return false;
  auto file = std::find_if(paths.begin(), paths.end(),
                           [](const QString& path) { return QFileInfo(path).isFile(); });
  return LoadInput(file != paths.end() ? *file : paths.front());
}

int TMain_Form::ShowNotice(NoticeKind kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatNoticeV(format, args);
  va_end(args);
  return dialogs_->ShowNoticeBox(this, kind, QString::fromLocal8Bit(text));
}

char TMain_Form::CurrentDelimiter() const {
  return DelimiterAt(rgDelimiter->checkedId());
}

void TMain_Form::btnInputBrowse1Click() {
  if (std::optional<QString> chosen = dialogs_->ChooseInputFile(this, Folder(Chooser::kInput))) {
    RememberFolder(Chooser::kInput, *chosen);
    LoadInput(*chosen);
  }
}

void TMain_Form::edLogFileReturnPressed() {
  LoadInput(edLogFile->text());
}

bool TMain_Form::LoadInput(const QString& path) {
  const QString outBefore = edOutFile->text();
  edLogFile->setText(path);
  edOutFile->setText(DefaultOutput(path, format_));
  DataLoad load(QFile::encodeName(path).toStdString(), *this, identify_);
  if (!load.product) {
    // The window keeps showing the log it has, so what it shows is what converts.
    const bool loaded = CurrentProduct() != nullptr;
    edLogFile->setText(loaded ? loadedInput_ : QString());
    edOutFile->setText(loaded ? outBefore : QString());
    return false;
  }
  loadedInput_ = path;
  // What the status line said was about the log before.
  lblRunStatus->clear();
  lblRunStatus->setToolTip(QString());
  RememberRecent(path);
  RememberFolder(Chooser::kInput, path);
  UpdateRunControls();
  return true;
}

void TMain_Form::SetProductLabel(const std::string& label) {
  lblProductType->setText(QString::fromStdString(label));
}

void TMain_Form::ListTypes(const Product&) {
  book_.ListTypes();
}

void TMain_Form::ShowNotFound() {
  ShowNotice(kInformation, "%s", kNotAValidLog);
}

void TMain_Form::ShowUnreadable(const std::string& path, const std::string& reason) {
  ShowNotice(kError, "Cannot open the input file %s: %s.", path.c_str(), reason.c_str());
}

void TMain_Form::btnOutputBrowse1Click() {
  const std::vector<OutputFilter> filters = OutputFilters();
  QStringList names;
  int selected = 0;
  for (const OutputFilter& f : filters) {
    if (f.format == format_) selected = static_cast<int>(names.size());
    names << f.filter;
  }
  // The chooser starts at the output the window proposes: its folder, its name filled in.
  const QString current = edOutFile->text();
  const QFileInfo currentInfo(current);
  const QString folder = current.isEmpty() ? Folder(Chooser::kOutput) : currentInfo.absolutePath();
  const QString name = current.isEmpty() ? QString() : currentInfo.fileName();
  std::optional<OutputChoice> chosen =
      dialogs_->ChooseOutputFile(this, folder, name, names, selected);
  if (!chosen || chosen->path.isEmpty()) return;
  const OutputFormat format =
      chosen->filter >= 0 && chosen->filter < static_cast<int>(filters.size())
          ? filters[static_cast<size_t>(chosen->filter)].format
          : format_;
  SetOutputFormat(format);
  // A name without an extension gets the format's. The chooser asked about replacing the file it
  // returned, not about this one, so this one is asked about at CONVERT DATA if it exists.
  bool extended = false;
  const QString path = WithExtensionIfNone(chosen->path, format, &extended);
  RememberFolder(Chooser::kOutput, path);
  edOutFile->setText(path);
  confirmedOutput_ = extended ? QString() : path;
}

void TMain_Form::SetOutputFormat(OutputFormat format) {
  const OutputFormat before = format_;
  format_ = format;
  const auto button = std::find(std::begin(kFormatButtons), std::end(kFormatButtons), format);
  {
    // The group's own signal would come back here.
    QSignalBlocker quiet(rgOutputFormat);
    if (button != std::end(kFormatButtons)) {
      rgOutputFormat->button(static_cast<int>(button - std::begin(kFormatButtons)))
          ->setChecked(true);
    } else if (QAbstractButton* on = rgOutputFormat->checkedButton()) {
      // An exclusive group keeps one button checked; none is, for a format without a radio.
      rgOutputFormat->setExclusive(false);
      on->setChecked(false);
      rgOutputFormat->setExclusive(true);
    }
  }
  const OutputFormatInfo& info = FormatInfo(format);
  lblOutputFormat->setText(button != std::end(kFormatButtons)
                               ? QString()
                               : QStringLiteral("Output Format: %1").arg(FromView(info.label)));
  delimiterBox_->setEnabled(info.delimiter);
  cbFieldTitles1->setEnabled(info.titles);
  if (format != before) edOutFile->setText(WithFormatExtension(edOutFile->text(), format));
  RememberOutputFormat(info);
}

void TMain_Form::clbDataClickCheck(QListWidgetItem* item) {
  book_.FieldTickChanged(clbData->row(item), item->checkState() == Qt::Checked);
}

void TMain_Form::Exit2Click() {
  close();
}

void TMain_Form::About2Click() {
  dlgAbout_->ShowInFront();
}

void TMain_Form::closeEvent(QCloseEvent* event) {
  if (!runs_.empty()) {
    if (!dialogs_->AskYesNo(this, QStringLiteral("Exit"),
                            QStringLiteral("A conversion is under way. Stop it and quit?"))) {
      event->ignore();
      return;
    }
    AbandonRuns();
  }
  dlgAbout_->close();
  if (preview_) preview_->close();
  if (survey_) survey_->close();
  SaveSettings();
  event->accept();
}

}  // namespace orvane::ui
