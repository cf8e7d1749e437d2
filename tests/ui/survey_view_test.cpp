// The Survey view through the real main window on the offscreen platform: a sample log opened
// with BROWSE, the view opened with SURVEY, its table compared with what `orvane aps` writes for
// the same logs, its order, filter, STOP, exports and maps driven as a user drives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "ui/floor_plan.h"
#include "ui/main_form.h"
#include "ui/map_panel.h"
#include "ui/survey_map.h"
#include "ui/survey_table.h"
#include "ui/survey_view.h"

namespace orvane::ui {
namespace {

using orvane::testing::Capture;
using orvane::testing::ReadFile;
using orvane::testing::ShellQuote;
using orvane::testing::TempDir;

struct Answers {
  std::deque<QString> inputs;
  std::deque<QStringList> inputLists;
  std::deque<std::optional<QString>> outputs;
  std::vector<QString> outputFolders;
  std::vector<QString> outputNames;
  std::vector<QStringList> outputFilters;
  std::vector<int> outputSelected;
  // The save chooser's type the user picks, in turn (left as offered once there are none).
  std::deque<QString> outputPicks;
  std::vector<QString> notices;
  // The floor dialog's answers, and the open chooser's (a markers file), in turn.
  std::deque<std::optional<FloorSetup>> floors;
  std::deque<QString> opens;
};

class ScriptedDialogs : public Dialogs {
 public:
  explicit ScriptedDialogs(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
  std::optional<QString> ChooseInputFile(QWidget*, const QString&) override {
    if (answers_->inputs.empty()) return std::nullopt;
    QString next = answers_->inputs.front();
    answers_->inputs.pop_front();
    return next;
  }
  QStringList ChooseInputFiles(QWidget*, const QString&) override {
    if (answers_->inputLists.empty()) return {};
    QStringList next = answers_->inputLists.front();
    answers_->inputLists.pop_front();
    return next;
  }
  std::optional<OutputChoice> ChooseOutputFile(QWidget*, const QString& folder, const QString& name,
                                               const QStringList& filters, int selected) override {
    answers_->outputFolders.push_back(folder);
    answers_->outputNames.push_back(name);
    answers_->outputFilters.push_back(filters);
    answers_->outputSelected.push_back(selected);
    if (answers_->outputs.empty() || !answers_->outputs.front()) {
      if (!answers_->outputs.empty()) answers_->outputs.pop_front();
      return std::nullopt;
    }
    const QString path = *answers_->outputs.front();
    answers_->outputs.pop_front();
    int filter = selected;
    if (!answers_->outputPicks.empty()) {
      filter = static_cast<int>(filters.indexOf(answers_->outputPicks.front()));
      answers_->outputPicks.pop_front();
    }
    return OutputChoice{.path = path, .filter = filter};
  }
  int ShowNoticeBox(QWidget*, NoticeKind, const QString& text) override {
    answers_->notices.push_back(text);
    return 1;
  }
  bool AskYesNo(QWidget*, const QString&, const QString& text) override {
    ADD_FAILURE() << "unexpected question: " << text.toStdString();
    return false;
  }
  std::optional<QString> ChooseFileToOpen(QWidget*, const QString&, const QString&,
                                          const QString&) override {
    if (answers_->opens.empty()) return std::nullopt;
    QString next = answers_->opens.front();
    answers_->opens.pop_front();
    return next;
  }
  std::optional<FloorSetup> ChooseFloor(QWidget*, const FloorSetup& proposed) override {
    if (answers_->floors.empty()) return std::nullopt;
    std::optional<FloorSetup> next = answers_->floors.front();
    answers_->floors.pop_front();
    if (next && next->name.isEmpty()) next->name = proposed.name;
    return next;
  }

 private:
  std::shared_ptr<Answers> answers_;
};

// The records of RFC 4180 CSV text, each a list of its fields.
std::vector<QStringList> ParseCsv(const std::string& bytes) {
  const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  std::vector<QStringList> records;
  QStringList record;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
        field += c;
        ++i;
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(',')) {
      record << field;
      field.clear();
    } else if (c == QLatin1Char('\r')) {
    } else if (c == QLatin1Char('\n')) {
      record << field;
      field.clear();
      records.push_back(record);
      record.clear();
    } else {
      field += c;
    }
  }
  return records;
}

std::string Synth(const TempDir& dir, const std::string& name, const std::string& format, int size,
                  int seed = 1) {
  const std::string path = dir.Path(name);
  const std::string command = std::string(testing::SynthProgram()) + " " + format + " --seed " +
                              std::to_string(seed) + " --size " + std::to_string(size) + " -o " +
                              ShellQuote(path);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// What `orvane aps` writes for the logs, in a format, to a file read back.
std::string CommandLineTable(const TempDir& dir, const std::vector<std::string>& logs,
                             const std::string& format, const std::string& name) {
  std::string command = std::string(testing::OrvaneProgram()) + " aps -q -f " + format;
  for (const std::string& log : logs) command += " " + ShellQuote(log);
  command += " -o " + ShellQuote(dir.Path(name));
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadFile(dir.Path(name));
}

// The save chooser's type that ends with `pattern`.
QString Filter(const QStringList& filters, const char* pattern) {
  for (const QString& f : filters)
    if (f.endsWith(QLatin1String(pattern))) return f;
  ADD_FAILURE() << "no type " << pattern;
  return QString();
}

// Chooses the entry of `box` that holds `data`, as a user's pick does.
void Choose(QComboBox* box, const QString& data) {
  const int index = box->findData(data);
  ASSERT_GE(index, 0) << data.toStdString();
  box->setCurrentIndex(index);
  emit box->activated(index);
}

QStringList OutputFilterTexts() {
  QStringList texts;
  for (const OutputFilter& f : OutputFilters()) texts << f.filter;
  return texts;
}

class SurveyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(settings.Root().string()));
    Open();
  }
  void Open() {
    form =
        std::make_unique<TMain_Form>(std::make_unique<ScriptedDialogs>(answers), nullptr, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void Restart() {
    ASSERT_TRUE(form->close());
    form.reset();
    *answers = Answers{};
    Open();
  }

  // Loads the log with BROWSE and opens the Survey view of it; waits for its table.
  SurveyView* OpenSurvey(const std::string& log, bool wait = true) {
    answers->inputs.push_back(QString::fromStdString(log));
    QTest::mouseClick(form->findChild<QPushButton*>("btnInputBrowse1"), Qt::LeftButton);
    EXPECT_TRUE(answers->notices.empty());
    QTest::mouseClick(form->findChild<QPushButton*>("btnSurvey"), Qt::LeftButton);
    SurveyView* view = form->Survey();
    EXPECT_NE(view, nullptr);
    if (view && wait) WaitForTable(view);
    return view;
  }
  static void WaitForTable(SurveyView* view) {
    EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Building(); }, 120000));
  }
  static void WaitForMap(SurveyView* view) {
    EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Drawing(); }, 120000));
  }
  template <class T>
  static T* Part(SurveyView* view, const char* name) {
    T* part = view->findChild<T*>(QLatin1String(name));
    EXPECT_NE(part, nullptr) << name;
    return part;
  }
  static QTableView* Table(SurveyView* view) { return Part<QTableView>(view, "SurveyTable"); }
  static QString Status(SurveyView* view) { return Part<QLabel>(view, "lblSurveyStatus")->text(); }
  static void Click(SurveyView* view, const char* button) {
    QTest::mouseClick(Part<QPushButton>(view, button), Qt::LeftButton);
  }
  // The rows as the table shows them, top to bottom.
  static std::vector<QStringList> Shown(SurveyView* view) {
    const QAbstractItemModel* model = Table(view)->model();
    std::vector<QStringList> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
      QStringList row;
      for (int c = 0; c < model->columnCount(); ++c) row << model->index(r, c).data().toString();
      rows.push_back(row);
    }
    return rows;
  }
  static int Column(SurveyView* view, const QString& title) {
    const QAbstractItemModel* model = Table(view)->model();
    for (int c = 0; c < model->columnCount(); ++c)
      if (model->headerData(c, Qt::Horizontal, ApTableModel::kTitleRole).toString() == title)
        return c;
    ADD_FAILURE() << "no column " << title.toStdString();
    return 0;
  }
  static void ClickHeader(SurveyView* view, int column) {
    QHeaderView* header = Table(view)->horizontalHeader();
    Table(view)->scrollTo(Table(view)->model()->index(0, column));
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }
  static void ClickRow(SurveyView* view, int row) {
    QTableView* table = Table(view);
    const QModelIndex index = table->model()->index(row, 0);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
  }
  static void TypeFilter(SurveyView* view, const QString& text) {
    QLineEdit* edit = Part<QLineEdit>(view, "edSurveyFilter");
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Delete);
    else
      QTest::keyClicks(edit, text);
  }
  void ExportTable(SurveyView* view, const std::string& path) {
    answers->outputs.push_back(QString::fromStdString(path));
    Click(view, "btnSurveyExportTable");
  }

  TempDir dir;
  TempDir settings;
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  std::unique_ptr<TMain_Form> form;
};

TEST_F(SurveyTest, ShowsTheTableTheCommandLineWritesForEveryLogFormat) {
  for (const char* format : {"vt3", "vta", "quastrel", "tovrel", "pernix"}) {
    SCOPED_TRACE(format);
    const std::string log = Synth(dir, std::string("walk.") + format, format, 30000);
    SurveyView* view = OpenSurvey(log);
    ASSERT_NE(view, nullptr);
    const std::vector<QStringList> cli =
        ParseCsv(CommandLineTable(dir, {log}, "csv", std::string("cli-") + format + ".csv"));
    ASSERT_GE(cli.size(), 3u);
    // Titles (the header's without their units), then the rows in address order, as the table
    // first shows them.
    QStringList titles;
    for (int c = 0; c < Table(view)->model()->columnCount(); ++c)
      titles << Table(view)
                    ->model()
                    ->headerData(c, Qt::Horizontal, ApTableModel::kTitleRole)
                    .toString();
    EXPECT_EQ(titles, cli[0]);
    const std::vector<QStringList> shown = Shown(view);
    ASSERT_EQ(shown.size(), cli.size() - 1);
    for (size_t r = 0; r < shown.size(); ++r) EXPECT_EQ(shown[r], cli[r + 1]) << "row " << r;
    EXPECT_EQ(Status(view), QStringLiteral("%1 access points heard in 1 log.").arg(shown.size()));
    // The button raises the view of the log it reads already.
    QTest::mouseClick(form->findChild<QPushButton*>("btnSurvey"), Qt::LeftButton);
    EXPECT_EQ(form->Survey(), view);
  }
}

TEST_F(SurveyTest, AddedLogsMakeOneTableAndItsExportIsTheCommandLinesBytes) {
  const std::string first = Synth(dir, "a.vt3", "vt3", 30000, 1);
  const std::string second = Synth(dir, "b.tovrel", "tovrel", 30000, 2);
  SurveyView* view = OpenSurvey(first);
  ASSERT_NE(view, nullptr);
  // The same log again (under another spelling) and a file that is no log are not counted.
  const std::string junk = dir.Write("junk.vt3", std::string(64, 'x'));
  answers->inputLists.push_back({QString::fromStdString(second),
                                 QString::fromStdString(dir.Path("./a.vt3")),
                                 QString::fromStdString(junk)});
  Click(view, "btnSurveyAddLogs");
  WaitForTable(view);
  EXPECT_EQ(view->Logs(),
            QStringList({QString::fromStdString(first), QString::fromStdString(second)}));
  EXPECT_TRUE(Status(view).contains(QStringLiteral("Not a Valid WLAN File.")));
  EXPECT_TRUE(Status(view).contains(QStringLiteral("heard in 2 logs.")));

  const std::string cli = CommandLineTable(dir, {first, second}, "csv", "cli.csv");
  ASSERT_EQ(Shown(view).size(), ParseCsv(cli).size() - 1);
  ExportTable(view, dir.Path("window.csv"));
  EXPECT_TRUE(answers->notices.empty());
  // CSV is offered first, named after the first log.
  ASSERT_EQ(answers->outputNames.size(), 1u);
  EXPECT_EQ(answers->outputNames[0], QStringLiteral("a-aps.csv"));
  EXPECT_TRUE(answers->outputFilters[0][answers->outputSelected[0]].endsWith("(*.csv)"));
  EXPECT_EQ(ReadFile(dir.Path("window.csv")), cli);
  // The formats written from a log's records cannot hold a table, and are not offered.
  const QString offered = answers->outputFilters[0].join(QLatin1Char('|'));
  EXPECT_FALSE(offered.contains(QStringLiteral("*.pcap")) || offered.contains("WiGLE"))
      << offered.toStdString();

  // The format is the one picked in the chooser: the text and GeoJSON, as the command line
  // writes them (a GeoJSON layer is named after its file, so both go by one name).
  answers->outputPicks.push_back(answers->outputFilters[0][0]);
  ExportTable(view, dir.Path("window.out"));
  EXPECT_EQ(ReadFile(dir.Path("window.out")),
            CommandLineTable(dir, {first, second}, "text", "cli.out"));
  answers->outputPicks.push_back(Filter(answers->outputFilters[0], "(*.geojson)"));
  std::filesystem::create_directory(dir.Path("w"));
  ExportTable(view, dir.Path("w/table.geojson"));
  EXPECT_EQ(ReadFile(dir.Path("w/table.geojson")),
            CommandLineTable(dir, {first, second}, "geojson", "table.geojson"));
  EXPECT_TRUE(answers->notices.empty());

  // A log is never an export's target.
  const std::string before = ReadFile(first);
  ExportTable(view, first);
  ASSERT_EQ(answers->notices.size(), 1u);
  EXPECT_TRUE(answers->notices[0].startsWith("Refusing to write"))
      << answers->notices[0].toStdString();
  EXPECT_EQ(ReadFile(first), before);
}

TEST_F(SurveyTest, SortsNumbersAsNumbersFiltersAndRemembersItsChoices) {
  const std::string log = Synth(dir, "walk.vt3", "vt3", 60000, 3);
  SurveyView* view = OpenSurvey(log);
  ASSERT_NE(view, nullptr);
  const std::vector<QStringList> all = Shown(view);
  ASSERT_GE(all.size(), 4u);

  // A numeric column orders by number ("-100" below "-45", "9" below "10"), either way.
  for (const QString& title : {QStringLiteral("Max RSSI"), QStringLiteral("Sightings")}) {
    const int column = Column(view, title);
    ClickHeader(view, column);
    std::vector<QStringList> rows = Shown(view);
    ASSERT_EQ(rows.size(), all.size());
    const Qt::SortOrder first = Table(view)->horizontalHeader()->sortIndicatorOrder();
    for (int pass = 0; pass < 2; ++pass) {
      const bool up = (pass == 0) == (first == Qt::AscendingOrder);
      for (size_t r = 1; r < rows.size(); ++r) {
        if (rows[r - 1][column].isEmpty() || rows[r][column].isEmpty()) continue;
        const double a = rows[r - 1][column].toDouble(), b = rows[r][column].toDouble();
        EXPECT_TRUE(up ? a <= b : a >= b) << title.toStdString() << " row " << r;
      }
      ClickHeader(view, column);
      rows = Shown(view);
    }
  }
  const int sortColumn = Table(view)->horizontalHeader()->sortIndicatorSection();
  const Qt::SortOrder sortOrder = Table(view)->horizontalHeader()->sortIndicatorOrder();

  // By a network name, in either case; by an address with or without its separators.
  const int ssid = Column(view, "SSID");
  QString name;
  for (const QStringList& row : all)
    if (!row[ssid].isEmpty()) name = row[ssid].split(QStringLiteral("; ")).front();
  ASSERT_FALSE(name.isEmpty());
  TypeFilter(view, name.toLower());
  std::vector<QStringList> rows = Shown(view);
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), all.size());
  for (const QStringList& row : rows) EXPECT_TRUE(row[ssid].contains(name)) << row[0].toStdString();
  const QString address = all[2][0];
  for (const QString& typed : {address, QString(address).remove(':').mid(2, 6)}) {
    TypeFilter(view, typed);
    rows = Shown(view);
    ASSERT_EQ(rows.size(), 1u) << typed.toStdString();
    EXPECT_EQ(rows[0][0], address);
  }
  // The export writes what the table shows.
  ExportTable(view, dir.Path("one.csv"));
  const std::vector<QStringList> exported = ParseCsv(ReadFile(dir.Path("one.csv")));
  ASSERT_EQ(exported.size(), 2u);
  EXPECT_EQ(exported[1], rows[0]);
  TypeFilter(view, QStringLiteral("no such network"));
  EXPECT_TRUE(Shown(view).empty());
  TypeFilter(view, address);

  // Next session: the filter, the order, the export's format and folder are back.
  answers->outputPicks.push_back(Filter(OutputFilterTexts(), "(*.geojson)"));
  QDir().mkpath(QString::fromStdString(dir.Path("out")));
  ExportTable(view, dir.Path("out/one.geojson"));
  ASSERT_TRUE(std::filesystem::exists(dir.Path("out/one.geojson")));
  Restart();
  view = OpenSurvey(log);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Part<QLineEdit>(view, "edSurveyFilter")->text(), address);
  EXPECT_EQ(Shown(view).size(), 1u);
  EXPECT_EQ(Table(view)->horizontalHeader()->sortIndicatorSection(), sortColumn);
  EXPECT_EQ(Table(view)->horizontalHeader()->sortIndicatorOrder(), sortOrder);
  answers->outputs.push_back(std::nullopt);
  Click(view, "btnSurveyExportTable");
  ASSERT_EQ(answers->outputFolders.size(), 1u);
  EXPECT_EQ(answers->outputFolders[0], QString::fromStdString(dir.Path("out")));
  EXPECT_TRUE(answers->outputFilters[0][answers->outputSelected[0]].endsWith("(*.geojson)"));
  EXPECT_EQ(answers->outputNames[0], QStringLiteral("walk-aps.geojson"));
}

TEST_F(SurveyTest, ShowsTheMapOfTheRowOrNetworkChosenAndSavesIt) {
  const std::string log = Synth(dir, "walk.vt3", "vt3", 60000, 3);
  SurveyView* view = OpenSurvey(log);
  ASSERT_NE(view, nullptr);
  // What `orvane coverage` makes of the same log for a choice: its quick-look's size.
  auto cli = [&](const std::string& name, const std::string& choice) {
    const std::string command = std::string(testing::OrvaneProgram()) + " coverage -q " +
                                ShellQuote(log) + " -o " + ShellQuote(dir.Path(name + ".tif")) +
                                choice;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return QImage(QString::fromStdString(dir.Path(name + ".png")));
  };
  // None chosen: the best server, drawn with the table.
  EXPECT_EQ(view->MapChoice().kind, survey::CoverageChoice::Kind::kBestServer);
  ASSERT_FALSE(view->MapImage().isNull());
  EXPECT_EQ(view->MapImage().size(), cli("best", "").size());

  const int row = 2;
  const QString address = Shown(view)[row][0];
  ClickRow(view, row);
  WaitForMap(view);
  EXPECT_EQ(view->MapChoice().kind, survey::CoverageChoice::Kind::kAccessPoint);
  EXPECT_EQ(Part<QLabel>(view, "lblSurveyMapTitle")->text(),
            QStringLiteral("Coverage of access point %1").arg(address));
  const QImage ap = view->MapImage();
  ASSERT_FALSE(ap.isNull());
  EXPECT_EQ(ap.size(), cli("ap", " --ap " + address.toStdString()).size());

  // The map as the command line writes it: the GeoTIFF's bytes, the PNG's picture.
  answers->outputs.push_back(QString::fromStdString(dir.Path("window.tif")));
  Click(view, "btnSurveyExportTiff");
  answers->outputs.push_back(QString::fromStdString(dir.Path("window.png")));
  Click(view, "btnSurveyExportPng");
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_EQ(ReadFile(dir.Path("window.tif")), ReadFile(dir.Path("ap.tif")));
  EXPECT_EQ(QImage(QString::fromStdString(dir.Path("window.png"))).convertToFormat(ap.format()),
            ap);

  // A network by its name; the row chosen gives way.
  QComboBox* networks = Part<QComboBox>(view, "cbSurveyNetwork");
  ASSERT_GT(networks->count(), 1);
  const QString ssid = networks->itemText(1);
  networks->setFocus();
  networks->setCurrentIndex(1);
  emit networks->activated(1);
  WaitForMap(view);
  EXPECT_EQ(view->MapChoice().kind, survey::CoverageChoice::Kind::kNetwork);
  EXPECT_TRUE(Table(view)->selectionModel()->selectedRows().isEmpty());
  EXPECT_EQ(view->MapImage().size(),
            cli("net", " --ssid " + ShellQuote(ssid.toStdString())).size());
  // Back to none: the best server's map again, kept from before.
  networks->setCurrentIndex(0);
  emit networks->activated(0);
  EXPECT_FALSE(view->Drawing());
  EXPECT_EQ(view->MapChoice().kind, survey::CoverageChoice::Kind::kBestServer);
}

TEST_F(SurveyTest, StopDuringALongBuildLeavesAUsableViewAndClosingEndsTheWork) {
  // Several copies of a larger log: reading them all takes long enough to stop part way.
  const std::string big = Synth(dir, "big1.vt3", "vt3", 20'000'000, 5);
  QStringList copies;
  for (int i = 2; i <= 8; ++i) {
    const std::string copy = dir.Path("big" + std::to_string(i) + ".vt3");
    std::filesystem::copy_file(big, copy);
    copies << QString::fromStdString(copy);
  }
  SurveyView* view = OpenSurvey(big, false);
  ASSERT_NE(view, nullptr);
  answers->inputLists.push_back(copies);
  Click(view, "btnSurveyAddLogs");
  ASSERT_TRUE(view->Building());
  QProgressBar* gauge = Part<QProgressBar>(view, "SurveyProgress");
  ASSERT_TRUE(QTest::qWaitFor([&] { return gauge->value() > 0 || !view->Building(); }, 60000));
  ASSERT_TRUE(view->Building()) << "the build ended before it could be stopped";
  Click(view, "btnSurveyStop");
  WaitForTable(view);
  EXPECT_TRUE(Status(view).startsWith(QStringLiteral("Stopped"))) << Status(view).toStdString();
  EXPECT_LT(gauge->value(), 100);
  EXPECT_FALSE(Part<QPushButton>(view, "btnSurveyStop")->isEnabled());
  EXPECT_TRUE(Part<QPushButton>(view, "btnSurveyReadAgain")->isEnabled());
  EXPECT_EQ(view->Logs().size(), 8);
  // What was read is there to look at, filter and export.
  const size_t rows = Shown(view).size();
  TypeFilter(view, QStringLiteral("no such network"));
  EXPECT_TRUE(Shown(view).empty());
  TypeFilter(view, QString());
  EXPECT_EQ(Shown(view).size(), rows);
  ExportTable(view, dir.Path("partial.csv"));
  EXPECT_EQ(ParseCsv(ReadFile(dir.Path("partial.csv"))).size(), rows + 1);

  // Closing the view while it reads stops its thread and deletes it; so does closing the window.
  Click(view, "btnSurveyReadAgain");
  ASSERT_TRUE(view->Building());
  QPointer<SurveyView> gone = view;
  view->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 60000));
  view = OpenSurvey(big, false);
  ASSERT_TRUE(view && view->Building());
  gone = view;
  ASSERT_TRUE(form->close());
  form.reset();
  EXPECT_TRUE(gone.isNull());
}

}  // namespace
}  // namespace orvane::ui

namespace orvane::ui {
namespace {

// Drops local files on the view as a file manager does.
void DropFiles(SurveyView* view, const QStringList& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  const QPoint at = view->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drop);
}

// The logs are read once: with them moved away after the reading, every map chosen is still
// made, and each is the command line's map of the same logs, GeoTIFF and PNG byte for byte,
// also at another cell and radius.
TEST_F(SurveyTest, EveryMapComesFromTheOneReadingAndIsTheCommandLinesMap) {
  const std::string first = Synth(dir, "site.vt3", "vt3", 60000, 3);
  const std::string second = Synth(dir, "more.tovrel", "tovrel", 40000, 9);
  SurveyView* view = OpenSurvey(first);
  ASSERT_NE(view, nullptr);
  // Dropped on the view, a log is added; four copies more name the first few in the title.
  DropFiles(view, {QString::fromStdString(second)});
  WaitForTable(view);
  ASSERT_EQ(view->Logs().size(), 2);
  EXPECT_EQ(view->windowTitle(), QStringLiteral("Survey - site.vt3, more.tovrel"));
  const std::vector<QStringList> rows = Shown(view);
  ASSERT_GE(rows.size(), 4u);
  // The best server's map names who serves each cell, for the reading under the cursor.
  const auto* panel = static_cast<const MapPanel*>(Part<QWidget>(view, "SurveyMap"));
  ASSERT_NE(panel->Map(), nullptr);
  EXPECT_FALSE(panel->Map()->grid.servers.empty());
  EXPECT_EQ(Part<QLabel>(view, "lblSurveyCount")->text(),
            QStringLiteral("%1 access points shown").arg(rows.size()));
  TypeFilter(view, rows[1][0]);
  EXPECT_EQ(Part<QLabel>(view, "lblSurveyCount")->text(),
            QStringLiteral("1 of %1 access points shown").arg(rows.size()));
  TypeFilter(view, QString());

  // The command line's maps, made while the logs are there.
  const std::string logs = " " + ShellQuote(first) + " " + ShellQuote(second);
  auto cli = [&](const std::string& name, const std::string& choice) {
    const std::string command = std::string(testing::OrvaneProgram()) + " coverage -q" + logs +
                                " -o " + ShellQuote(dir.Path("cli-" + name + ".tif")) + choice;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  };
  const int ssidColumn = Column(view, "SSID");
  QString ssid;
  for (const QStringList& row : rows)
    if (!row[ssidColumn].isEmpty()) ssid = row[ssidColumn].split(QStringLiteral("; ")).front();
  ASSERT_FALSE(ssid.isEmpty());
  const std::vector<size_t> chosen = {0, 2, rows.size() - 1};
  for (size_t r : chosen) cli("ap" + std::to_string(r), " --ap " + rows[r][0].toStdString());
  cli("net", " --ssid " + ShellQuote(ssid.toStdString()));
  cli("fine", " --ap " + rows[2][0].toStdString() + " --cell 2 --radius 15");
  std::filesystem::create_directory(dir.Path("away"));
  std::filesystem::rename(first, dir.Path("away/site.vt3"));
  std::filesystem::rename(second, dir.Path("away/more.tovrel"));

  // Saved under the names the window offers, in the folder of the logs.
  auto saved = [&](const std::string& name, const QString& offeredStem) {
    SCOPED_TRACE(name);
    answers->outputNames.clear();
    answers->outputs.push_back(QString::fromStdString(dir.Path("win-" + name + ".tif")));
    Click(view, "btnSurveyExportTiff");
    answers->outputs.push_back(QString::fromStdString(dir.Path("win-" + name + ".png")));
    Click(view, "btnSurveyExportPng");
    EXPECT_TRUE(answers->notices.empty());
    ASSERT_EQ(answers->outputNames.size(), 2u);
    EXPECT_EQ(answers->outputNames[0], offeredStem + QStringLiteral(".tif"));
    EXPECT_EQ(answers->outputNames[1], offeredStem + QStringLiteral(".png"));
    EXPECT_TRUE(ReadFile(dir.Path("win-" + name + ".tif")) ==
                ReadFile(dir.Path("cli-" + name + ".tif")));
    EXPECT_TRUE(ReadFile(dir.Path("win-" + name + ".png")) ==
                ReadFile(dir.Path("cli-" + name + ".png")));
  };
  for (size_t r : chosen) {
    ClickRow(view, static_cast<int>(r));
    WaitForMap(view);
    ASSERT_FALSE(view->MapImage().isNull()) << r;
    saved("ap" + std::to_string(r),
          QStringLiteral("site-") + QString(rows[r][0]).replace(':', '-'));
  }
  QComboBox* networks = Part<QComboBox>(view, "cbSurveyNetwork");
  const int index = networks->findText(ssid);
  ASSERT_GT(index, 0);
  networks->setCurrentIndex(index);
  emit networks->activated(index);
  WaitForMap(view);
  saved("net", QStringLiteral("site-") + ssid);

  // Another cell and radius: the map is gridded again from what was read.
  ClickRow(view, 2);
  WaitForMap(view);
  Part<QDoubleSpinBox>(view, "spSurveyCell")->setValue(2);
  WaitForMap(view);
  Part<QDoubleSpinBox>(view, "spSurveyRadius")->setValue(15);
  WaitForMap(view);
  saved("fine", QStringLiteral("site-") + QString(rows[2][0]).replace(':', '-'));
  EXPECT_FALSE(std::filesystem::exists(first));
}

TEST_F(SurveyTest, TheTitleNamesTheFirstLogsAndHowManyMore) {
  const std::string log = Synth(dir, "a.vt3", "vt3", 20000, 1);
  SurveyView* view = OpenSurvey(log);
  ASSERT_NE(view, nullptr);
  QStringList copies;
  for (const char* name : {"b.vt3", "c.vt3", "d.vt3", "e.vt3"}) {
    std::filesystem::copy_file(log, dir.Path(name));
    copies << QString::fromStdString(dir.Path(name));
  }
  DropFiles(view, copies);
  WaitForTable(view);
  EXPECT_EQ(view->windowTitle(), QStringLiteral("Survey - a.vt3, b.vt3, c.vt3 and 2 more"));
}

}  // namespace
}  // namespace orvane::ui

namespace orvane::ui {
namespace {

// Logs of two cities: the view says so, maps one site at a time as the command line does, and
// maps the other when it is chosen.
TEST_F(SurveyTest, LogsOfSitesFarApartAreMappedOneSiteAtATime) {
  const std::string first = Synth(dir, "york.vt3", "vt3", 40000, 6);
  const std::string second = Synth(dir, "sydney.vt3", "vt3", 60000, 7);
  SurveyView* view = OpenSurvey(first);
  ASSERT_NE(view, nullptr);
  DropFiles(view, {QString::fromStdString(second)});
  WaitForTable(view);
  ASSERT_EQ(view->Sites().size(), 2u);
  EXPECT_TRUE(Status(view).contains(QStringLiteral("2 sites more than 5 km apart")))
      << Status(view).toStdString();
  QComboBox* sites = Part<QComboBox>(view, "cbSurveySite");
  EXPECT_FALSE(sites->isHidden());
  ASSERT_EQ(sites->count(), 2);
  auto cli = [&](const std::string& name, const std::string& args) {
    const std::string command = std::string(testing::OrvaneProgram()) + " coverage -q " +
                                ShellQuote(first) + " " + ShellQuote(second) + " -o " +
                                ShellQuote(dir.Path(name)) + args + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(dir.Path(name));
  };
  auto shown = [&](const std::string& name) {
    answers->outputs.push_back(QString::fromStdString(dir.Path(name)));
    Click(view, "btnSurveyExportTiff");
    return ReadFile(dir.Path(name));
  };
  const size_t mapped = view->MapSite();
  EXPECT_TRUE(shown("win-best.tif") == cli("cli-best.tif", ""));
  const int other = mapped == 0 ? 1 : 0;
  sites->setCurrentIndex(other);
  emit sites->activated(other);
  WaitForMap(view);
  EXPECT_EQ(view->MapSite(), static_cast<size_t>(other));
  EXPECT_TRUE(shown("win-other.tif") ==
              cli("cli-other.tif", " --site " + std::to_string(other + 1)));
  EXPECT_FALSE(shown("win-other.tif") == ReadFile(dir.Path("cli-best.tif")));
  EXPECT_TRUE(answers->notices.empty());
}

}  // namespace
}  // namespace orvane::ui

namespace orvane::ui {
namespace {

// A network's name goes into the map's file name: what a file system refuses or a shell
// misreads is replaced, and a name of nothing usable still names a file.
TEST(MapFileSubject, NamesAFileAnyFileSystemTakes) {
  struct Case {
    const char* ssid;
    const char* name;
  };
  const Case cases[] = {
      {"lobby", "lobby"},        {"Café Wi-Fi", "Café Wi-Fi"},
      {"a/b\\c:d", "a_b_c_d"},   {"*?\"<>|", "______"},
      {"..", "network"},         {".hidden", "hidden"},
      {"tab\there", "tab_here"}, {"  ", "network"},
  };
  for (const Case& c : cases) {
    survey::CoverageChoice choice;
    choice.kind = survey::CoverageChoice::Kind::kNetwork;
    choice.ssid = c.ssid;
    EXPECT_EQ(MapFileSubject(choice), QString::fromUtf8(c.name)) << c.ssid;
  }
  survey::CoverageChoice ap;
  ap.kind = survey::CoverageChoice::Kind::kAccessPoint;
  ap.bssid = *MacAddress::Parse("00:0a:95:9d:68:16");
  EXPECT_EQ(MapFileSubject(ap), QStringLiteral("00-0A-95-9D-68-16"));
  EXPECT_EQ(MapFileSubject({}), QStringLiteral("coverage"));
}

}  // namespace
}  // namespace orvane::ui

namespace orvane::ui {
namespace {

// Against the logs of an earlier survey the table gains the Change column, and its export is
// what `orvane aps --baseline` writes.
TEST_F(SurveyTest, ABaselineAddsTheChangeColumnOfTheCommandLine) {
  const std::string now = Synth(dir, "now.vt3", "vt3", 60000, 3);
  const std::string then = Synth(dir, "then.vt3", "vt3", 40000, 9);
  SurveyView* view = OpenSurvey(now);
  ASSERT_NE(view, nullptr);
  const size_t without = Shown(view).size();
  answers->inputLists.push_back({QString::fromStdString(then)});
  Click(view, "btnSurveyBaseline");
  WaitForTable(view);
  EXPECT_EQ(view->BaselineLogs(), QStringList{QString::fromStdString(then)});
  EXPECT_EQ(view->Logs(), QStringList{QString::fromStdString(now)});
  const QAbstractItemModel* model = Table(view)->model();
  EXPECT_EQ(model->headerData(model->columnCount() - 1, Qt::Horizontal).toString(),
            QStringLiteral("Change"));
  EXPECT_GE(Shown(view).size(), without);
  EXPECT_TRUE(Status(view).contains(QStringLiteral("Compared with the baseline's 1 log")))
      << Status(view).toStdString();

  std::string command = std::string(testing::OrvaneProgram()) + " aps -q -f csv " +
                        ShellQuote(now) + " --baseline " + ShellQuote(then) + " -o " +
                        ShellQuote(dir.Path("cli.csv"));
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ExportTable(view, dir.Path("window.csv"));
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_EQ(ReadFile(dir.Path("window.csv")), ReadFile(dir.Path("cli.csv")));
  const std::vector<QStringList> rows = ParseCsv(ReadFile(dir.Path("window.csv")));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_FALSE(rows[1].back().isEmpty());
}

// An indoor walk as `orvane-synth` writes it: the log, its markers file (a row per press, in
// order) and its plan (20 pixels a metre, the origin at the bottom left corner).
struct IndoorWalk {
  std::string log, markers, plan;
};

IndoorWalk Indoor(const TempDir& dir, const std::string& stem, int seed) {
  IndoorWalk w{.log = dir.Path(stem + ".tovrel"),
               .markers = dir.Path(stem + "-markers.csv"),
               .plan = dir.Path(stem + "-plan.png")};
  const std::string command = std::string(testing::SynthProgram()) +
                              " tovrel --walk indoor --size 60000 --seed " + std::to_string(seed) +
                              " -o " + ShellQuote(w.log) + " --markers-out " +
                              ShellQuote(w.markers) + " --plan-out " + ShellQuote(w.plan);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return w;
}

FloorSetup FloorOf(const IndoorWalk& w, const QString& name = QString()) {
  return FloorSetup{.name = name,
                    .plan = QString::fromStdString(w.plan),
                    .scale = 20,
                    .hasOrigin = false,
                    .originX = 0,
                    .originY = 0};
}

const MapPanel* Panel(SurveyView* view) {
  return static_cast<const MapPanel*>(view->findChild<QWidget*>(QStringLiteral("SurveyMap")));
}

class SurveyFloorTest : public SurveyTest {
 protected:
  // Adds a floor through its dialog and waits for its logs to be read.
  void AddFloor(SurveyView* view, const FloorSetup& setup) {
    answers->floors.push_back(setup);
    Click(view, "btnSurveyAddFloor");
    WaitForTable(view);
  }
  void LoadMarkers(SurveyView* view, const std::string& path) {
    answers->opens.push_back(QString::fromStdString(path));
    Click(view, "btnSurveyLoadMarkers");
    WaitForTable(view);
  }
  std::string Cli(const std::string& arguments) {
    const std::string command = std::string(testing::OrvaneProgram()) + " " + arguments;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return command;
  }
};

// A floor's log placed by its markers file: the table and the maps over the plan are the bytes
// the command line writes from the same files, and another floor's maps come and go without a
// log read again.
TEST_F(SurveyFloorTest, AFloorsTableAndMapsAreTheCommandLinesFromItsMarkersAndPlan) {
  const IndoorWalk walk = Indoor(dir, "office", 1);
  SurveyView* view = OpenSurvey(walk.log);
  ASSERT_NE(view, nullptr);
  // No fix indoors: the log alone places nothing.
  EXPECT_EQ(Panel(view)->Map(), nullptr);
  EXPECT_FALSE(Part<QWidget>(view, "btnSurveyLoadMarkers")->isVisibleTo(view));

  AddFloor(view, FloorOf(walk, QStringLiteral("Ground floor")));
  ASSERT_EQ(view->Floors(), 1u);
  EXPECT_EQ(view->CurrentFloor(), 0);
  EXPECT_EQ(view->Logs(), QStringList{QString::fromStdString(walk.log)});
  // The plan shows before any marker is placed, and the presses the log records are offered.
  EXPECT_TRUE(Panel(view)->Frame().metresPerPixel > 0);
  const std::vector<QStringList> rows = ParseCsv(ReadFile(walk.markers));
  ASSERT_GE(rows.size(), 4u);
  QStringList pressed;
  for (size_t r = 1; r < rows.size(); ++r)
    if (!pressed.contains(rows[r][0])) pressed << rows[r][0];
  EXPECT_EQ(view->RecordedMarkers(), pressed);

  LoadMarkers(view, walk.markers);
  EXPECT_TRUE(answers->notices.empty()) << answers->notices.front().toStdString();
  EXPECT_EQ(view->FloorMarkers().rows.size(), rows.size() - 1);
  EXPECT_EQ(Panel(view)->Markers().size(), rows.size() - 1);
  EXPECT_EQ(Table(view)->model()->headerData(Column(view, "X (m)"), Qt::Horizontal).toString(),
            QStringLiteral("X (m)"));
  // Saved again, the markers are the file's bytes.
  answers->outputs.push_back(QString::fromStdString(dir.Path("saved-markers.csv")));
  Click(view, "btnSurveySaveMarkers");
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_EQ(ReadFile(dir.Path("saved-markers.csv")), ReadFile(walk.markers));

  const std::string markers = " --markers " + ShellQuote(walk.markers);
  const std::string plan = " --plan " + ShellQuote(walk.plan) + " --plan-scale 20";
  Cli("aps -q -f csv" + markers + " " + ShellQuote(walk.log) + " -o " +
      ShellQuote(dir.Path("cli.csv")));
  ExportTable(view, dir.Path("window.csv"));
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_EQ(ReadFile(dir.Path("window.csv")), ReadFile(dir.Path("cli.csv")));
  // A table in plan metres is not offered in formats of places on the earth only.
  EXPECT_FALSE(
      answers->outputFilters.back().join(QLatin1Char(' ')).contains(QStringLiteral("KML")));

  auto same = [&](const std::string& name, const std::string& choice) {
    SCOPED_TRACE(name);
    Cli("coverage -q" + markers + plan + choice + " " + ShellQuote(walk.log) + " -o " +
        ShellQuote(dir.Path("cli-" + name + ".tif")));
    answers->outputs.push_back(QString::fromStdString(dir.Path("win-" + name + ".tif")));
    Click(view, "btnSurveyExportTiff");
    answers->outputs.push_back(QString::fromStdString(dir.Path("win-" + name + ".png")));
    Click(view, "btnSurveyExportPng");
    EXPECT_TRUE(answers->notices.empty());
    EXPECT_TRUE(ReadFile(dir.Path("win-" + name + ".tif")) ==
                ReadFile(dir.Path("cli-" + name + ".tif")));
    EXPECT_TRUE(ReadFile(dir.Path("win-" + name + ".png")) ==
                ReadFile(dir.Path("cli-" + name + ".png")));
  };
  ASSERT_NE(Panel(view)->Map(), nullptr);
  ASSERT_NE(Panel(view)->Map()->plan, nullptr);
  EXPECT_EQ(Panel(view)->Map()->grid.epsg, 0);
  same("best", "");
  ClickRow(view, 0);
  WaitForMap(view);
  const QString address = Shown(view)[0][0];
  ASSERT_NE(Panel(view)->Map(), nullptr);
  same("ap", " --ap " + address.toStdString());
  // A metric of the floor is the command line's in plan metres too.
  Choose(Part<QComboBox>(view, "cbSurveyMetric"), "count");
  WaitForMap(view);
  same("count", " --ap " + address.toStdString() + " --metric count");
  Choose(Part<QComboBox>(view, "cbSurveyMetric"), "best");
  WaitForMap(view);
  // So is its report, which names the markers file and the plan it was made with.
  std::filesystem::create_directory(dir.Path("cli"));
  std::filesystem::create_directory(dir.Path("win"));
  Cli("report -q" + markers + plan + " " + ShellQuote(walk.log) + " -o " +
      ShellQuote(dir.Path("cli/office-report.html")));
  answers->outputs.push_back(QString::fromStdString(dir.Path("win/office-report.html")));
  Click(view, "btnSurveyReport");
  EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Reporting(); }, 120000));
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_TRUE(ReadFile(dir.Path("win/office-report.html")) ==
              ReadFile(dir.Path("cli/office-report.html")));
  const QImage first = view->MapImage();
  const std::vector<QStringList> firstRows = Shown(view);

  // A second floor, with its own log: its table, then back to the first with nothing read.
  const IndoorWalk upstairs = Indoor(dir, "upstairs", 5);
  AddFloor(view, FloorOf(upstairs));
  EXPECT_EQ(view->CurrentFloor(), 1);
  EXPECT_TRUE(view->Logs().isEmpty());
  EXPECT_EQ(Panel(view)->Map(), nullptr);
  view->AddLogs({QString::fromStdString(upstairs.log)});
  WaitForTable(view);
  LoadMarkers(view, upstairs.markers);
  ASSERT_NE(Panel(view)->Map(), nullptr);
  EXPECT_NE(Shown(view), firstRows);
  const QImage second = view->MapImage();

  QComboBox* floors = Part<QComboBox>(view, "cbSurveyFloor");
  ASSERT_EQ(floors->count(), 2);
  EXPECT_EQ(floors->itemText(0), QStringLiteral("Ground floor"));
  EXPECT_EQ(floors->itemText(1), QStringLiteral("Floor 2"));
  floors->setCurrentIndex(0);
  emit floors->activated(0);
  EXPECT_FALSE(view->Building());
  EXPECT_FALSE(view->Drawing());
  EXPECT_EQ(view->Logs(), QStringList{QString::fromStdString(walk.log)});
  EXPECT_EQ(Shown(view), firstRows);
  EXPECT_EQ(view->MapImage(), first);
  EXPECT_EQ(view->FloorMarkers().rows.size(), rows.size() - 1);
  floors->setCurrentIndex(1);
  emit floors->activated(1);
  EXPECT_FALSE(view->Building());
  WaitForMap(view);
  EXPECT_EQ(view->MapImage(), second);

  // Removing the floors leaves the logs of the last one, read as the logs place themselves.
  Click(view, "btnSurveyRemoveFloor");
  EXPECT_EQ(view->Floors(), 1u);
  EXPECT_EQ(view->CurrentFloor(), 0);
  EXPECT_EQ(Shown(view), firstRows);
  Click(view, "btnSurveyRemoveFloor");
  WaitForTable(view);
  EXPECT_EQ(view->Floors(), 0u);
  EXPECT_EQ(view->CurrentFloor(), -1);
  EXPECT_EQ(Panel(view)->Map(), nullptr);
  EXPECT_TRUE(answers->notices.empty());
}

// Clicks at the places of the walk's presses, each marker chosen in turn, make its markers file
// again; a marker dragged moves; Save Markers writes them in the markers file's columns.
TEST_F(SurveyFloorTest, MarkersPlacedByClicksAreTheWalksMarkersFile) {
  const IndoorWalk walk = Indoor(dir, "office", 2);
  SurveyView* view = OpenSurvey(walk.log);
  ASSERT_NE(view, nullptr);
  AddFloor(view, FloorOf(walk));
  QPushButton* place = Part<QPushButton>(view, "btnSurveyPlaceMarker");
  ASSERT_TRUE(place->isEnabled());
  place->setChecked(true);
  QComboBox* value = Part<QComboBox>(view, "cbSurveyMarker");
  auto* panel = view->findChild<QWidget*>(QStringLiteral("SurveyMap"));
  const std::vector<QStringList> rows = ParseCsv(ReadFile(walk.markers));
  ASSERT_GE(rows.size(), 4u);
  std::vector<double> tolerance;
  for (size_t r = 1; r < rows.size(); ++r) {
    value->setEditText(rows[r][0]);
    const survey::MapFrame frame = Panel(view)->Frame();
    const QPointF at = frame.Pixel({.east = rows[r][1].toDouble(), .north = rows[r][2].toDouble()});
    // Half a panel pixel each way, and the file's centimetres.
    tolerance.push_back(frame.metresPerPixel * 0.75 + 0.006);
    QTest::mouseClick(panel, Qt::LeftButton, {}, at.toPoint());
    WaitForTable(view);
  }
  ASSERT_EQ(view->FloorMarkers().rows.size(), rows.size() - 1);
  EXPECT_TRUE(answers->notices.empty());
  // The walk placed: a map over the plan.
  ASSERT_NE(Panel(view)->Map(), nullptr);
  EXPECT_NE(Panel(view)->Map()->plan, nullptr);

  answers->outputs.push_back(QString::fromStdString(dir.Path("placed.csv")));
  Click(view, "btnSurveySaveMarkers");
  EXPECT_TRUE(answers->notices.empty());
  const std::vector<QStringList> saved = ParseCsv(ReadFile(dir.Path("placed.csv")));
  ASSERT_EQ(saved.size(), rows.size());
  EXPECT_EQ(saved[0], rows[0]);
  for (size_t r = 1; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(saved[r][0], rows[r][0]);
    EXPECT_NEAR(saved[r][1].toDouble(), rows[r][1].toDouble(), tolerance[r - 1]);
    EXPECT_NEAR(saved[r][2].toDouble(), rows[r][2].toDouble(), tolerance[r - 1]);
  }
  // The file reads back as the command line reads it.
  Cli("aps -q -f csv --markers " + ShellQuote(dir.Path("placed.csv")) + " " + ShellQuote(walk.log) +
      " -o " + ShellQuote(dir.Path("placed-aps.csv")));

  // A drag of the last marker moves it by the metres dragged, and places nothing new.
  place->setChecked(false);
  const size_t last = rows.size() - 2;
  const survey::MarkerPlace before = view->FloorMarkers().rows[last];
  const survey::MapFrame frame = Panel(view)->Frame();
  const QPointF from = frame.Pixel({.east = before.x, .north = before.y});
  const QPointF to = from + QPointF(30, -20);
  auto send = [&](QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, panel->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(panel, &event);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  send(QEvent::MouseMove, from + QPointF(10, -5), Qt::LeftButton);
  send(QEvent::MouseMove, to, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  WaitForTable(view);
  ASSERT_EQ(view->FloorMarkers().rows.size(), rows.size() - 1);
  const survey::MarkerPlace after = view->FloorMarkers().rows[last];
  EXPECT_NEAR(after.x - before.x, 30 * frame.metresPerPixel, 1e-6);
  EXPECT_NEAR(after.y - before.y, 20 * frame.metresPerPixel, 1e-6);

  // A right click on it removes it, and only it.
  const QPointF moved = Panel(view)->Frame().Pixel({.east = after.x, .north = after.y});
  QTest::mouseClick(panel, Qt::RightButton, {}, moved.toPoint());
  WaitForTable(view);
  ASSERT_EQ(view->FloorMarkers().rows.size(), rows.size() - 2);
  EXPECT_EQ(view->FloorMarkers().rows.back().value, rows[rows.size() - 2][0].toStdString());
}

// A plan with a world file beside it places itself: no scale is asked, no marker can be placed
// by a click (its metres are the world file's), and the maps over it are the command line's.
TEST_F(SurveyFloorTest, AGeoreferencedPlanPlacesItselfUnderTheMaps) {
  const IndoorWalk walk = Indoor(dir, "office", 4);
  // 20 pixels a metre, x = 0, y = 0 at the bottom left corner: the synth's own placing.
  const QImage picture(QString::fromStdString(walk.plan));
  ASSERT_FALSE(picture.isNull());
  const double top = picture.height() / 20.0;
  dir.Write("office-plan.pgw", "0.05\n0\n0\n-0.05\n0.025\n" + std::to_string(top - 0.025) + "\n");
  SurveyView* view = OpenSurvey(walk.log);
  ASSERT_NE(view, nullptr);
  FloorSetup setup = FloorOf(walk);
  setup.scale = 0;
  AddFloor(view, setup);
  ASSERT_EQ(view->Floors(), 1u);
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_FALSE(Part<QPushButton>(view, "btnSurveyPlaceMarker")->isEnabled());
  LoadMarkers(view, walk.markers);
  ASSERT_NE(Panel(view)->Map(), nullptr);
  ASSERT_NE(Panel(view)->Map()->plan, nullptr);
  Cli("coverage -q --markers " + ShellQuote(walk.markers) + " --plan " + ShellQuote(walk.plan) +
      " " + ShellQuote(walk.log) + " -o " + ShellQuote(dir.Path("cli.tif")));
  answers->outputs.push_back(QString::fromStdString(dir.Path("win.png")));
  Click(view, "btnSurveyExportPng");
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_TRUE(ReadFile(dir.Path("win.png")) == ReadFile(dir.Path("cli.png")));

  // Given a scale too, it would be placed twice: told, and no floor is added.
  answers->floors.push_back(FloorOf(walk));
  Click(view, "btnSurveyAddFloor");
  EXPECT_EQ(view->Floors(), 1u);
  ASSERT_EQ(answers->notices.size(), 1u);
  EXPECT_TRUE(answers->notices[0].contains(QStringLiteral("is georeferenced")))
      << answers->notices[0].toStdString();
}

// The floor dialog as a user fills it: the name, the plan, the scale and an origin of its own.
TEST(FloorDialog, GivesWhatWasFilledIn) {
  SystemDialogs dialogs;
  bool filled = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || filled) return;
    filled = true;
    const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(edits.size(), 2);
    edits[0]->setText(QStringLiteral(" Level 2 "));
    edits[1]->setText(QStringLiteral("/plans/level2.png"));
    const QList<QDoubleSpinBox*> boxes = dialog->findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(boxes.size(), 3);
    boxes[0]->setValue(25);
    dialog->findChild<QCheckBox*>()->setChecked(false);
    boxes[1]->setValue(12);
    boxes[2]->setValue(480);
    dialog->accept();
  });
  poll.start(10);
  const FloorSetup proposed{.name = QStringLiteral("Floor 2"),
                            .plan = QString(),
                            .scale = 20,
                            .hasOrigin = false,
                            .originX = 0,
                            .originY = 0};
  const std::optional<FloorSetup> chosen = dialogs.ChooseFloor(nullptr, proposed);
  ASSERT_TRUE(filled);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->name, QStringLiteral("Level 2"));
  EXPECT_EQ(chosen->plan, QStringLiteral("/plans/level2.png"));
  EXPECT_EQ(chosen->scale, 25);
  EXPECT_TRUE(chosen->hasOrigin);
  EXPECT_EQ(chosen->originX, 12);
  EXPECT_EQ(chosen->originY, 480);
}

// A markers file at fault is told with its line, and changes nothing: the markers stay, no log
// is read again.
TEST_F(SurveyFloorTest, ABadMarkersFileIsToldByItsLineAndChangesNothing) {
  const IndoorWalk walk = Indoor(dir, "office", 3);
  SurveyView* view = OpenSurvey(walk.log);
  ASSERT_NE(view, nullptr);
  AddFloor(view, FloorOf(walk));
  LoadMarkers(view, walk.markers);
  ASSERT_TRUE(answers->notices.empty());
  const std::string kept = survey::MarkersFileText(view->FloorMarkers());
  const std::vector<QStringList> table = Shown(view);
  const struct {
    const char* name;
    const char* text;
    const char* told;
  } cases[] = {
      {"header.csv", "mark,x,y\n1,2,3\n", ":1: the header must be"},
      {"number.csv", "marker,x,y\n1,2,3\n2,east,3\n", ":3: x is not a number"},
      {"cells.csv", "marker,x,y\n1,2\n", ":2: expected 3 cells"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, std::string(c.text));
    answers->notices.clear();
    answers->opens.push_back(QString::fromStdString(path));
    Click(view, "btnSurveyLoadMarkers");
    EXPECT_FALSE(view->Building());
    ASSERT_EQ(answers->notices.size(), 1u);
    EXPECT_TRUE(answers->notices[0].contains(QString::fromStdString(path + c.told)))
        << answers->notices[0].toStdString();
    EXPECT_EQ(survey::MarkersFileText(view->FloorMarkers()), kept);
    EXPECT_EQ(Shown(view), table);
  }
  // A plan that cannot be read, or is not placed, adds no floor.
  FloorSetup missing = FloorOf(walk), unplaced = FloorOf(walk);
  missing.plan = QString::fromStdString(dir.Path("missing.png"));
  unplaced.scale = 0;
  const struct {
    const char* name;
    FloorSetup setup;
    const char* told;
  } plans[] = {
      {"missing", missing, "missing.png"},
      {"unplaced", unplaced, "has no georeference: give its scale"},
  };
  for (const auto& c : plans) {
    SCOPED_TRACE(c.name);
    answers->notices.clear();
    answers->floors.push_back(c.setup);
    Click(view, "btnSurveyAddFloor");
    EXPECT_FALSE(view->Building());
    EXPECT_EQ(view->Floors(), 1u);
    ASSERT_EQ(answers->notices.size(), 1u);
    EXPECT_TRUE(answers->notices[0].contains(QLatin1String(c.told)))
        << answers->notices[0].toStdString();
  }
  EXPECT_EQ(Shown(view), table);
}

}  // namespace
}  // namespace orvane::ui

namespace orvane::ui {
namespace {

// Each metric chosen in the view is the map `orvane coverage --metric` makes of the same logs,
// GeoTIFF and PNG byte for byte: a count at another threshold and the SIR from the one reading,
// a median (which keeps every level of a place) from the reading it asks for.
TEST_F(SurveyTest, AMetricsMapIsTheCommandLinesMetricMap) {
  const std::string log = Synth(dir, "site.vt3", "vt3", 60000, 3);
  SurveyView* view = OpenSurvey(log);
  ASSERT_NE(view, nullptr);
  WaitForMap(view);
  QComboBox* metric = Part<QComboBox>(view, "cbSurveyMetric");
  QStringList offered;
  for (int i = 0; i < metric->count(); ++i) offered << metric->itemData(i).toString();
  // Its captured frames give a rate map; it measured no error rates, which the command line
  // refuses to map too.
  EXPECT_EQ(offered,
            QStringList({"best", "second", "third", "count", "channel", "overlap", "sir", "rate"}));
  const std::string per = std::string(testing::OrvaneProgram()) + " coverage -q " +
                          ShellQuote(log) + " -o " + ShellQuote(dir.Path("per.tif")) +
                          " --metric per 2>/dev/null";
  EXPECT_NE(std::system(per.c_str()), 0);
  EXPECT_FALSE(Part<QSpinBox>(view, "spSurveyThreshold")->isEnabled());

  struct Case {
    std::string name, options;
    QString metric, statistic;
    int threshold;
    QString unit;
  };
  const std::vector<Case> cases = {
      {"count", " --metric count --threshold -70", "count", "max", -70, "access points"},
      {"sir", " --metric sir", "sir", "max", -75, "dB"},
      {"rate", " --metric rate", "rate", "max", -75, "Mbit/s"},
      {"second-median", " --metric second --statistic median", "second", "median", -75, "dBm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command = std::string(testing::OrvaneProgram()) + " coverage -q " +
                                ShellQuote(log) + " -o " +
                                ShellQuote(dir.Path("cli-" + c.name + ".tif")) + c.options;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Choose(metric, c.metric);
    Part<QSpinBox>(view, "spSurveyThreshold")->setValue(c.threshold);
    Choose(Part<QComboBox>(view, "cbSurveyStatistic"), c.statistic);
    WaitForTable(view);
    WaitForMap(view);
    EXPECT_EQ(Part<QSpinBox>(view, "spSurveyThreshold")->isEnabled(), c.metric == "count");
    const auto* panel = static_cast<const MapPanel*>(Part<QWidget>(view, "SurveyMap"));
    ASSERT_NE(panel->Map(), nullptr);
    ASSERT_EQ(panel->Map()->grid.bands.size(), 1u);
    EXPECT_EQ(panel->Map()->grid.bands[0].metric, c.metric.toStdString());
    // The reading under the cursor is the metric's, in its unit, somewhere on the map.
    bool read = false;
    const QRectF area = panel->Frame().area;
    for (int k = 1; k < 40 && !read; ++k) {
      const MapPanel::Reading r =
          panel->ReadingAt(QPointF(area.left() + area.width() * k / 40, area.center().y()));
      if (!r.hasValue) continue;
      read = true;
      EXPECT_EQ(r.metric, c.metric);
      EXPECT_EQ(r.unit, c.unit);
      EXPECT_TRUE(MapPanel::ReadingText(r).startsWith(c.metric + " "))
          << MapPanel::ReadingText(r).toStdString();
    }
    EXPECT_TRUE(read);
    answers->outputNames.clear();
    answers->outputs.push_back(QString::fromStdString(dir.Path("win-" + c.name + ".tif")));
    Click(view, "btnSurveyExportTiff");
    answers->outputs.push_back(QString::fromStdString(dir.Path("win-" + c.name + ".png")));
    Click(view, "btnSurveyExportPng");
    EXPECT_TRUE(answers->notices.empty());
    ASSERT_EQ(answers->outputNames.size(), 2u);
    EXPECT_EQ(answers->outputNames[0], "site-coverage-" + c.metric + ".tif");
    EXPECT_TRUE(ReadFile(dir.Path("win-" + c.name + ".tif")) ==
                ReadFile(dir.Path("cli-" + c.name + ".tif")));
    EXPECT_TRUE(ReadFile(dir.Path("win-" + c.name + ".png")) ==
                ReadFile(dir.Path("cli-" + c.name + ".png")));
  }
  // Back to the strongest level: read again for it, the map of levels as at first.
  Choose(metric, "best");
  Choose(Part<QComboBox>(view, "cbSurveyStatistic"), "max");
  WaitForTable(view);
  WaitForMap(view);
  const auto* panel = static_cast<const MapPanel*>(Part<QWidget>(view, "SurveyMap"));
  ASSERT_NE(panel->Map(), nullptr);
  EXPECT_TRUE(panel->Map()->grid.bands.empty());
}

}  // namespace
}  // namespace orvane::ui

namespace orvane::ui {
namespace {

// Requirements are checked as typed: one that does not read shows why and changes nothing. Those
// that read give the pass/fail map, judged by each place's median level as the command line
// judges them, with the share that passes; its GeoTIFF and PNG are `orvane coverage --require`'s
// bytes and its tiles the same GeoPackage layer.
TEST_F(SurveyTest, RequirementsGiveThePassFailMapOfTheCommandLine) {
  const std::string log = Synth(dir, "site.vt3", "vt3", 60000, 3);
  SurveyView* view = OpenSurvey(log);
  ASSERT_NE(view, nullptr);
  WaitForMap(view);
  QLineEdit* edit = Part<QLineEdit>(view, "edSurveyRequire");
  QLabel* error = Part<QLabel>(view, "lblSurveyRequireError");
  QComboBox* metric = Part<QComboBox>(view, "cbSurveyMetric");
  const auto* panel = static_cast<const MapPanel*>(Part<QWidget>(view, "SurveyMap"));
  const SurveyMap* before = panel->Map();
  ASSERT_NE(before, nullptr);
  auto type = [&](const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  };
  struct Bad {
    QString text, told;
  };
  const std::vector<Bad> bad = {
      {"best>>-67", "\u201Cbest>>-67\u201D"},
      {"best>=-67,loudness>=3", "\u201Cloudness>=3\u201D"},
      // Its logs measured no error rate: it would fail everywhere.
      {"per<=10", "\u201Cper<=10\u201D: the logs hold no packet error rates"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text.toStdString());
    type(b.text);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith(b.told)) << error->text().toStdString();
    EXPECT_TRUE(view->Requirements().empty());
    EXPECT_EQ(metric->findData(QStringLiteral("pass")), -1);
    EXPECT_FALSE(view->Drawing());
    EXPECT_EQ(panel->Map(), before);
  }

  const std::string require = "best>=-67,second>=-75";
  const std::string command = std::string(testing::OrvaneProgram()) + " coverage " +
                              ShellQuote(log) + " -o " + ShellQuote(dir.Path("cli.tif")) +
                              " --require " + ShellQuote(require) + " 2>&1";
  int status = -1;
  const std::string told = Capture(command, &status);
  ASSERT_EQ(status, 0) << told;
  type(QString::fromStdString(require));
  EXPECT_FALSE(error->isVisible());
  ASSERT_EQ(view->Requirements().size(), 2u);
  const int pass = metric->findData(QStringLiteral("pass"));
  ASSERT_GT(pass, 0);
  metric->setCurrentIndex(pass);
  emit metric->activated(pass);
  EXPECT_EQ(Part<QComboBox>(view, "cbSurveyStatistic")->currentData().toString(), "median");
  WaitForTable(view);
  WaitForMap(view);
  ASSERT_NE(panel->Map(), nullptr);
  EXPECT_EQ(panel->Map()->grid.bands.back().metric, "pass");
  EXPECT_EQ(panel->Style().entries.size(), 2u);  // pass, fail; and no data
  // The summary is the command line's, line for line.
  const QStringList summary =
      Part<QLabel>(view, "lblSurveySummary")->text().split(QLatin1Char('\n'));
  ASSERT_EQ(summary.size(), 3);
  for (const QString& line : summary)
    EXPECT_NE(told.find("orvane: " + line.toStdString() + "\n"), std::string::npos)
        << line.toStdString() << "\n"
        << told;

  answers->outputNames.clear();
  answers->outputs.push_back(QString::fromStdString(dir.Path("win.tif")));
  Click(view, "btnSurveyExportTiff");
  answers->outputs.push_back(QString::fromStdString(dir.Path("win.png")));
  Click(view, "btnSurveyExportPng");
  answers->outputs.push_back(QString::fromStdString(dir.Path("win.gpkg")));
  Click(view, "btnSurveyExportTiles");
  EXPECT_TRUE(answers->notices.empty());
  ASSERT_EQ(answers->outputNames.size(), 3u);
  EXPECT_EQ(answers->outputNames[2], QStringLiteral("site-coverage-pass.gpkg"));
  EXPECT_TRUE(ReadFile(dir.Path("win.tif")) == ReadFile(dir.Path("cli.tif")));
  EXPECT_TRUE(ReadFile(dir.Path("win.png")) == ReadFile(dir.Path("cli.png")));
  // A GeoPackage records when it was written: its layer is compared as GDAL lists it.
  auto tiles = [&](const std::string& path) {
    return Capture("ogrinfo -ro -al -q " + ShellQuote(path) + " tiles 2>&1");
  };
  const std::string cliTiles = tiles(dir.Path("cli.gpkg"));
  EXPECT_NE(cliTiles.find("verdict"), std::string::npos) << cliTiles;
  EXPECT_EQ(tiles(dir.Path("win.gpkg")), cliTiles);

  // Requirements cleared: back to a metric's map, nothing left to judge.
  type(QString());
  EXPECT_EQ(metric->findData(QStringLiteral("pass")), -1);
  WaitForMap(view);
  ASSERT_NE(panel->Map(), nullptr);
  EXPECT_TRUE(panel->Map()->requirements.empty());
  EXPECT_FALSE(Part<QPushButton>(view, "btnSurveyExportTiles")->isEnabled());
}

}  // namespace
}  // namespace orvane::ui

namespace orvane::ui {
namespace {

// Report... makes the report `orvane report` makes of the view's logs and requirements, byte for
// byte (both written under one name, which the report's provenance gives), on a thread with the
// view's progress and STOP, and its PDF beside it when asked.
TEST_F(SurveyTest, ItsReportIsTheCommandLinesReport) {
  const std::string log = Synth(dir, "site.vt3", "vt3", 60000, 3);
  std::filesystem::create_directory(dir.Path("cli"));
  std::filesystem::create_directory(dir.Path("win"));
  const std::string require = "best>=-67, second>=-75";
  const std::string command =
      std::string(testing::OrvaneProgram()) + " report -q " + ShellQuote(log) + " -o " +
      ShellQuote(dir.Path("cli/site-report.html")) + " --require " + ShellQuote(require);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  SurveyView* view = OpenSurvey(log);
  ASSERT_NE(view, nullptr);
  WaitForMap(view);
  QLineEdit* edit = Part<QLineEdit>(view, "edSurveyRequire");
  edit->setFocus();
  QTest::keyClicks(edit, QString::fromStdString(require));
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(view->Requirements().size(), 2u);

  answers->outputNames.clear();
  answers->outputs.push_back(QString::fromStdString(dir.Path("win/site-report.html")));
  Click(view, "btnSurveyReport");
  ASSERT_EQ(answers->outputNames.size(), 1u);
  EXPECT_EQ(answers->outputNames[0], QStringLiteral("site-report.html"));
  EXPECT_TRUE(view->Reporting());
  EXPECT_TRUE(Part<QPushButton>(view, "btnSurveyStop")->isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Reporting(); }, 120000));
  EXPECT_TRUE(answers->notices.empty());
  const std::string html = ReadFile(dir.Path("win/site-report.html"));
  EXPECT_FALSE(html.empty());
  EXPECT_TRUE(html == ReadFile(dir.Path("cli/site-report.html")));
  EXPECT_TRUE(Status(view).startsWith("The report was written to")) << Status(view).toStdString();

  // Stopped, it writes nothing.
  answers->outputs.push_back(QString::fromStdString(dir.Path("win/stopped.html")));
  Click(view, "btnSurveyReport");
  ASSERT_TRUE(view->Reporting());
  Click(view, "btnSurveyStop");
  EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Reporting(); }, 120000));
  EXPECT_TRUE(Status(view).startsWith("Stopped")) << Status(view).toStdString();
  EXPECT_FALSE(std::filesystem::exists(dir.Path("win/stopped.html")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("win")),
                          std::filesystem::directory_iterator()),
            1);

  // With its PDF: the page and the PDF beside it, put in place together.
  answers->outputs.push_back(QString::fromStdString(dir.Path("win/both.html")));
  answers->outputPicks.push_back(QStringLiteral("Report and its PDF beside it (*.html)"));
  Click(view, "btnSurveyReport");
  EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Reporting(); }, 120000));
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_FALSE(ReadFile(dir.Path("win/both.html")).empty());
  EXPECT_EQ(ReadFile(dir.Path("win/both.pdf")).substr(0, 5), "%PDF-");
}

}  // namespace
}  // namespace orvane::ui
