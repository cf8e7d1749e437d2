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
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <iterator>

#include "core/vocabulary.h"
#include "readers/registry.h"
#include "ui/about.h"
#include "ui/dropped_files.h"
#include "ui/output_naming.h"
#include "ui/preview.h"
#include "ui/survey_view.h"
#include "ui/worker.h"

namespace orvane::ui {

namespace {

// The size the steps are laid out for; the window may grow from it, not shrink.
constexpr QSize kDefaultSize(695, 478);
// The end-of-run text's lines.
constexpr int kStatusLines = 3;

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* BoldLabel(const QString& text, QWidget* parent, qreal scale = 1.0) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
  label->setFont(font);
  return label;
}

// How the last run ended, word-wrapped in the lines it is given. A text that needs more (a path
// of unusual length) is cut short with an ellipsis; the tooltip always has the whole of it.
class StatusLine : public QLabel {
 public:
  explicit StatusLine(int lines, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // No say in the width, so a long path never moves the steps around it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(lines * fontMetrics().lineSpacing() + 2);
  }
  void SetWhole(const QString& text) {
    setToolTip(text);
    Fit();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Fit();
  }

 private:
  bool Fits(const QString& text) const {
    const QRect room = contentsRect();
    const QRect needed =
        fontMetrics().boundingRect(QRect(0, 0, room.width(), INT_MAX / 4),
                                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return needed.width() <= room.width() && needed.height() <= room.height();
  }
  void Fit() {
    const QString whole = toolTip();
    if (Fits(whole)) {
      setText(whole);
      return;
    }
    const QString ellipsis(QChar(0x2026));
    qsizetype fits = 0, tooLong = whole.size();
    while (tooLong - fits > 1) {
      const qsizetype middle = (fits + tooLong) / 2;
      (Fits(whole.left(middle) + ellipsis) ? fits : tooLong) = middle;
    }
    setText(whole.left(fits) + ellipsis);
  }
};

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
  for (Worker* run : runs_) run->Stop();
  for (Worker* run : runs_) run->Wait();
  // The view uses the choosers, which go before the window's children do.
  delete survey_;
  // The children outlive this body: a list or model they tear down must not call into a window
  // that is no longer one.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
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
  // Every button and field label has a key of its own with Alt; none takes a menu's (F, H).
  btnInputBrowse1 = named(new QPushButton(QStringLiteral("&BROWSE"), central), "btnInputBrowse1");
  btnOutputBrowse1 = named(new QPushButton(QStringLiteral("BR&OWSE"), central), "btnOutputBrowse1");
  auto buddy = [central](const QString& text, QWidget* to) {
    auto* label = new QLabel(text, central);
    label->setBuddy(to);
    return label;
  };
  auto* files = new QGridLayout;
  files->setVerticalSpacing(2);
  files->addWidget(lblProductType, 0, 1, 1, 2);
  files->addWidget(buddy(QStringLiteral("&Input:"), edLogFile), 1, 0);
  files->addWidget(edLogFile, 1, 1);
  files->addWidget(btnInputBrowse1, 1, 2);
  files->addWidget(buddy(QStringLiteral("O&utput:"), edOutFile), 2, 0);
  files->addWidget(edOutFile, 2, 1);
  files->addWidget(btnOutputBrowse1, 2, 2);
  files->setColumnStretch(1, 1);

  // 2: formatting options.
  QGroupBox* formatBox = nullptr;
  QGroupBox* delimiterBox = nullptr;
  QStringList formatRadios;
  for (const FormatRadio& radio : kFormatButtons) formatRadios << FromView(radio.text);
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
  clbData->setToolTip(QStringLiteral(
      "Tick the fields to write; drag them, or move them with Ctrl+Up and Ctrl+Down, into the "
      "output's order"));
  lbAvailable->setToolTip(QStringLiteral("Enter or a double click moves the type to Selected"));
  lbSelected->setToolTip(
      QStringLiteral("Delete or a double click moves the type back to Available"));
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
  auto titled = [&buddy](const QString& title, QWidget* list) {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(buddy(title, list));
    column->addWidget(list, 1);
    return column;
  };
  auto* selectionBox = new QGroupBox(QStringLiteral("Field Selection"), central);
  selectionBox_ = selectionBox;
  auto* selection = new QHBoxLayout(selectionBox);
  selection->setContentsMargins(6, 2, 6, 4);
  selection->addLayout(titled(QStringLiteral("&Available"), lbAvailable), 1);
  selection->addLayout(moves);
  selection->addLayout(titled(QStringLiteral("Se&lected"), lbSelected), 1);
  // Says whose fields it shows: either list can put a type's fields here.
  fieldsBox_ = named(new QGroupBox(QStringLiteral("DATA: Fields"), central), "fieldsBox");
  fields_.onOwner = [this](const QString& type) {
    fieldsBox_->setTitle(type.isEmpty() ? QStringLiteral("DATA: Fields")
                                        : QStringLiteral("DATA: Fields of %1").arg(type));
  };
  btnFieldUp = named(new QPushButton(central), "btnFieldUp");
  btnFieldDown = named(new QPushButton(central), "btnFieldDown");
  btnFieldUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  btnFieldDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  btnFieldUp->setToolTip(QStringLiteral("Move the highlighted field up (Ctrl+Up)"));
  btnFieldDown->setToolTip(QStringLiteral("Move the highlighted field down (Ctrl+Down)"));
  auto* fieldMoves = new QVBoxLayout;
  fieldMoves->addStretch();
  for (QPushButton* b : {btnFieldUp, btnFieldDown}) {
    b->setFixedWidth(28);
    fieldMoves->addWidget(b);
  }
  fieldMoves->addStretch();
  auto* fieldsPage = new QWidget(central);
  auto* fieldsRow = new QHBoxLayout(fieldsPage);
  fieldsRow->setContentsMargins(0, 0, 0, 0);
  fieldsRow->addWidget(clbData, 1);
  fieldsRow->addLayout(fieldMoves);
  // For a format that does not read the selection, the pane says so in the fields' place, so
  // nothing around it moves.
  lblSelectionNote = named(new QLabel(central), "lblSelectionNote");
  lblSelectionNote->setTextFormat(Qt::PlainText);
  lblSelectionNote->setWordWrap(true);
  lblSelectionNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblSelectionNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  fieldsPages_ = new QStackedWidget(central);
  fieldsPages_->addWidget(fieldsPage);
  fieldsPages_->addWidget(lblSelectionNote);
  auto* fieldsLayout = new QVBoxLayout(fieldsBox_);
  fieldsLayout->setContentsMargins(6, 2, 6, 4);
  fieldsLayout->addWidget(fieldsPages_);
  auto* dataStep = new QHBoxLayout;
  dataStep->addWidget(selectionBox, 3);
  dataStep->addWidget(fieldsBox_, 2);

  // 4: convert.
  btnConvert1 = named(new QPushButton(QStringLiteral("&CONVERT DATA"), central), "btnConvert1");
  btnStop = named(new QPushButton(QStringLiteral("S&TOP"), central), "btnStop");
  btnPreview = named(new QPushButton(QStringLiteral("&PREVIEW"), central), "btnPreview");
  btnSurvey = named(new QPushButton(QStringLiteral("&SURVEY"), central), "btnSurvey");
  btnStop->setVisible(false);
  // The buttons keep their places whether STOP shows or not.
  QSizePolicy stopPolicy = btnStop->sizePolicy();
  stopPolicy.setRetainSizeWhenHidden(true);
  btnStop->setSizePolicy(stopPolicy);
  // How the last run ended: the step's whole width under its buttons, room for what a run with
  // bytes left over or lines left out says about an output in a deep folder.
  lblRunStatus = named(new StatusLine(kStatusLines, central), "lblRunStatus");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnConvert1);
  buttons->addWidget(btnPreview);
  buttons->addWidget(btnSurvey);
  buttons->addWidget(btnStop);
  buttons->addStretch();
  auto* convert = new QVBoxLayout;
  convert->setSpacing(2);
  convert->addLayout(buttons);
  convert->addWidget(lblRunStatus);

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
                dataStep, central),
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
                      btnFieldUp,
                      btnFieldDown,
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
  connect(btnFieldUp, &QPushButton::clicked, this, [this] { MoveField(-1); });
  connect(btnFieldDown, &QPushButton::clicked, this, [this] { MoveField(+1); });
  // A path typed is loaded by the buttons that need a log.
  connect(edLogFile, &QLineEdit::textChanged, this, &TMain_Form::UpdateRunControls);
  connect(clbData, &QListWidget::itemChanged, this, &TMain_Form::clbDataClickCheck);
  // A drop moves the row in the model. Should a drop ever copy the row and remove the original
  // instead, the removal completes the move; the bookkeeping ignores the list until then.
  connect(clbData->model(), &QAbstractItemModel::rowsMoved, this, [this] { book_.FieldsMoved(); });
  connect(clbData->model(), &QAbstractItemModel::rowsRemoved, this,
          [this] { book_.FieldsMoved(); });
  connect(clbData, &QListWidget::currentRowChanged, this, &TMain_Form::UpdateFieldMoves);
  QAbstractItemModel* fieldRows = clbData->model();
  connect(fieldRows, &QAbstractItemModel::rowsInserted, this, &TMain_Form::UpdateFieldMoves);
  connect(fieldRows, &QAbstractItemModel::rowsRemoved, this, &TMain_Form::UpdateFieldMoves);
  connect(fieldRows, &QAbstractItemModel::rowsMoved, this, &TMain_Form::UpdateFieldMoves);
  connect(fieldRows, &QAbstractItemModel::modelReset, this, &TMain_Form::UpdateFieldMoves);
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
  // One list highlights a type at a time, the one whose fields are on show: a highlight left in
  // the other would say a tick went to its type.
  for (auto [from, other] :
       {std::pair{lbAvailable, lbSelected}, std::pair{lbSelected, lbAvailable}})
    connect(from, &QListWidget::itemSelectionChanged, this, [from, other] {
      if (!from->selectedItems().isEmpty()) other->clearSelection();
    });
  clbData->installEventFilter(this);
  UpdateRunControls();
  UpdateFieldMoves();
  // A file dropped on a path field opens as a log instead of landing there as a link's text.
  for (QLineEdit* edit : {edLogFile, edOutFile}) edit->installEventFilter(this);
}

bool TMain_Form::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool remove = key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace;
    const bool control = key->modifiers() == Qt::ControlModifier;
    // The row the keyboard stands on is the one meant, highlighted or not (the other list may
    // have taken the highlight, or the focus arrived by Tab).
    auto highlightCurrent = [](QListWidget* list) {
      if (QListWidgetItem* item = list->currentItem()) item->setSelected(true);
    };
    if (watched == lbAvailable && enter) {
      highlightCurrent(lbAvailable);
      book_.SelectHighlighted();
      return true;
    }
    if (watched == lbSelected && remove) {
      highlightCurrent(lbSelected);
      book_.DeselectHighlighted();
      return true;
    }
    if (watched == clbData && control && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
      MoveField(key->key() == Qt::Key_Up ? -1 : +1);
      return true;
    }
  }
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
  SetRunStatus(QString());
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
  const auto button = std::find_if(std::begin(kFormatButtons), std::end(kFormatButtons),
                                   [format](const FormatRadio& r) { return r.format == format; });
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
  // The selection stays as it was for when a format reads it again.
  const bool readsSelection = info.from == WrittenFrom::kLines;
  selectionBox_->setEnabled(readsSelection);
  fieldsPages_->setCurrentWidget(readsSelection ? fieldsPages_->widget(0) : lblSelectionNote);
  switch (info.from) {
    case WrittenFrom::kLines:
      lblSelectionNote->clear();
      break;
    case WrittenFrom::kFrames:
      lblSelectionNote->setText(
          QStringLiteral("%1: written from every captured frame of the log; the selection of "
                         "types and fields does not apply.")
              .arg(FromView(info.label)));
      break;
    case WrittenFrom::kSightings:
      lblSelectionNote->setText(
          QStringLiteral("%1: written from every access point heard in the log; the selection "
                         "of types and fields does not apply.")
              .arg(FromView(info.label)));
      break;
  }
  if (format != before) edOutFile->setText(WithFormatExtension(edOutFile->text(), format));
  RememberOutputFormat(info);
}

void TMain_Form::MoveField(int step) {
  const int row = clbData->currentRow();
  const int to = row + step;
  if (row < 0 || to < 0 || to >= clbData->count()) return;
  // The item carries its field and its tick; the bookkeeping reads the new order as after a drag.
  QListWidgetItem* item = clbData->takeItem(row);
  clbData->insertItem(to, item);
  clbData->setCurrentItem(item);
  book_.FieldsMoved();
}

void TMain_Form::UpdateFieldMoves() {
  const int row = clbData->currentRow();
  btnFieldUp->setEnabled(row > 0);
  btnFieldDown->setEnabled(row >= 0 && row + 1 < clbData->count());
}

void TMain_Form::SetRunStatus(const QString& text) {
  static_cast<StatusLine*>(lblRunStatus)->SetWhole(text);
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
