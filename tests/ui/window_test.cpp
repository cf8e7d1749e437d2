// The real main window on the offscreen platform, driven the way a user drives it: clicks on
// buttons and list rows, the space bar on field ticks, choosers answered through the seam, drops
// as a file manager sends them. Every test keeps its settings in a folder of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "base/geodesy.h"
#include "core/identify.h"
#include "logbuild/gps_message.h"
#include "logbuild/lengthframed.h"
#include "logbuild/tovrel.h"
#include "readers/registry.h"
#include "scan_end.h"
#include "support/paths.h"
#include "support/temp_dir.h"
#include "ui/about.h"
#include "ui/main_form.h"
#include "ui/preview.h"

namespace orvane::ui {
namespace {

using orvane::testing::ReadFile;
using orvane::testing::TempDir;

struct Answers {
  std::deque<std::optional<QString>> inputs;
  std::deque<std::optional<QString>> outputs;
  // The folder each chooser was opened in, in turn.
  std::vector<QString> inputFolders;
  std::vector<QString> outputFolders;
  // The name the save chooser had filled in, each time.
  std::vector<QString> outputNames;
  // The save chooser's types offered and the one selected, each time; the type the user picks
  // in turn (left as selected once there are none).
  std::vector<QStringList> outputFilters;
  std::vector<int> outputSelected;
  std::deque<QString> outputPicks;
  std::vector<std::pair<NoticeKind, QString>> notices;
  // Yes (true) or No to the questions, in turn; every question asked.
  std::deque<bool> replies;
  std::vector<QString> questions;
};

class ScriptedDialogs : public Dialogs {
 public:
  explicit ScriptedDialogs(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
  std::optional<QString> ChooseInputFile(QWidget*, const QString& folder) override {
    answers_->inputFolders.push_back(folder);
    return Next(answers_->inputs);
  }
  std::optional<OutputChoice> ChooseOutputFile(QWidget*, const QString& folder, const QString& name,
                                               const QStringList& filters, int selected) override {
    answers_->outputFolders.push_back(folder);
    answers_->outputNames.push_back(name);
    answers_->outputFilters.push_back(filters);
    answers_->outputSelected.push_back(selected);
    std::optional<QString> path = Next(answers_->outputs);
    int filter = selected;
    if (!answers_->outputPicks.empty()) {
      filter = static_cast<int>(filters.indexOf(answers_->outputPicks.front()));
      answers_->outputPicks.pop_front();
    }
    if (!path) return std::nullopt;
    return OutputChoice{.path = *path, .filter = filter};
  }
  int ShowNoticeBox(QWidget*, NoticeKind kind, const QString& text) override {
    answers_->notices.emplace_back(kind, text);
    return 1;
  }
  bool AskYesNo(QWidget*, const QString&, const QString& text) override {
    answers_->questions.push_back(text);
    if (answers_->replies.empty()) {
      ADD_FAILURE() << "unexpected question: " << text.toStdString();
      return false;
    }
    bool reply = answers_->replies.front();
    answers_->replies.pop_front();
    return reply;
  }

 private:
  static std::optional<QString> Next(std::deque<std::optional<QString>>& queue) {
    if (queue.empty()) return std::nullopt;
    std::optional<QString> next = queue.front();
    queue.pop_front();
    return next;
  }
  std::shared_ptr<Answers> answers_;
};

// One byte per record and a pause after each, so a run is still under way when the test acts.
// A '!' ends the data, leaving the bytes from there on unconverted.
class SlowLog : public Product {
 public:
  static constexpr FieldSpec kFields[] = {{.name = "Value", .kind = FieldKind::kInteger}};
  static constexpr TypeSpec kTypes[] = {{"Count", kFields}};
  explicit SlowLog(const std::string& path) : Product(path) { FillTypes(kTypes); }
  int32_t ReadRecord() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fileHandle.ReadByte(value_) && value_ != '!' ? 1 : 0;
  }
  int32_t ParseRecord() override { return kDataLine; }

 protected:
  void WriteValues(TextValues& out, int) override { out.Unsigned(0, value_); }
  void WriteValues(CellValues& out, int) override { out.Unsigned(0, value_); }

 private:
  uint8_t value_ = 0;
};

// A reader that fails in a way no run expects.
class ThrowingLog : public SlowLog {
 public:
  using SlowLog::SlowLog;
  int32_t ReadRecord() override { throw std::runtime_error("record table overrun"); }
};

std::unique_ptr<Product> MakeSlowLog(const std::string& path) {
  return std::make_unique<SlowLog>(path);
}
std::unique_ptr<Product> MakeThrowingLog(const std::string& path) {
  return std::make_unique<ThrowingLog>(path);
}

constexpr IdentifierRow kSlowRows[] = {
    {.rank = 1, .offset = 0, .identifier = "SLOW", .label = "QTX Slow"}};
constexpr IdentifierRow kThrowingRows[] = {
    {.rank = 2, .offset = 0, .identifier = "THRW", .label = "QTX Throwing"}};
constexpr LogFormat kSlowFormat{.key = "slow",
                                .description = "Slow",
                                .pattern = "*.slow",
                                .rows = kSlowRows,
                                .types = SlowLog::kTypes,
                                .make = MakeSlowLog};
constexpr LogFormat kThrowingFormat{.key = "throwing",
                                    .description = "Throwing",
                                    .pattern = "*.thrw",
                                    .rows = kThrowingRows,
                                    .types = SlowLog::kTypes,
                                    .make = MakeThrowingLog};
constexpr const LogFormat* kStandIns[] = {&kSlowFormat, &kThrowingFormat};

// A regular file whose first read fails: the process's own memory at address 0.
constexpr const char* kUnreadable = "/proc/self/mem";

std::optional<Identified> IdentifyForTests(const std::string& path, std::string* reason) {
  if (path == kUnreadable) {
    Identified found{.label = "QTX Slow", .format = &kSlowFormat, .product = MakeSlowLog(path)};
    found.product->SetFactory(MakeSlowLog);
    return found;
  }
  if (auto slow = Identify(path, kStandIns, reason)) return slow;
  return IdentifyLog(path, reason);
}

// A Tovrel log of `fixes` GPS fixes along a walk, with an access point heard after every tenth
// fix, its RSSI moving through 50 levels. Written in pieces: the whole log is never held at once.
std::string WriteLongWalk(const TempDir& dir, const std::string& name, int fixes) {
  namespace tv = logbuild::tovrel;
  const std::string path = dir.Path(name);
  std::ofstream out(path, std::ios::binary);
  auto put = [&out](const logbuild::LengthFramedLog& log) {
    out.write(reinterpret_cast<const char*>(log.bytes().data()),
              static_cast<std::streamsize>(log.size()));
  };
  logbuild::LengthFramedLog head;
  head.record(tv::kHeader, tv::Header(0, 0));
  put(head);
  logbuild::SurveyWalk walk(7);
  for (int done = 0; done < fixes;) {
    logbuild::LengthFramedLog piece;
    for (int i = 0; i < 10000 && done < fixes; ++i, ++done) {
      piece.record(tv::kGpsPosition, logbuild::BuildGpsMessage(walk.Next()));
      if (done % 10 == 0)
        piece.record(tv::kApLong, tv::ApPayload({.channel = 6,
                                                 .address = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16},
                                                 .rssi = static_cast<int8_t>(-40 - done % 50)},
                                                true));
    }
    put(piece);
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

// The longest time the window's thread went without running its event loop, from a timer that
// should fire every few milliseconds while it can.
// Beats on the window's thread. The longest gap between beats is how long the window did not
// answer; the thread's own processor time within that gap is how much of it was our code
// rather than waiting for a processor on a loaded machine.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      const auto cpu = ThreadCpu();
      longest_ = std::max(longest_, now - last_);
      busiest_ = std::max(busiest_, cpu - lastCpu_);
      last_ = now;
      lastCpu_ = cpu;
      ++beats_;
    });
    last_ = std::chrono::steady_clock::now();
    lastCpu_ = ThreadCpu();
    timer_.start();
  }
  std::chrono::milliseconds Longest() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
  }
  std::chrono::milliseconds Busiest() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(busiest_);
  }
  int Beats() const { return beats_; }

 private:
  static std::chrono::nanoseconds ThreadCpu() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::nanoseconds lastCpu_{};
  std::chrono::steady_clock::duration longest_{};
  std::chrono::nanoseconds busiest_{};
  int beats_ = 0;
};

// Delivers what the window has posted to itself (layout requests, queued slots), however busy
// the machine: a wait of a few milliseconds would be a guess.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

QStringList Texts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(settings.Root().string()));
    Open();
  }

  void Open() {
    form =
        std::make_unique<TMain_Form>(std::make_unique<ScriptedDialogs>(answers), IdentifyForTests);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  // Quits the window and starts another one, as the next session would.
  void Restart() {
    ASSERT_TRUE(form->close());
    form.reset();
    *answers = Answers{};
    Open();
  }

  template <class T>
  T* Child(const char* name) const {
    T* child = form->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QListWidget* List(const char* name) const { return Child<QListWidget>(name); }
  QString Text(const char* name) const { return Child<QLineEdit>(name)->text(); }
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }
  void ClickRow(const char* list, int row) {
    QListWidget* w = List(list);
    w->scrollToItem(w->item(row));
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->item(row)).center());
  }
  // Moves an Available row across with ">".
  void SelectRow(int row) {
    ClickRow("lbAvailable", row);
    Click("btnSelect1");
  }
  // Moves an Available row across and ticks the first field of its type.
  void SelectAndTick(int row) {
    SelectRow(row);
    ClickRow("lbSelected", List("lbSelected")->count() - 1);
    ToggleField(0);
  }
  void ToggleField(int row) {
    QListWidget* fields = List("clbData");
    fields->setFocus();
    fields->setCurrentRow(row);
    QTest::keyClick(fields, Qt::Key_Space);
  }
  void Pick(const std::string& path) {
    answers->inputs.push_back(QString::fromStdString(path));
    Click("btnInputBrowse1");
  }
  // Types a path over the Input field's text, with or without Enter after it.
  void TypeInput(const std::string& path, bool enter) {
    QLineEdit* edit = Child<QLineEdit>("edLogFile");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(path));
    if (enter) QTest::keyClick(edit, Qt::Key_Return);
  }
  // What the status line says, whole: the line itself may have had to cut it (see
  // TheEndOfRunTextIsReadableAtTheDefaultSizeWithItsCountsGrouped).
  QString Status() const { return Child<QLabel>("lblRunStatus")->toolTip(); }
  void PressRadio(const char* group, const char* text) {
    for (QRadioButton* b : Child<QGroupBox>(group)->findChildren<QRadioButton*>())
      if (b->text() == QLatin1String(text)) QTest::mouseClick(b, Qt::LeftButton);
  }
  // The checked radio's text; empty when none is.
  QString Checked(const char* group) const {
    for (const QRadioButton* b : Child<QGroupBox>(group)->findChildren<QRadioButton*>())
      if (b->isChecked()) return b->text();
    return QString();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Presses CONVERT DATA and waits for the run to end.
  void ConvertAndWait() {
    QSignalSpy ended(form.get(), &TMain_Form::runEnded);
    Click("btnConvert1");
    ASSERT_TRUE(ended.wait(60000));
  }
  std::string SlowLogFile(const std::string& name, size_t records) {
    return dir.Write(name, "SLOW" + std::string(records, 'x'));
  }

  TempDir dir;
  // Apart from `dir`, whose listing the tests check.
  TempDir settings;
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  std::unique_ptr<TMain_Form> form;
};

TEST_F(WindowTest, StartsAtStepOneWithTheDefaults) {
  EXPECT_EQ(form->windowTitle(), "QTX ORVANE  (Version 4.04.WLAN)");
  EXPECT_EQ(form->size(), QSize(695, 478));

  QStringList labels;
  for (const QLabel* label : form->findChildren<QLabel*>()) labels << label->text();
  for (const char* text :
       {"1", "2", "3", "4", "Select Input / Output Files", "Choose Formatting Options",
        "Select Data And Fields Which Are To Be In The Output File", "Convert The Input File",
        "&Input:", "O&utput:", "&Available", "Se&lected"})
    EXPECT_TRUE(labels.contains(QLatin1String(text))) << text;
  EXPECT_EQ(Child<QLabel>("lblProductType")->text(), "(none)");
  EXPECT_TRUE(Child<QLabel>("lblProductType")->font().bold());

  auto chosen = [this](const char* group) {
    for (const QRadioButton* b : Child<QGroupBox>(group)->findChildren<QRadioButton*>())
      if (b->isChecked()) return b->text();
    return QString();
  };
  EXPECT_EQ(chosen("rgOutputFormat"), "None");
  EXPECT_EQ(chosen("rgDelimiter"), "Comma");
  EXPECT_EQ(Child<QCheckBox>("cbFieldTitles1")->text(), "Include Field Titles");
  EXPECT_TRUE(Child<QCheckBox>("cbFieldTitles1")->isChecked());
  EXPECT_EQ(Child<QPushButton>("btnConvert1")->text(), "&CONVERT DATA");
  EXPECT_FALSE(Child<QPushButton>("btnStop")->isVisible());
  // The gauge shows only during a run.
  EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
  for (const char* list : {"lbAvailable", "lbSelected", "clbData"})
    EXPECT_EQ(List(list)->count(), 0);
  EXPECT_EQ(Status(), "");

  QStringList menus;
  for (const QAction* menu : form->menuBar()->actions()) {
    menus << menu->text();
    for (const QAction* item : menu->menu()->actions()) menus << item->text();
  }
  EXPECT_EQ(menus,
            QStringList({"&File", "&Open...", "Open &Recent", "", "E&xit", "&Help", "&About"}));
  EXPECT_EQ(form->findChild<QAction*>("Open2")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(form->findChild<QAction*>("Exit2")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Nothing loaded yet, nothing to reopen.
  EXPECT_FALSE(form->findChild<QMenu*>("OpenRecent")->isEnabled());

  // Converting before any log was recognised starts nothing and says nothing.
  Click("btnConvert1");
  EXPECT_EQ(form->RunsUnderWay(), 0u);
  EXPECT_TRUE(answers->notices.empty());
}

// The buttons that read a log are no use without one, and say so; a path typed into Input is
// one they load first.
TEST_F(WindowTest, TheButtonsThatReadALogWaitForOneOrATypedPath) {
  const char* buttons[] = {"btnConvert1", "btnPreview", "btnSurvey"};
  auto enabled = [&](bool on) {
    for (const char* name : buttons) {
      SCOPED_TRACE(name);
      QPushButton* b = Child<QPushButton>(name);
      EXPECT_EQ(b->isEnabled(), on);
      EXPECT_EQ(b->toolTip().startsWith("Choose a log first"), !on) << b->toolTip().toStdString();
    }
  };
  enabled(false);
  Click("btnPreview");
  Click("btnSurvey");
  EXPECT_EQ(form->Preview(), nullptr);
  EXPECT_EQ(form->Survey(), nullptr);
  // Typed, then typed away again.
  TypeInput(dir.Path("walk.vt3"), false);
  enabled(true);
  Child<QLineEdit>("edLogFile")->selectAll();
  QTest::keyClick(Child<QLineEdit>("edLogFile"), Qt::Key_Backspace);
  ASSERT_EQ(Text("edLogFile"), "");
  enabled(false);
  // A typed path that is no log: told, and the field goes back to empty.
  TypeInput(dir.Write("junk.vt3", "hello"), false);
  Click("btnPreview");
  ASSERT_EQ(answers->notices.size(), 1u);
  EXPECT_EQ(Text("edLogFile"), "");
  enabled(false);
  // A log typed and not entered is loaded by PREVIEW; the Input field emptied later leaves the
  // log loaded, and the buttons with it.
  TypeInput(SlowLogFile("walk.vt3", 3), false);
  Click("btnPreview");
  EXPECT_EQ(Child<QLabel>("lblProductType")->text(), "QTX Slow");
  ASSERT_NE(form->Preview(), nullptr);
  form->Preview()->close();
  Child<QLineEdit>("edLogFile")->clear();
  enabled(true);
  EXPECT_EQ(Child<QPushButton>("btnSurvey")->toolTip(),
            "The access points heard and their coverage maps");
}

TEST_F(WindowTest, ConvertsWhatTheCommandLineWritesForTheSameSelection) {
  const std::string log = dir.Path("walk1.vt3");
  ASSERT_EQ(
      std::system((std::string(testing::SynthProgram()) + " vt3 --size 30000 -o " + log).c_str()),
      0);
  Pick(log);
  ASSERT_TRUE(answers->notices.empty());
  EXPECT_EQ(Child<QLabel>("lblProductType")->text(), "QTX Vantor III");
  EXPECT_EQ(Text("edLogFile").toStdString(), log);
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("walk1.out"));
  const std::shared_ptr<Product> product = form->CurrentProduct();
  ASSERT_TRUE(product);
  QStringList types;
  for (int t = 0; t < product->TypeCount(); ++t)
    types << QString::fromStdString(product->TypeName(t));
  EXPECT_EQ(Texts(List("lbAvailable")), types);
  // Fields start unticked: nothing goes out until the user ticks.
  for (int t = 0; t < product->TypeCount(); ++t)
    for (int f = 0; f < product->FieldCount(t); ++f)
      ASSERT_FALSE(form->Book().Current().IsChecked(t, f));

  const int gps = static_cast<int>(types.indexOf("GPS"));
  const int spectrum = static_cast<int>(types.indexOf("Channel Spectrum"));
  ASSERT_GE(gps, 0);
  ASSERT_GE(spectrum, 0);
  SelectRow(gps);
  SelectRow(spectrum);
  EXPECT_EQ(Texts(List("lbSelected")), QStringList({"GPS", "Channel Spectrum"}));

  ClickRow("lbSelected", 0);
  ASSERT_EQ(List("clbData")->count(), product->FieldCount(gps));
  EXPECT_EQ(List("clbData")->item(12)->text().toStdString(), product->FieldName(gps, 12));
  for (int f : {0, 12, 20}) ToggleField(f);
  EXPECT_TRUE(form->Book().Current().IsChecked(gps, 12));

  // The keyboard moves the highlight too, and the release shows that row's fields.
  List("lbSelected")->setFocus();
  QTest::keyClick(List("lbSelected"), Qt::Key_Down);
  ASSERT_EQ(List("clbData")->count(), product->FieldCount(spectrum));
  for (int f : {0, 2}) ToggleField(f);
  ToggleField(1);
  ToggleField(1);
  EXPECT_FALSE(form->Book().Current().IsChecked(spectrum, 1));

  QTest::mouseClick(form->findChild<QGroupBox*>("rgDelimiter")->findChildren<QRadioButton*>()[1],
                    Qt::LeftButton);
  EXPECT_EQ(form->CurrentDelimiter(), ';');
  // Output Format "None", after a trip through another format, is the text output.
  PressRadio("rgOutputFormat", "Excel");
  PressRadio("rgOutputFormat", "None");
  EXPECT_EQ(form->CurrentOutputFormat(), OutputFormat::kText);

  ConvertAndWait();
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
  EXPECT_TRUE(Child<QPushButton>("btnConvert1")->isEnabled());
  const std::string fromWindow = ReadFile(dir.Path("walk1.out"));
  EXPECT_EQ(Status(), QStringLiteral("Done: %1 lines written to %2.")
                          .arg(std::count(fromWindow.begin(), fromWindow.end(), '\n') - 1)
                          .arg(QString::fromStdString(dir.Path("walk1.out"))));

  const std::string cli = dir.Path("cli.out");
  const std::string command = std::string(testing::OrvaneProgram()) + " convert -q " + log +
                              " -o " + cli +
                              " -t GPS=0,12,20 -t 'Channel Spectrum=0,2' -d semicolon";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(fromWindow, ReadFile(cli));
  EXPECT_GT(std::count(fromWindow.begin(), fromWindow.end(), '\n'), 5);
  EXPECT_NE(fromWindow.find(";Channel"), std::string::npos);

  // GPS field 20 dragged to the top (a drop moves the row in the list's model): it goes out
  // first, and its row's tick still stands for it, wherever the row now is.
  ClickRow("lbSelected", 0);
  ASSERT_TRUE(List("clbData")->model()->moveRow(QModelIndex(), 20, QModelIndex(), 0));
  EXPECT_EQ(List("clbData")->item(0)->text().toStdString(), product->FieldName(gps, 20));
  ToggleField(0);
  EXPECT_FALSE(form->Book().Current().IsChecked(gps, 20));
  EXPECT_TRUE(form->Book().Current().IsChecked(gps, 0));
  ToggleField(0);
  EXPECT_TRUE(form->Book().Current().IsChecked(gps, 20));
  // Shown again after another type's fields, in that order with its ticks.
  ClickRow("lbSelected", 1);
  ClickRow("lbSelected", 0);
  EXPECT_EQ(List("clbData")->item(0)->text().toStdString(), product->FieldName(gps, 20));
  EXPECT_EQ(List("clbData")->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(List("clbData")->item(1)->text().toStdString(), product->FieldName(gps, 0));
  EXPECT_EQ(List("clbData")->item(1)->checkState(), Qt::Checked);

  answers->replies.push_back(true);
  ConvertAndWait();
  ASSERT_TRUE(answers->notices.empty());
  const std::string reordered = ReadFile(dir.Path("walk1.out"));
  ASSERT_EQ(std::system((std::string(testing::OrvaneProgram()) + " convert -q " + log + " -o " +
                         cli + " -t GPS=20,0,12 -t 'Channel Spectrum=0,2' -d semicolon")
                            .c_str()),
            0);
  EXPECT_EQ(reordered, ReadFile(cli));
  EXPECT_NE(reordered, fromWindow);
  EXPECT_EQ(reordered.substr(0, reordered.find(';')), product->FieldName(gps, 20));

  // Another log starts from the table's order.
  Pick(log);
  ClickRow("lbAvailable", gps);
  EXPECT_EQ(List("clbData")->item(0)->text().toStdString(), product->FieldName(gps, 0));
}

TEST_F(WindowTest, ConvertingTwiceWritesTheSameBytesAsTheCommandLine) {
  for (const std::string format : {"vt3", "vta"}) {
    SCOPED_TRACE(format);
    *answers = Answers{};
    const std::string log = dir.Path("walk-" + format + "." + format);
    const std::string out = dir.Path("walk-" + format + ".out");
    ASSERT_EQ(
        std::system((std::string(testing::SynthProgram()) + " " + format + " --size 6000 -o " + log)
                        .c_str()),
        0);
    Pick(log);
    ASSERT_TRUE(answers->notices.empty());
    const int types = form->CurrentProduct()->TypeCount();
    ASSERT_GE(types, 3);

    // A type stands in Selected once: a second ">" adds nothing, ">>" only the types missing.
    SelectRow(1);
    SelectRow(1);
    Click("btnSelectAll1");
    QStringList order = Texts(List("lbAvailable"));
    order.move(1, 0);
    ASSERT_EQ(Texts(List("lbSelected")), order);
    // Every field of every type: whatever one line leaves behind reaches the next.
    for (int r = 0; r < types; ++r) {
      ClickRow("lbSelected", r);
      for (int f = 0; f < List("clbData")->count(); ++f) ToggleField(f);
    }

    ConvertAndWait();
    const std::string first = ReadFile(out);
    EXPECT_EQ(Status(), QStringLiteral("Done: %1 lines written to %2.")
                            .arg(std::count(first.begin(), first.end(), '\n') - 1)
                            .arg(QString::fromStdString(out)));
    // The second run replaces the first one's file, which the save chooser never confirmed.
    answers->replies.push_back(true);
    ConvertAndWait();
    EXPECT_EQ(answers->questions.size(), 1u);
    EXPECT_TRUE(answers->notices.empty());
    EXPECT_EQ(ReadFile(out), first);

    std::string command =
        std::string(testing::OrvaneProgram()) + " convert -q " + log + " -o " + out + ".cli";
    for (const QString& type : order) command += " -t '" + type.toStdString() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(out + ".cli"), first);
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 20);
  }
}

TEST_F(WindowTest, PreviewShowsTheFirstLinesTheCommandLineWritesTheCountsAndTheTrack) {
  const std::string log = dir.Path("walk.vt3");
  ASSERT_EQ(
      std::system((std::string(testing::SynthProgram()) + " vt3 --size 60000 -o " + log).c_str()),
      0);
  Pick(log);
  ASSERT_TRUE(answers->notices.empty());
  const QStringList types = Texts(List("lbAvailable"));
  const int gps = static_cast<int>(types.indexOf("GPS"));
  const int ap = static_cast<int>(types.indexOf("AP/Sta Data"));
  ASSERT_GE(gps, 0);
  ASSERT_GE(ap, 0);
  SelectRow(gps);
  SelectRow(ap);
  // Latitude, longitude and time; then channel and RSSI, which colours the track.
  ClickRow("lbSelected", 0);
  for (int f : {0, 6, 12}) ToggleField(f);
  ClickRow("lbSelected", 1);
  for (int f : {0, 3}) ToggleField(f);
  // RSSI dragged above the channel: the table shows the output's order, and the track still
  // finds the RSSI.
  ASSERT_TRUE(List("clbData")->model()->moveRow(QModelIndex(), 3, QModelIndex(), 0));
  const std::string written = ReadFile(log);

  Click("btnPreview");
  QPointer<PreviewDialog> preview = form->Preview();
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_FALSE(preview->isModal());
  QSignalSpy ended(preview.data(), &PreviewDialog::scanEnded);
  ASSERT_TRUE(ended.wait(60000));
  EXPECT_FALSE(preview->Scanning());
  // Nothing was written: the folder holds the log alone and the log is untouched.
  EXPECT_EQ(Names(), std::vector<std::string>{"walk.vt3"});
  EXPECT_EQ(ReadFile(log), written);

  const std::string cli = dir.Path("cli.txt");
  const std::string command = std::string(testing::OrvaneProgram()) + " convert -q " + log +
                              " -o - -d tab" + " -t GPS=0,6,12 -t 'AP/Sta Data=3,0' > " + cli;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<QStringList> lines;
  for (const QString& line : QString::fromStdString(ReadFile(cli)).split(QStringLiteral("\r\n")))
    if (!line.isEmpty()) lines.push_back(line.split(QLatin1Char('\t')));
  ASSERT_GT(lines.size(), 2u);

  const auto* model = Child<QTableView>("PreviewTable")->model();
  ASSERT_EQ(model->columnCount(), lines[0].size());
  QStringList header;
  for (int c = 0; c < model->columnCount(); ++c)
    header << model->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(header, lines[0]);
  const size_t rows = std::min<size_t>(PreviewScan::kTableRows, lines.size() - 1);
  ASSERT_EQ(static_cast<size_t>(model->rowCount()), rows);
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
    ASSERT_EQ(cells, lines[static_cast<size_t>(r) + 1]) << "row " << r;
  }

  const PreviewScanResult& result = preview->Result();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.bytes, static_cast<int64_t>(written.size()));
  // The lines the conversion writes, neither the records that asked for them nor more.
  EXPECT_GT(result.records, result.dataLines);
  EXPECT_EQ(result.dataLines, static_cast<int64_t>(lines.size() - 1));
  EXPECT_GT(result.fixRecords, 0);
  EXPECT_LE(result.fixRecords, result.records);
  EXPECT_FALSE(result.firstTime.empty());
  EXPECT_FALSE(result.lastDate.empty());
  // The span's ends are times the log's lines carry.
  bool firstSeen = false;
  for (size_t r = 1; r < lines.size(); ++r)
    firstSeen = firstSeen || lines[r][2] == QString::fromStdString(result.firstTime);
  EXPECT_TRUE(firstSeen) << result.firstTime;
  const QString summary = Child<QLabel>("lblPreviewSummary")->text();
  EXPECT_TRUE(summary.startsWith("QTX Vantor III\n")) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QString::fromStdString(result.lastTime)));
  EXPECT_EQ(Child<QProgressBar>("PreviewProgress")->value(), 100);

  // Every position drawn lies on a line the log writes, in metres east and north of the first
  // fix (within the lines' four decimals, which the first fix is read from too); some carry an
  // RSSI.
  const QChart* chart = Child<QChartView>("PreviewTrack")->chart();
  const LocalPlane plane = LocalPlane::At(lines[1][0].toDouble(), lines[1][1].toDouble());
  const double nearNorth = plane.North(plane.originLatitude + 1.5e-4);
  const double nearEast = plane.East(plane.originLongitude + 1.5e-4);
  int points = 0;
  bool banded = false;
  for (QAbstractSeries* series : chart->series()) {
    const auto* scatter = qobject_cast<QScatterSeries*>(series);
    ASSERT_NE(scatter, nullptr);
    points += static_cast<int>(scatter->count());
    banded = banded || (scatter->name().startsWith("RSSI") && scatter->count() > 0);
    for (const QPointF& p : scatter->points()) {
      const bool onALine = std::any_of(lines.begin() + 1, lines.end(), [&](const QStringList& l) {
        return std::abs(plane.North(l[0].toDouble()) - p.y()) < nearNorth &&
               std::abs(plane.East(l[1].toDouble()) - p.x()) < nearEast;
      });
      ASSERT_TRUE(onALine) << p.x() << " " << p.y();
    }
  }
  EXPECT_GT(points, 0);
  EXPECT_TRUE(banded);

  // Closing the preview deletes it.
  preview->close();
  ASSERT_TRUE(QTest::qWaitFor([&preview] { return preview.isNull(); }));
  EXPECT_EQ(form->Preview(), nullptr);
}

TEST_F(WindowTest, PreviewOfAMillionFixesKeepsTheWindowAnswering) {
  if (SanitizedBuild())
    GTEST_SKIP() << "a million fixes under a sanitizer take too long to scan; the window suite's "
                    "other previews cover the scan there";
  constexpr int kFixes = 1000000;
  Pick(WriteLongWalk(dir, "long.tlf", kFixes));
  ASSERT_TRUE(answers->notices.empty());
  ASSERT_EQ(Child<QLabel>("lblProductType")->text(), "QTX Tovrel");
  const QStringList types = Texts(List("lbAvailable"));
  const int gps = static_cast<int>(types.indexOf("GPS"));
  const int ap = static_cast<int>(types.indexOf("AP"));
  ASSERT_GE(gps, 0);
  ASSERT_GE(ap, 0);
  SelectRow(gps);
  SelectRow(ap);
  ClickRow("lbSelected", 0);
  for (int f : {0, 6}) ToggleField(f);
  ClickRow("lbSelected", 1);
  ToggleField(3);

  Heartbeat heartbeat;
  Click("btnPreview");
  QPointer<PreviewDialog> preview = form->Preview();
  ASSERT_TRUE(preview);
  QSignalSpy ended(preview.data(), &PreviewDialog::scanEnded);
  ASSERT_TRUE(QTest::qWaitFor([&ended] { return !ended.isEmpty(); }, 600000));
  // The track is drawn by the time the scan's end is told; a few more beats show the loop runs.
  const int beats = heartbeat.Beats();
  ASSERT_TRUE(QTest::qWaitFor([&] { return heartbeat.Beats() >= beats + 3; }));
  std::printf("longest stall of the window's thread: %lld ms, of which %lld ms its own work\n",
              static_cast<long long>(heartbeat.Longest().count()),
              static_cast<long long>(heartbeat.Busiest().count()));
  // The work the window's thread does at a stretch is what the track's size can inflate; the
  // wall-clock gap also holds the time a loaded machine gives to other processes, so it gets
  // only a bound that a freeze of the old kind (minutes) cannot meet.
  EXPECT_LT(heartbeat.Busiest(), std::chrono::milliseconds(200));
  EXPECT_LT(heartbeat.Longest(), std::chrono::seconds(10));

  EXPECT_TRUE(preview->Result().complete);
  EXPECT_GE(preview->Result().fixRecords, kFixes);
  const QChart* chart = Child<QChartView>("PreviewTrack")->chart();
  qsizetype points = 0;
  bool banded = false;
  for (QAbstractSeries* series : chart->series()) {
    const auto* scatter = qobject_cast<QScatterSeries*>(series);
    ASSERT_NE(scatter, nullptr);
    points += scatter->count();
    banded = banded || (scatter->name().startsWith("RSSI") && scatter->count() > 0);
  }
  EXPECT_GT(points, 100);
  EXPECT_TRUE(banded);
}

TEST_F(WindowTest, PreviewKeepsATabInsideAValueInItsCellAndDrawsATrackWithoutRssiInColour) {
  namespace tv = logbuild::tovrel;
  logbuild::LengthFramedLog log;
  log.record(tv::kHeader, tv::Header(0, 0));
  logbuild::SurveyWalk walk(3);
  const logbuild::Mac address = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
  for (int i = 0; i < 40; ++i) {
    log.record(tv::kGpsPosition, logbuild::BuildGpsMessage(walk.Next()));
    log.record(tv::kSsid, logbuild::SsidPayload(address, i % 2 ? "corp\tnet" : "lobby"));
  }
  Pick(dir.Write("tabs.tlf", log.bytes()));
  ASSERT_TRUE(answers->notices.empty());
  const QStringList types = Texts(List("lbAvailable"));
  SelectRow(static_cast<int>(types.indexOf("SSID Data")));
  SelectRow(static_cast<int>(types.indexOf("GPS")));
  ClickRow("lbSelected", 0);
  for (int f : {0, 1}) ToggleField(f);
  ClickRow("lbSelected", 1);
  for (int f : {0, 6}) ToggleField(f);

  Click("btnPreview");
  QPointer<PreviewDialog> preview = form->Preview();
  ASSERT_TRUE(preview);
  QSignalSpy ended(preview.data(), &PreviewDialog::scanEnded);
  ASSERT_TRUE(ended.wait(60000));
  const auto* model = Child<QTableView>("PreviewTable")->model();
  ASSERT_EQ(model->columnCount(), 4);
  ASSERT_EQ(model->rowCount(), 80);
  bool tabbed = false;
  for (int r = 0; r < model->rowCount(); ++r) {
    const QString ssid = model->index(r, 1).data().toString();
    EXPECT_TRUE(ssid == "lobby" || ssid == "corp\tnet" || ssid.isEmpty()) << ssid.toStdString();
    tabbed = tabbed || ssid == "corp\tnet";
    // The position stays in its own columns on every row.
    for (int c : {2, 3}) {
      bool number = false;
      model->index(r, c).data().toString().toDouble(&number);
      EXPECT_TRUE(number) << r << " " << c;
    }
  }
  EXPECT_TRUE(tabbed);

  // No RSSI in the selection: the positions are drawn in a colour of their own, which shows on
  // the plot, not in the theme's white.
  QChartView* view = Child<QChartView>("PreviewTrack");
  const QList<QAbstractSeries*> series = view->chart()->series();
  ASSERT_EQ(series.size(), 1);
  const auto* scatter = qobject_cast<QScatterSeries*>(series[0]);
  ASSERT_NE(scatter, nullptr);
  EXPECT_GT(scatter->count(), 10);
  const QColor colour = scatter->color();
  const QImage shot = view->grab().toImage();
  int marked = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixelColor(x, y) == colour) ++marked;
  EXPECT_GT(marked, 100) << colour.name().toStdString();
  EXPECT_GT(colour.lightnessF(), 0.0);
  EXPECT_LT(colour.lightnessF(), 0.8);
  EXPECT_NE(scatter->borderColor().lightnessF(), 1.0);
  // A plot with room to read it.
  EXPECT_GE(view->height(), 300);
}

// The window's delimiter choices and the command line's words are one list: each choice, by the
// text the window shows, writes what `-d` with its word writes.
TEST_F(WindowTest, EachDelimiterChoiceWritesWhatTheCommandLineWordWrites) {
  const std::string log = dir.Path("walk.vt3");
  ASSERT_EQ(
      std::system((std::string(testing::SynthProgram()) + " vt3 --size 20000 -o " + log).c_str()),
      0);
  Pick(log);
  const QStringList types = Texts(List("lbAvailable"));
  SelectRow(static_cast<int>(types.indexOf("GPS")));
  SelectRow(static_cast<int>(types.indexOf("Channel Spectrum")));
  for (int row : {0, 1}) {
    ClickRow("lbSelected", row);
    ToggleField(0);
    ToggleField(2);
  }
  QStringList shown;
  for (const QRadioButton* b : Child<QGroupBox>("rgDelimiter")->findChildren<QRadioButton*>())
    shown << b->text();
  EXPECT_EQ(shown, QStringList({"Comma", "Semi-Colon", "Space", "Tab"}));

  const std::string out = dir.Path("walk.out");
  const std::string cli = dir.Path("cli.txt");
  const std::tuple<const char*, const char*, char> choices[] = {{"Comma", "comma", ','},
                                                                {"Semi-Colon", "semicolon", ';'},
                                                                {"Space", "space", ' '},
                                                                {"Tab", "tab", '\t'}};
  for (const auto& [label, word, character] : choices) {
    SCOPED_TRACE(label);
    PressRadio("rgDelimiter", label);
    EXPECT_EQ(form->CurrentDelimiter(), character);
    std::filesystem::remove(out);
    ConvertAndWait();
    ASSERT_TRUE(answers->notices.empty());
    const std::string command = std::string(testing::OrvaneProgram()) + " convert -q " + log +
                                " -o " + cli + " -t GPS=0,2 -t 'Channel Spectrum=0,2' -d " + word;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string fromWindow = ReadFile(out);
    EXPECT_EQ(fromWindow, ReadFile(cli));
    EXPECT_NE(fromWindow.find(std::string("Deg.)") + character), std::string::npos);
  }
}

TEST_F(WindowTest, PreviewColoursTheTrackByTheAccessPointsRssiNotBySpectrumLevels) {
  const std::string log = dir.Path("walk.vt3");
  ASSERT_EQ(
      std::system((std::string(testing::SynthProgram()) + " vt3 --size 60000 -o " + log).c_str()),
      0);
  Pick(log);
  const QStringList types = Texts(List("lbAvailable"));
  // The full spectrum comes first, and its levels are titled RSSI too.
  SelectRow(static_cast<int>(types.indexOf("Full Spectrum")));
  SelectRow(static_cast<int>(types.indexOf("AP/Sta Data")));
  ClickRow("lbSelected", 0);
  ToggleField(0);
  ClickRow("lbSelected", 1);
  const int ap = static_cast<int>(types.indexOf("AP/Sta Data"));
  const std::shared_ptr<Product> product = form->CurrentProduct();
  int rssiField = -1;
  for (int f = 0; f < product->FieldCount(ap); ++f)
    if (product->FieldName(ap, f) == "RSSI") rssiField = f;
  ASSERT_GE(rssiField, 0);
  ToggleField(0);
  ToggleField(rssiField);

  // As PREVIEW hands the window's selection over.
  PreviewScan scan(product, form->Book().Current());
  ASSERT_TRUE(RunScanToEnd(scan));
  // The column after the spectrum's levels and the access point's first field.
  ASSERT_GT(scan.Titles().size(), 2);
  EXPECT_EQ(scan.RssiColumn(), scan.Titles().size() - 1);
  EXPECT_EQ(scan.Titles().back(), "RSSI");
  EXPECT_EQ(scan.Titles().front(), "RSSI");
  // Every RSSI on the track is an access point's: a whole number, as its column writes it.
  int withRssi = 0;
  for (const TrackPoint& p : scan.Track()) {
    if (!p.rssi) continue;
    ++withRssi;
    EXPECT_EQ(*p.rssi, std::round(*p.rssi));
  }
  EXPECT_GT(withRssi, 0);
}

TEST_F(WindowTest, ClosingThePreviewStopsItsScanAndTheWindowAnswersMeanwhile) {
  // Nothing loaded, nothing to preview.
  Click("btnPreview");
  EXPECT_EQ(form->Preview(), nullptr);

  Pick(SlowLogFile("big.vt3", 200000));
  SelectAndTick(0);
  Click("btnPreview");
  QPointer<PreviewDialog> preview = form->Preview();
  ASSERT_TRUE(preview);
  QProgressBar* progress = Child<QProgressBar>("PreviewProgress");
  const auto* model = Child<QTableView>("PreviewTable")->model();
  // The table fills long before the scan ends, from the selection as it was at the click.
  ASSERT_TRUE(QTest::qWaitFor([model] { return model->rowCount() == PreviewScan::kTableRows; }));
  EXPECT_EQ(model->columnCount(), 1);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Value");
  // The stand-in reads its identifier's bytes as records too: "S" first.
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("83"));
  ASSERT_TRUE(QTest::qWaitFor([progress] { return progress->value() > 0; }, 30000));
  EXPECT_LT(progress->value(), 100);

  // The window takes clicks while the scan reads.
  Click("btnDeselectAll1");
  EXPECT_EQ(List("lbSelected")->count(), 0);
  EXPECT_TRUE(preview->Scanning());

  // A second PREVIEW replaces the first, whose scan stops with it.
  Click("btnPreview");
  ASSERT_TRUE(QTest::qWaitFor([&preview] { return preview.isNull(); }));
  preview = form->Preview();
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->Scanning());

  const auto start = std::chrono::steady_clock::now();
  preview->close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_TRUE(QTest::qWaitFor([&preview] { return preview.isNull(); }));

  // Quitting with a preview scanning closes it without a question and without waiting for it.
  Click("btnPreview");
  ASSERT_TRUE(form->Preview());
  const auto quit = std::chrono::steady_clock::now();
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(answers->questions.empty());
  form.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(2));
}

TEST_F(WindowTest, UnrecognisedFileShowsTheNoticeAndChangesNothing) {
  const std::string junk = dir.Write("junk.vt3", std::string("hello"));
  // With no log loaded before, the fields go back to empty.
  Pick(junk);
  ASSERT_EQ(answers->notices.size(), 1u);
  EXPECT_EQ(Text("edLogFile"), "");
  EXPECT_EQ(Text("edOutFile"), "");
  EXPECT_EQ(Child<QLabel>("lblProductType")->text(), "(none)");
  EXPECT_FALSE(form->CurrentProduct());

  const std::string log = SlowLogFile("first.vt3", 10);
  Pick(log);
  const std::shared_ptr<Product> product = form->CurrentProduct();
  ASSERT_TRUE(product);
  SelectAndTick(0);
  const std::string target = dir.Path("chosen.out");
  answers->outputs.push_back(QString::fromStdString(target));
  Click("btnOutputBrowse1");

  // A cancelled chooser changes nothing.
  answers->inputs.push_back(std::nullopt);
  Click("btnInputBrowse1");
  EXPECT_EQ(List("lbSelected")->count(), 1);
  EXPECT_EQ(Text("edLogFile").toStdString(), log);

  // A file that is no log, and one that cannot be read: only the notice differs.
  const std::string gone = dir.Path("gone.tlf");
  const std::pair<std::string, std::pair<NoticeKind, QString>> picks[] = {
      {junk, {kInformation, "Not a Valid WLAN File."}},
      {gone,
       {kError, QString::fromStdString("Cannot open the input file " + gone +
                                       ": No such file or directory.")}},
  };
  for (const auto& [path, notice] : picks) {
    SCOPED_TRACE(path);
    answers->notices.clear();
    Pick(path);
    ASSERT_EQ(answers->notices.size(), 1u);
    EXPECT_EQ(answers->notices[0], notice);
    EXPECT_EQ(form->CurrentProduct(), product);
    EXPECT_EQ(Child<QLabel>("lblProductType")->text(), "QTX Slow");
    EXPECT_EQ(Texts(List("lbAvailable")), QStringList({"Count"}));
    EXPECT_EQ(Texts(List("lbSelected")), QStringList({"Count"}));
    EXPECT_EQ(Texts(List("clbData")), QStringList({"Value"}));
    EXPECT_TRUE(form->Book().Current().IsSelected(0));
    EXPECT_TRUE(form->Book().Current().IsChecked(0, 0));
    EXPECT_EQ(Text("edLogFile").toStdString(), log);
    EXPECT_EQ(Text("edOutFile").toStdString(), target);
  }

  // What converts is the log still shown, into the output still shown.
  answers->notices.clear();
  ConvertAndWait();
  EXPECT_TRUE(answers->notices.empty());
  std::string expected = "Value\r\n83\r\n76\r\n79\r\n87\r\n";  // "SLOW", then the x's
  for (int i = 0; i < 10; ++i) expected += "120\r\n";
  EXPECT_EQ(ReadFile(target), expected);
  EXPECT_EQ(Names(), (std::vector<std::string>{"chosen.out", "first.vt3", "junk.vt3"}));
}

TEST_F(WindowTest, FailedRunsGiveAnErrorNoticeAndTheStatusLineSaysTheSame) {
  const std::string log = SlowLogFile("short.vt3", 3);
  const std::string before = ReadFile(log);
  const std::string throwing = dir.Write("throwing.vt3", "THRW");

  struct Case {
    std::string log;
    std::string target;
    QString says;
    bool removeLog = false;
    // The text names the input, at fault, rather than an output that never was.
    bool namesInput = false;
    std::string names() const { return namesInput ? log : target; }
  };
  const Case cases[] = {
      {log, dir.Path("no-such-folder/out.out"), "Cannot create the output file"},
      {log, log, "it is the input file"},
      {kUnreadable, dir.Path("mem.out"),
       "Cannot read the input file /proc/self/mem: Input/output error. Nothing was written.", false,
       true},
      {dir.Write("vanished.vt3", "SLOWxx"), dir.Path("vanished.out"), "Cannot open the input file",
       true, true},
      // An exception from a reader ends the run, not the program.
      {throwing, dir.Path("throwing.out"), "unexpected error: record table overrun"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    answers->notices.clear();
    Pick(c.log);
    ASSERT_TRUE(answers->notices.empty());
    SelectAndTick(0);
    answers->outputs.push_back(QString::fromStdString(c.target));
    Click("btnOutputBrowse1");
    ASSERT_EQ(Text("edOutFile").toStdString(), c.target);
    if (c.removeLog) std::filesystem::remove(c.log);
    if (c.target == c.log)
      Click("btnConvert1");  // refused before any run starts
    else
      ConvertAndWait();
    ASSERT_EQ(answers->notices.size(), 1u);
    EXPECT_EQ(answers->notices[0].first, kError);
    EXPECT_EQ(answers->notices[0].second, Status());
    EXPECT_TRUE(Status().contains(QString::fromStdString(c.names()))) << Status().toStdString();
    EXPECT_TRUE(Status().contains(c.says)) << Status().toStdString();
    EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
    EXPECT_EQ(form->RunsUnderWay(), 0u);
  }
  EXPECT_EQ(ReadFile(log), before);
  EXPECT_EQ(Names(), (std::vector<std::string>{"short.vt3", "throwing.vt3"}));

  // A cancelled save chooser keeps the path.
  Click("btnOutputBrowse1");
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("throwing.out"));
}

TEST_F(WindowTest, AnOutputThatIsTheInputIsRefusedBeforeAnyoneIsAskedToReplaceIt) {
  // A log named like a MapInfo table's data file.
  const std::string log = dir.Write("walk.dat", "SLOWxxx");
  std::filesystem::create_symlink(log, dir.Path("link.out"));
  struct Case {
    const char* radio;
    std::string output;
  };
  const Case cases[] = {
      {"None", log},
      {"None", dir.Path("link.out")},
      {"None", dir.Path("./walk.dat")},
      // Its companion files are outputs too.
      {"MapInfo", dir.Path("walk.tab")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    answers->notices.clear();
    Pick(log);
    SelectAndTick(0);
    PressRadio("rgOutputFormat", c.radio);
    // Typed, not chosen in the save chooser: a file that exists would be asked about.
    Child<QLineEdit>("edOutFile")->setText(QString::fromStdString(c.output));
    Click("btnConvert1");
    EXPECT_TRUE(answers->questions.empty());
    EXPECT_EQ(form->RunsUnderWay(), 0u);
    ASSERT_EQ(answers->notices.size(), 1u);
    EXPECT_EQ(answers->notices[0].first, kError);
    EXPECT_TRUE(answers->notices[0].second.contains("it is the input file"))
        << answers->notices[0].second.toStdString();
  }
  EXPECT_EQ(ReadFile(log), "SLOWxxx");
}

TEST_F(WindowTest, AConnectionStringWithAFileFormatIsRefusedWithoutItsPassword) {
  const std::string log = dir.Write("walk.dat", "SLOWxxx");
  for (const char* radio : {"None", "MapInfo"}) {
    SCOPED_TRACE(radio);
    answers->notices.clear();
    Pick(log);
    SelectAndTick(0);
    PressRadio("rgOutputFormat", radio);
    // Relative to the working folder, where a file of this name would land.
    Child<QLineEdit>("edOutFile")->setText("PG:dbname=survey password=s3cret");
    Click("btnConvert1");
    EXPECT_TRUE(answers->questions.empty());
    EXPECT_EQ(form->RunsUnderWay(), 0u);
    ASSERT_EQ(answers->notices.size(), 1u);
    EXPECT_EQ(answers->notices[0].first, kError);
    EXPECT_TRUE(answers->notices[0].second.contains("database connection string"))
        << answers->notices[0].second.toStdString();
    EXPECT_FALSE(answers->notices[0].second.contains("s3cret"));
  }
}

TEST_F(WindowTest, GpsAloneOnAVantorLogIsToldBeforeAnEmptyFileIsWritten) {
  const std::string log = dir.Path("walk.vt3");
  ASSERT_EQ(
      std::system((std::string(testing::SynthProgram()) + " vt3 --size 30000 -o " + log).c_str()),
      0);
  Pick(log);
  const QStringList types = Texts(List("lbAvailable"));
  SelectRow(static_cast<int>(types.indexOf("GPS")));
  ClickRow("lbSelected", 0);
  ToggleField(0);
  Click("btnConvert1");
  EXPECT_EQ(form->RunsUnderWay(), 0u);
  ASSERT_EQ(answers->notices.size(), 1u);
  EXPECT_EQ(answers->notices[0].first, kInformation);
  EXPECT_TRUE(answers->notices[0].second.startsWith("Nothing to convert: "))
      << answers->notices[0].second.toStdString();
  EXPECT_TRUE(answers->notices[0].second.contains("AP/Sta Data"));
  EXPECT_EQ(Names(), std::vector<std::string>{"walk.vt3"});

  // With a type whose records give lines, it converts.
  answers->notices.clear();
  SelectRow(static_cast<int>(types.indexOf("AP/Sta Data")));
  ConvertAndWait();
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_TRUE(Status().startsWith("Done: ")) << Status().toStdString();
  EXPECT_FALSE(Status().startsWith("Done: 0 lines"));

  // The command line says the same on standard error, with a usage status, and writes nothing.
  const std::string err = dir.Path("cli.err");
  const int status = std::system((std::string(testing::OrvaneProgram()) + " convert -q " + log +
                                  " -o " + dir.Path("cli.out") + " -t GPS 2> " + err)
                                     .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(ReadFile(err).find("nothing to convert"), std::string::npos) << ReadFile(err);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("cli.out")));
}

TEST_F(WindowTest, LoadingAnotherLogClearsTheStatusAndTheSaveChooserMovesNoOptionGroup) {
  Pick(dir.Write("cut.vt3", "SLOWxx!yy"));
  SelectAndTick(0);
  ConvertAndWait();
  ASSERT_TRUE(Status().startsWith("Done: "));
  Pick(SlowLogFile("next.vt3", 3));
  EXPECT_EQ(Status(), "");

  auto places = [this] {
    std::vector<QRect> rects;
    for (const char* name : {"rgOutputFormat", "rgDelimiter", "cbFieldTitles1", "lbAvailable"}) {
      const QWidget* w = Child<QWidget>(name);
      rects.emplace_back(w->mapTo(form.get(), QPoint(0, 0)), w->size());
    }
    return rects;
  };
  const std::vector<QRect> before = places();
  for (const OutputFilter& f : OutputFilters()) {
    SCOPED_TRACE(f.filter.toStdString());
    answers->outputs.push_back(QString::fromStdString(dir.Path("next")));
    answers->outputPicks.push_back(f.filter);
    Click("btnOutputBrowse1");
    ASSERT_EQ(form->CurrentOutputFormat(), f.format);
    Settle();
    EXPECT_EQ(places(), before);
  }
}

TEST_F(WindowTest, TheInputFieldLoadsOnEnterAndBeforeAConversion) {
  const std::string first = SlowLogFile("first.vt3", 5);
  const std::string second = SlowLogFile("second.vt3", 7);
  TypeInput(first, true);
  ASSERT_TRUE(answers->notices.empty());
  EXPECT_EQ(Child<QLabel>("lblProductType")->text(), "QTX Slow");
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("first.out"));
  EXPECT_EQ(Texts(List("lbAvailable")), QStringList({"Count"}));
  const std::shared_ptr<Product> product = form->CurrentProduct();
  ASSERT_TRUE(product);
  SelectAndTick(0);

  // A path that is no log, entered or left typed when CONVERT DATA is pressed: the notice, the
  // window as it was, and nothing converted.
  for (bool enter : {true, false}) {
    SCOPED_TRACE(enter);
    answers->notices.clear();
    TypeInput(dir.Write("junk.vt3", "hello"), enter);
    if (!enter) Click("btnConvert1");
    ASSERT_EQ(answers->notices.size(), 1u);
    EXPECT_EQ(answers->notices[0].second, "Not a Valid WLAN File.");
    EXPECT_EQ(Text("edLogFile").toStdString(), first);
    EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("first.out"));
    EXPECT_EQ(form->CurrentProduct(), product);
    EXPECT_EQ(form->RunsUnderWay(), 0u);
  }

  // A log typed but not entered loads before anything converts: its selection starts empty.
  answers->notices.clear();
  TypeInput(second, false);
  Click("btnConvert1");
  EXPECT_NE(form->CurrentProduct(), product);
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("second.out"));
  ASSERT_EQ(answers->notices.size(), 1u);
  EXPECT_EQ(answers->notices[0].second,
            "Nothing to convert: move at least one data type to Selected.");
  SelectAndTick(0);
  ConvertAndWait();
  const std::string out = ReadFile(dir.Path("second.out"));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 4 + 7);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"first.vt3", "junk.vt3", "second.out", "second.vt3"}));
}

TEST_F(WindowTest, LoadingALogEmptiesTheFieldListOfTheLogBefore) {
  Pick(SlowLogFile("first.vt3", 3));
  SelectRow(0);
  ClickRow("lbSelected", 0);
  ASSERT_EQ(Texts(List("clbData")), QStringList({"Value"}));
  Pick(SlowLogFile("second.vt3", 3));
  // A tick in a list left on show would have reached the same type of this log.
  EXPECT_EQ(List("clbData")->count(), 0);
  EXPECT_EQ(form->Book().CurrentType(), -1);
  EXPECT_EQ(List("lbSelected")->count(), 0);
}

TEST_F(WindowTest, ConvertRefusesAnEmptySelectionAndAsksBeforeReplacingAFile) {
  const std::string target = dir.Write("log.out", "kept");
  Pick(SlowLogFile("log.vt3", 3));
  const std::string converted = "Value\r\n83\r\n76\r\n79\r\n87\r\n120\r\n120\r\n120\r\n";

  // Nothing selected, then a type with no field ticked: said, and nothing written.
  Click("btnConvert1");
  SelectRow(0);
  Click("btnConvert1");
  ASSERT_EQ(answers->notices.size(), 2u);
  EXPECT_EQ(answers->notices[0],
            std::make_pair(kInformation,
                           QStringLiteral("Nothing to convert: move at least one data type to "
                                          "Selected.")));
  EXPECT_EQ(answers->notices[1],
            std::make_pair(kInformation, QStringLiteral("Nothing to convert: tick at least one "
                                                        "field of a selected data type.")));
  EXPECT_TRUE(answers->questions.empty());
  EXPECT_EQ(ReadFile(target), "kept");

  // The proposed output exists: No keeps it, Yes replaces it.
  ClickRow("lbSelected", 0);
  ToggleField(0);
  answers->replies = {false};
  Click("btnConvert1");
  EXPECT_EQ(form->RunsUnderWay(), 0u);
  ASSERT_EQ(answers->questions.size(), 1u);
  EXPECT_EQ(answers->questions[0],
            QStringLiteral("%1 already exists. Replace it?").arg(QString::fromStdString(target)));
  EXPECT_EQ(ReadFile(target), "kept");
  answers->replies = {true};
  ConvertAndWait();
  EXPECT_EQ(ReadFile(target), converted);

  // The save chooser asked already; a name typed after it is asked about again.
  answers->outputs.push_back(QString::fromStdString(target));
  Click("btnOutputBrowse1");
  ConvertAndWait();
  EXPECT_EQ(answers->questions.size(), 2u);
  const std::string other = dir.Write("other.out", "mine");
  Child<QLineEdit>("edOutFile")->setText(QString::fromStdString(other));
  answers->replies = {false};
  Click("btnConvert1");
  EXPECT_EQ(answers->questions.size(), 3u);
  EXPECT_EQ(ReadFile(other), "mine");
  EXPECT_EQ(answers->notices.size(), 2u);
}

TEST_F(WindowTest, TheStepsKeepTheirPlacesWhenTheGaugeHidesAndTheStatusSaysWhatWasLeft) {
  // Six records, then the data ends at the '!' with five bytes of the file unread.
  Pick(dir.Write("cut.vt3", "SLOWxx!yyyy"));
  SelectAndTick(0);
  auto places = [this] {
    std::vector<QRect> rects;
    for (const char* name :
         {"edLogFile", "lbAvailable", "clbData", "btnConvert1", "lblRunStatus"}) {
      const QWidget* w = Child<QWidget>(name);
      rects.emplace_back(w->mapTo(form.get(), QPoint(0, 0)), w->size());
    }
    return rects;
  };
  // The gauge area looks the same before the first run and after it: empty.
  QProgressBar* gauge = Child<QProgressBar>("ProgressBar");
  ASSERT_FALSE(gauge->isVisible());
  const std::vector<QRect> before = places();
  ConvertAndWait();
  ASSERT_FALSE(gauge->isVisible());
  Settle();
  EXPECT_EQ(places(), before);
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_EQ(Status(), QStringLiteral("Done: 6 lines written to %1. The last 5 bytes of the log "
                                     "were not converted: its data ends before the end of the "
                                     "file.")
                          .arg(QString::fromStdString(dir.Path("cut.out"))));
}

TEST_F(WindowTest, StopEndsTheOneRunThatAnotherLogCannotJoin) {
  const std::string first = SlowLogFile("first.vt3", 20000);
  const std::string target = dir.Write("first.out", std::string("kept"));
  Pick(first);
  SelectAndTick(0);
  QPushButton* convert = Child<QPushButton>("btnConvert1");
  QPushButton* stop = Child<QPushButton>("btnStop");
  answers->replies.push_back(true);
  Click("btnConvert1");
  ASSERT_EQ(answers->questions.size(), 1u);
  EXPECT_TRUE(answers->questions[0].contains(QString::fromStdString(target)));
  EXPECT_FALSE(convert->isEnabled());
  EXPECT_TRUE(stop->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([this] { return Child<QProgressBar>("ProgressBar")->value() > 0; }));
  // A second click on the busy product starts nothing.
  Click("btnConvert1");
  EXPECT_EQ(form->RunsUnderWay(), 1u);

  // Another log loaded with Enter during the run starts no second run: the gauge, STOP and the
  // status line belong to the first.
  TypeInput(SlowLogFile("second.vt3", 20000), true);
  ASSERT_EQ(Child<QLabel>("lblProductType")->text(), "QTX Slow");
  EXPECT_NE(form->CurrentProduct(), nullptr);
  EXPECT_FALSE(convert->isEnabled());
  SelectAndTick(0);
  Click("btnConvert1");
  EXPECT_EQ(form->RunsUnderWay(), 1u);
  QMetaObject::invokeMethod(form.get(), "btnConvert1Click");
  EXPECT_EQ(form->RunsUnderWay(), 1u);

  Click("btnStop");
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->RunsUnderWay() == 0; }, 30000));
  EXPECT_TRUE(convert->isEnabled());
  EXPECT_FALSE(stop->isVisible());
  EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_TRUE(Status().startsWith("Stopped: ")) << Status().toStdString();
  EXPECT_TRUE(Status().contains(QString::fromStdString(target))) << Status().toStdString();
  // A stopped run leaves the target as it was and no temporary file beside it.
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_EQ(Names(), (std::vector<std::string>{"first.out", "first.vt3", "second.vt3"}));

  // Into a file that did not exist: nothing was left as it was, nothing was written.
  Click("btnConvert1");
  ASSERT_TRUE(QTest::qWaitFor([this] { return Child<QProgressBar>("ProgressBar")->value() > 0; }));
  Click("btnStop");
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->RunsUnderWay() == 0; }, 30000));
  EXPECT_EQ(Status(), "Stopped: nothing was written.");
  EXPECT_EQ(Names(), (std::vector<std::string>{"first.out", "first.vt3", "second.vt3"}));
}

TEST_F(WindowTest, QuittingDuringARunAsksAndStopsTheRunsOnlyOnYes) {
  // A run blocked on an output nobody reads.
  const std::string fifo = dir.Path("nobody-reads.out");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Pick(SlowLogFile("blocked.vt3", 10));
  SelectAndTick(0);
  answers->outputs.push_back(QString::fromStdString(fifo));
  Click("btnOutputBrowse1");
  Click("btnConvert1");
  ASSERT_EQ(form->RunsUnderWay(), 1u);
  QAction* exit = form->findChild<QAction*>("Exit2");
  ASSERT_NE(exit, nullptr);

  // No keeps the window and the runs, whichever way the user asked to quit.
  answers->replies = {false, false};
  exit->trigger();
  EXPECT_FALSE(form->close());
  EXPECT_EQ(answers->questions,
            std::vector<QString>(2, "A conversion is under way. Stop it and quit?"));
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->RunsUnderWay(), 1u);

  answers->replies = {true};
  exit->trigger();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->RunsUnderWay(), 0u);
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"blocked.vt3", "nobody-reads.out"}));
  form.reset();
}

TEST_F(WindowTest, AboutOpensOnceHoweverOftenItIsAskedFor) {
  QAction* about = form->findChild<QAction*>("About2");
  ASSERT_NE(about, nullptr);
  about->trigger();
  about->trigger();
  auto shown = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TdlgAbout*>(w) && w->isVisible()) ++n;
    return n;
  };
  EXPECT_EQ(shown(), 1);
  TdlgAbout* dialog = form->About();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->windowTitle(), "About");
  EXPECT_EQ(dialog->size(), QSize(369, 170));
  QStringList texts;
  for (const QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Orvane (WLAN VERSION)"));
  EXPECT_TRUE(texts.contains("Version 4.04"));

  QTest::mouseClick(dialog->findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
  EXPECT_EQ(shown(), 0);
  about->trigger();
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(form->About(), dialog);
}

// A drag from a file manager: the files as a list of URLs, and as the text a field would paste.
std::unique_ptr<QMimeData> UrlList(const QStringList& urls) {
  auto mime = std::make_unique<QMimeData>();
  QList<QUrl> list;
  for (const QString& url : urls) list << QUrl(url);
  mime->setUrls(list);
  mime->setText(urls.join('\n'));
  return mime;
}

QString FileUrl(const std::string& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path)).toString();
}

TEST_F(WindowTest, OpensTheFirstFileOfACommandLineOrADropAsBrowseDoes) {
  const std::string first = SlowLogFile("first.vt3", 5);
  const std::string second = SlowLogFile("second.vt3", 5);

  // Paths that name no file are passed over for the first that does.
  EXPECT_TRUE(form->OpenPaths({QString::fromStdString(dir.Path("missing.vt3")),
                               QString::fromStdString(dir.Root().string()),
                               QString::fromStdString(first), QString::fromStdString(second)}));
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_EQ(Text("edLogFile").toStdString(), first);
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("first.out"));
  EXPECT_EQ(Child<QLabel>("lblProductType")->text(), "QTX Slow");
  const std::shared_ptr<Product> product = form->CurrentProduct();

  // With none, the user is told why the first cannot be opened, and the window keeps its log.
  const std::string missing = dir.Path("missing.vt3");
  EXPECT_FALSE(form->OpenPaths({QString::fromStdString(missing)}));
  ASSERT_EQ(answers->notices.size(), 1u);
  EXPECT_EQ(answers->notices[0].second,
            QString::fromStdString("Cannot open the input file " + missing +
                                   ": No such file or directory."));
  EXPECT_EQ(form->CurrentProduct(), product);
  EXPECT_FALSE(form->OpenPaths({}));
  answers->notices.clear();

  // Dropped on the Input field or on the window (where drops on the lists and buttons arrive):
  // the log loads, and the field shows its path, not the link's text. The window refuses a web
  // link alone.
  QLineEdit* input = Child<QLineEdit>("edLogFile");
  struct Drop {
    QWidget* target;
    QStringList urls;
    std::string loads;  // empty: refused
  };
  const Drop drops[] = {
      {input, {"https://example.org/a.vt3", FileUrl(second)}, second},
      {form.get(), {FileUrl(first)}, first},
      {form.get(), {"https://example.org/a.vt3"}, ""},
  };
  std::shared_ptr<Product> loaded = product;
  for (const Drop& d : drops) {
    SCOPED_TRACE(d.urls.join(' ').toStdString());
    const QString before = input->text();
    std::unique_ptr<QMimeData> mime = UrlList(d.urls);
    const QPoint at = d.target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d.target, &enter);
    if (d.loads.empty()) {
      EXPECT_FALSE(enter.isAccepted());
      Settle();
      EXPECT_EQ(input->text(), before);
      EXPECT_EQ(form->CurrentProduct(), loaded);
      continue;
    }
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d.target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The log loads once the drop has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->CurrentProduct() != loaded; }));
    EXPECT_EQ(Text("edLogFile").toStdString(), d.loads);
    loaded = form->CurrentProduct();
  }
  EXPECT_TRUE(answers->notices.empty());
}

TEST_F(WindowTest, OpenRecentListsTheLastEightLogsNewestFirstAcrossSessions) {
  std::vector<std::string> logs;
  for (int i = 0; i < 10; ++i) logs.push_back(SlowLogFile("log" + std::to_string(i) + ".vt3", 2));
  auto recent = [this] {
    QStringList paths;
    for (const QAction* a : form->findChild<QMenu*>("OpenRecent")->actions())
      if (a->isVisible()) paths << a->data().toString();
    return paths;
  };
  auto paths = [&logs](std::initializer_list<int> order) {
    QStringList list;
    for (int i : order) list << QString::fromStdString(logs[static_cast<size_t>(i)]);
    return list;
  };

  // By every way of opening; a file that is no log is not remembered.
  for (int i = 0; i < 9; ++i) Pick(logs[static_cast<size_t>(i)]);
  Pick(dir.Write("junk.vt3", "hello"));
  TypeInput(logs[2], true);
  form->OpenPaths({QString::fromStdString(logs[9])});
  const QStringList expected = paths({9, 2, 8, 7, 6, 5, 4, 3});
  EXPECT_EQ(form->RecentFiles(), expected);
  EXPECT_EQ(recent(), expected);
  QMenu* menu = form->findChild<QMenu*>("OpenRecent");
  EXPECT_TRUE(menu->isEnabled());
  EXPECT_EQ(menu->actions().front()->text(),
            QStringLiteral("&1 %1").arg(QString::fromStdString(logs[9])));

  // A relative path is remembered as the file it named.
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.Root().string())));
  form->OpenPaths({"log0.vt3"});
  QDir::setCurrent(cwd);
  EXPECT_EQ(form->RecentFiles().front(), QString::fromStdString(logs[0]));

  Restart();
  EXPECT_EQ(recent(), paths({0, 9, 2, 8, 7, 6, 5, 4}));
  // An entry loads like BROWSE and moves to the top.
  menu = form->findChild<QMenu*>("OpenRecent");
  menu->actions()[3]->trigger();
  EXPECT_EQ(Text("edLogFile").toStdString(), logs[8]);
  EXPECT_EQ(recent(), paths({8, 0, 9, 2, 7, 6, 5, 4}));
  const std::shared_ptr<Product> product = form->CurrentProduct();

  // One whose file went: the usual notice, the window as it was, and the entry dropped.
  std::filesystem::remove(logs[2]);
  menu->actions()[3]->trigger();
  ASSERT_EQ(answers->notices.size(), 1u);
  EXPECT_EQ(answers->notices[0],
            std::make_pair(kError, QString::fromStdString("Cannot open the input file " + logs[2] +
                                                          ": No such file or directory.")));
  EXPECT_EQ(form->CurrentProduct(), product);
  EXPECT_EQ(Text("edLogFile").toStdString(), logs[8]);
  EXPECT_EQ(recent(), paths({8, 0, 9, 7, 6, 5, 4}));
  Restart();
  EXPECT_EQ(recent(), paths({8, 0, 9, 7, 6, 5, 4}));
}

TEST_F(WindowTest, TheNextSessionStartsWithTheOptionsFoldersAndPlaceOfTheLast) {
  auto chosen = [this](const char* group) {
    for (const QRadioButton* b : Child<QGroupBox>(group)->findChildren<QRadioButton*>())
      if (b->isChecked()) return b->text();
    return QString();
  };
  auto press = [this](const char* group, const char* text) {
    for (QRadioButton* b : Child<QGroupBox>(group)->findChildren<QRadioButton*>())
      if (b->text() == QLatin1String(text)) QTest::mouseClick(b, Qt::LeftButton);
  };
  std::filesystem::create_directories(dir.Path("logs"));
  std::filesystem::create_directories(dir.Path("outs"));
  const std::string log = SlowLogFile("logs/walk.vt3", 3);

  // The first session: the system's folders, then the user's choices.
  Click("btnOutputBrowse1");
  Pick(log);
  answers->outputs.push_back(QString::fromStdString(dir.Path("outs/walk.out")));
  Click("btnOutputBrowse1");
  EXPECT_EQ(answers->inputFolders, std::vector<QString>{""});
  // The save chooser opens where the proposed output is, its name filled in; with none, where
  // the system likes.
  EXPECT_EQ(answers->outputFolders,
            (std::vector<QString>{"", QString::fromStdString(dir.Path("logs"))}));
  EXPECT_EQ(answers->outputNames, (std::vector<QString>{"", "walk.out"}));
  press("rgDelimiter", "Tab");
  press("rgOutputFormat", "Excel");
  QTest::mouseClick(Child<QCheckBox>("cbFieldTitles1"), Qt::LeftButton);
  form->resize(900, 640);
  Settle();
  Restart();

  EXPECT_EQ(chosen("rgDelimiter"), "Tab");
  EXPECT_EQ(form->CurrentDelimiter(), '\t');
  EXPECT_EQ(chosen("rgOutputFormat"), "Excel");
  EXPECT_FALSE(Child<QCheckBox>("cbFieldTitles1")->isChecked());
  EXPECT_EQ(form->size(), QSize(900, 640));
  Click("btnInputBrowse1");
  Click("btnOutputBrowse1");
  EXPECT_EQ(answers->inputFolders, std::vector<QString>{QString::fromStdString(dir.Path("logs"))});
  EXPECT_EQ(answers->outputFolders, std::vector<QString>{QString::fromStdString(dir.Path("outs"))});
  // The workbook has no delimiter: the choice shows, disabled, and comes back with the text.
  EXPECT_FALSE(Child<QGroupBox>("rgDelimiter")->isEnabled());
  press("rgDelimiter", "Comma");
  EXPECT_EQ(form->CurrentDelimiter(), '\t');
  // Remembered, not fixed: the session after takes the defaults back when they are chosen.
  press("rgOutputFormat", "None");
  EXPECT_TRUE(Child<QGroupBox>("rgDelimiter")->isEnabled());
  press("rgDelimiter", "Comma");
  QTest::mouseClick(Child<QCheckBox>("cbFieldTitles1"), Qt::LeftButton);
  Restart();
  EXPECT_EQ(chosen("rgDelimiter"), "Comma");
  EXPECT_EQ(chosen("rgOutputFormat"), "None");
  EXPECT_TRUE(Child<QCheckBox>("cbFieldTitles1")->isChecked());
}

TEST_F(WindowTest, TheOutputFormatNamesTheOutputSetsTheOptionsAndComesFromEitherChooser) {
  const std::string log = SlowLogFile("walk.vt3", 3);
  Pick(log);
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("walk.out"));
  QGroupBox* delimiter = Child<QGroupBox>("rgDelimiter");
  QCheckBox* titles = Child<QCheckBox>("cbFieldTitles1");
  QLabel* named = Child<QLabel>("lblOutputFormat");

  // Options kept while they do not apply: Tab and no titles, set for the text.
  PressRadio("rgDelimiter", "Tab");
  QTest::mouseClick(titles, Qt::LeftButton);
  struct Case {
    const char* radio;
    OutputFormat format;
    const char* extension;
    bool delimiter;
    bool titles;
  };
  for (const Case& c : {Case{"Excel", OutputFormat::kXlsx, ".xlsx", false, true},
                        Case{"MapInfo", OutputFormat::kMapInfo, ".tab", false, false},
                        Case{"None", OutputFormat::kText, ".out", true, true}}) {
    SCOPED_TRACE(c.radio);
    PressRadio("rgOutputFormat", c.radio);
    EXPECT_EQ(form->CurrentOutputFormat(), c.format);
    EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path(std::string("walk") + c.extension));
    EXPECT_EQ(delimiter->isEnabled(), c.delimiter);
    EXPECT_EQ(titles->isEnabled(), c.titles);
    EXPECT_EQ(form->CurrentDelimiter(), '\t');
    EXPECT_FALSE(titles->isChecked());
    EXPECT_EQ(named->text(), "");
  }
  // The radios are those the formats' table offers, in the order of their ids.
  QStringList radios, offered;
  for (const QRadioButton* b : Child<QGroupBox>("rgOutputFormat")->findChildren<QRadioButton*>())
    radios << b->text();
  for (const FormatRadio& r : kFormatRadios)
    offered << QString::fromUtf8(r.text.data(), qsizetype(r.text.size()));
  EXPECT_EQ(radios, offered);

  // The save chooser offers every file format with the current one selected; the type picked
  // becomes the format, and a name given without an extension gets the type's.
  PressRadio("rgOutputFormat", "MapInfo");
  answers->outputs.push_back(QString::fromStdString(dir.Path("survey")));
  answers->outputPicks.push_back("GeoPackage (*.gpkg)");
  Click("btnOutputBrowse1");
  ASSERT_EQ(answers->outputFilters.size(), 1u);
  EXPECT_EQ(answers->outputFilters[0].size(), 11);
  EXPECT_EQ(answers->outputFilters[0].value(answers->outputSelected[0]), "MapInfo table (*.tab)");
  EXPECT_EQ(form->CurrentOutputFormat(), OutputFormat::kGpkg);
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("survey.gpkg"));
  // GeoPackage has no radio: none is checked and the label names it.
  EXPECT_EQ(Checked("rgOutputFormat"), "");
  EXPECT_EQ(named->text(), "Output Format: GeoPackage");
  EXPECT_FALSE(delimiter->isEnabled());
  EXPECT_FALSE(titles->isEnabled());

  // A radio takes its format back, and a format's extension ending the name follows it.
  PressRadio("rgOutputFormat", "Excel");
  EXPECT_EQ(form->CurrentOutputFormat(), OutputFormat::kXlsx);
  EXPECT_EQ(Checked("rgOutputFormat"), "Excel");
  EXPECT_EQ(named->text(), "");
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("survey.xlsx"));
  // A name ending otherwise is the user's own and stays.
  Child<QLineEdit>("edOutFile")->setText(QString::fromStdString(dir.Path("notes.v2")));
  PressRadio("rgOutputFormat", "None");
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("notes.v2"));

  // A name given with an extension keeps it, whatever the type picked; cancelling changes
  // nothing.
  answers->outputs.push_back(QString::fromStdString(dir.Path("track.dat")));
  answers->outputPicks.push_back("FlatGeobuf (*.fgb)");
  Click("btnOutputBrowse1");
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("track.dat"));
  EXPECT_EQ(form->CurrentOutputFormat(), OutputFormat::kFgb);
  answers->outputs.push_back(std::nullopt);
  answers->outputPicks.push_back("Text (*.out)");
  Click("btnOutputBrowse1");
  EXPECT_EQ(form->CurrentOutputFormat(), OutputFormat::kFgb);

  // The next session starts with it, and a log loaded then proposes its extension.
  Restart();
  EXPECT_EQ(form->CurrentOutputFormat(), OutputFormat::kFgb);
  EXPECT_EQ(Checked("rgOutputFormat"), "");
  EXPECT_EQ(Child<QLabel>("lblOutputFormat")->text(), "Output Format: FlatGeobuf");
  EXPECT_FALSE(Child<QGroupBox>("rgDelimiter")->isEnabled());
  Pick(log);
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("walk.fgb"));
  Click("btnOutputBrowse1");
  EXPECT_EQ(answers->outputFilters[0].value(answers->outputSelected[0]), "FlatGeobuf (*.fgb)");
  // The window never grew for the label.
  EXPECT_EQ(form->size(), QSize(695, 478));
}

// Earlier versions stored the "Output Format" radio's id: each id still names its format, so a
// user's saved choice survives the radios' texts moving to the window.
TEST_F(WindowTest, AnEarlierVersionsStoredRadioIdKeepsItsFormat) {
  for (const auto& [id, format, radio] : {std::tuple{"0", OutputFormat::kText, "None"},
                                          std::tuple{"1", OutputFormat::kMapInfo, "MapInfo"},
                                          std::tuple{"2", OutputFormat::kXlsx, "Excel"}}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(form->close());
    form.reset();
    {
      QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QTX"),
                       QStringLiteral("Orvane"));
      stored.setValue(QStringLiteral("options/outputFormat"), QString::fromLatin1(id));
    }
    Open();
    EXPECT_EQ(form->CurrentOutputFormat(), format);
    EXPECT_EQ(Checked("rgOutputFormat"), radio);
  }
}

TEST_F(WindowTest, StructuredFormatsWriteWhatTheCommandLineWritesInThem) {
  const std::string log = dir.Path("walk.vt3");
  ASSERT_EQ(
      std::system((std::string(testing::SynthProgram()) + " vt3 --size 30000 -o " + log).c_str()),
      0);
  Pick(log);
  const int gps = static_cast<int>(Texts(List("lbAvailable")).indexOf("GPS"));
  const int spectrum = static_cast<int>(Texts(List("lbAvailable")).indexOf("Channel Spectrum"));
  ASSERT_GE(gps, 0);
  ASSERT_GE(spectrum, 0);
  SelectRow(gps);
  SelectRow(spectrum);
  ClickRow("lbSelected", 0);
  for (int f : {0, 1, 12}) ToggleField(f);
  ClickRow("lbSelected", 1);
  for (int f : {0, 2}) ToggleField(f);
  // Options that do not apply go at their defaults: a semicolon would change no workbook.
  PressRadio("rgDelimiter", "Semi-Colon");

  PressRadio("rgOutputFormat", "Excel");
  ASSERT_EQ(Text("edOutFile").toStdString(), dir.Path("walk.xlsx"));
  ConvertAndWait();
  ASSERT_TRUE(answers->notices.empty()) << answers->notices[0].second.toStdString();
  const std::string workbook = ReadFile(dir.Path("walk.xlsx"));
  EXPECT_EQ(workbook.substr(0, 2), "PK");
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Done: "))) << Status().toStdString();
  EXPECT_TRUE(
      Status().endsWith(QString::fromStdString(" written to " + dir.Path("walk.xlsx") + ".")))
      << Status().toStdString();

  // CSV, from the save chooser's types, is byte for byte the command line's; the titles option
  // applies to it and is followed.
  answers->outputs.push_back(QString::fromStdString(dir.Path("walk")));
  answers->outputPicks.push_back("CSV (comma-separated values) (*.csv)");
  Click("btnOutputBrowse1");
  ASSERT_EQ(Text("edOutFile").toStdString(), dir.Path("walk.csv"));
  QTest::mouseClick(Child<QCheckBox>("cbFieldTitles1"), Qt::LeftButton);
  ConvertAndWait();
  ASSERT_TRUE(answers->notices.empty()) << answers->notices[0].second.toStdString();
  const std::string csv = ReadFile(dir.Path("walk.csv"));
  const std::string command = std::string(testing::OrvaneProgram()) +
                              " convert -q -f csv --no-titles " + log + " -o " +
                              dir.Path("cli.csv") + " -t GPS=0,1,12 -t 'Channel Spectrum=0,2'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(csv, ReadFile(dir.Path("cli.csv")));
  EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 5);

  // Each run has a writer of its own: the same format again replaces the file after asking.
  answers->replies.push_back(true);
  ConvertAndWait();
  EXPECT_EQ(answers->questions.size(), 1u);
  EXPECT_EQ(ReadFile(dir.Path("walk.csv")), csv);
  EXPECT_EQ(Names(), (std::vector<std::string>{"cli.csv", "walk.csv", "walk.vt3", "walk.xlsx"}));

  // Both layouts of WiGLE's CSV, from the types that share the extension: each is the command
  // line's.
  for (const auto& [type, key] : {std::pair{"WiGLE CSV (*.wigle.csv)", "wigle"},
                                  std::pair{"WiGLE CSV 1.4 (*.wigle.csv)", "wigle14"}}) {
    SCOPED_TRACE(key);
    answers->outputs.push_back(QString::fromStdString(dir.Path(key)));
    answers->outputPicks.push_back(type);
    Click("btnOutputBrowse1");
    ASSERT_EQ(Text("edOutFile").toStdString(), dir.Path(std::string(key) + ".wigle.csv"));
    ConvertAndWait();
    ASSERT_TRUE(answers->notices.empty()) << answers->notices[0].second.toStdString();
    const std::string expected = dir.Path(std::string(key) + "-cli.csv");
    ASSERT_EQ(std::system((std::string(testing::OrvaneProgram()) + " convert -q -f " + key + " " +
                           log + " -o " + expected + " 2>/dev/null")
                              .c_str()),
              0);
    EXPECT_EQ(ReadFile(dir.Path(std::string(key) + ".wigle.csv")), ReadFile(expected));
  }
}

TEST_F(WindowTest, AMapInfoTableIsAskedAboutByAnyOfItsFiles) {
  const std::string log = SlowLogFile("walk.vt3", 3);
  Pick(log);
  SelectAndTick(0);
  PressRadio("rgOutputFormat", "MapInfo");
  ASSERT_EQ(Text("edOutFile").toStdString(), dir.Path("walk.tab"));
  // Only the table's data file is left from before: the question names the table, and No
  // leaves the file as it was.
  dir.Write("walk.dat", "before");
  answers->replies.push_back(false);
  Click("btnConvert1");
  ASSERT_EQ(answers->questions.size(), 1u);
  EXPECT_EQ(answers->questions[0],
            QString::fromStdString(dir.Path("walk.tab") + " already exists. Replace it?"));
  EXPECT_EQ(form->RunsUnderWay(), 0u);
  EXPECT_EQ(ReadFile(dir.Path("walk.dat")), "before");
}

TEST_F(WindowTest, TheListsGrowWithTheWindowWhichNeverShrinksBelowItsFirstSize) {
  EXPECT_EQ(form->minimumSize(), QSize(695, 478));
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  auto sizes = [this] {
    std::vector<QSize> s;
    for (const char* list : {"lbAvailable", "lbSelected", "clbData"})
      s.push_back(List(list)->size());
    return s;
  };
  const std::vector<QSize> before = sizes();
  form->resize(1100, 800);
  ASSERT_EQ(form->size(), QSize(1100, 800));
  Settle();
  const std::vector<QSize> after = sizes();
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(after[i].width(), before[i].width() + 100);
    EXPECT_GT(after[i].height(), before[i].height() + 100);
  }
  form->resize(400, 300);
  ASSERT_EQ(form->size(), QSize(695, 478));
  Settle();
  EXPECT_EQ(sizes(), before);
}

TEST_F(WindowTest, DoubleClicksMoveTypesAndAnAvailableRowShowsItsFields) {
  const std::string log = dir.Path("walk.vt3");
  ASSERT_EQ(
      std::system((std::string(testing::SynthProgram()) + " vt3 --size 3000 -o " + log).c_str()),
      0);
  Pick(log);
  const std::shared_ptr<Product> product = form->CurrentProduct();
  ASSERT_TRUE(product);
  ASSERT_GE(product->TypeCount(), 3);
  QListWidget* available = List("lbAvailable");
  QListWidget* selected = List("lbSelected");
  // As a platform delivers it: an item view only takes a double click on the row just pressed.
  auto doubleClick = [](QListWidget* list, int row) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
  };
  auto fieldsOf = [&product](int type) {
    QStringList names;
    for (int f = 0; f < product->FieldCount(type); ++f)
      names << QString::fromStdString(product->FieldName(type, f));
    return names;
  };

  // In Available as ">", again on a listed type as nothing; in Selected as "<".
  doubleClick(available, 2);
  doubleClick(available, 0);
  doubleClick(available, 2);
  EXPECT_EQ(Texts(selected), QStringList({available->item(2)->text(), available->item(0)->text()}));
  doubleClick(selected, 0);
  EXPECT_EQ(Texts(selected), QStringList({available->item(0)->text()}));
  EXPECT_FALSE(form->Book().Current().IsSelected(2));
  EXPECT_EQ(form->Book().Current().types[0].order, 0);

  // A click in Available shows that type's fields, and a tick there is that type's.
  ClickRow("lbAvailable", 1);
  EXPECT_EQ(Texts(List("clbData")), fieldsOf(1));
  ToggleField(1);
  EXPECT_TRUE(form->Book().Current().IsChecked(1, 1));
  EXPECT_FALSE(form->Book().Current().IsChecked(0, 1));
  // The keyboard moves through Available the same way.
  available->setFocus();
  QTest::keyClick(available, Qt::Key_Down);
  EXPECT_EQ(Texts(List("clbData")), fieldsOf(2));
  // Each list takes the field list back when one of its rows is clicked, highlighted or not.
  ClickRow("lbSelected", 0);
  EXPECT_EQ(Texts(List("clbData")), fieldsOf(0));
  ClickRow("lbAvailable", 2);
  EXPECT_EQ(Texts(List("clbData")), fieldsOf(2));

  // The tick made before the type went across is in its output.
  doubleClick(available, 1);
  ClickRow("lbSelected", 1);
  ASSERT_EQ(List("clbData")->item(1)->checkState(), Qt::Checked);
  ConvertAndWait();
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_TRUE(Status().startsWith("Done: ")) << Status().toStdString();
}

// At the size the window opens with, the end-of-run text is read whole: a run with bytes left
// over into a folder a few levels down fits in its lines, and one whose path would need more is
// cut with an ellipsis and told whole in the tooltip. Counts are grouped by thousands, as the
// preview groups them.
TEST_F(WindowTest, TheEndOfRunTextIsReadableAtTheDefaultSizeWithItsCountsGrouped) {
  ASSERT_EQ(form->size(), QSize(695, 478));
  QLabel* status = Child<QLabel>("lblRunStatus");
  // Six records, then 1,234 bytes from the data's end on.
  const std::string log = dir.Write("cut.vt3", "SLOWxx!" + std::string(1233, 'y'));
  struct Case {
    size_t folder;  // characters of the output's folder name
    bool whole;     // whether the line shows it all
  };
  for (const Case& c : {Case{40, true}, Case{400, false}}) {
    SCOPED_TRACE(c.folder);
    const std::filesystem::path folder =
        dir.Root() / std::string(c.folder / 2, 'd') / std::string(c.folder - c.folder / 2, 'e');
    std::filesystem::create_directories(folder);
    const std::string out = (folder / "cut.out").string();
    Pick(log);
    SelectAndTick(0);
    Child<QLineEdit>("edOutFile")->setText(QString::fromStdString(out));
    ConvertAndWait();
    Settle();
    EXPECT_EQ(Status(), QStringLiteral("Done: 6 lines written to %1. The last 1,234 bytes of the "
                                       "log were not converted: its data ends before the end of "
                                       "the file.")
                            .arg(QString::fromStdString(out)));
    EXPECT_LE(status->heightForWidth(status->contentsRect().width()),
              status->contentsRect().height())
        << status->text().toStdString();
    EXPECT_LE(status->fontMetrics()
                  .boundingRect(status->contentsRect(), Qt::TextWordWrap, status->text())
                  .width(),
              status->contentsRect().width());
    if (c.whole) {
      EXPECT_EQ(status->text(), Status());
    } else {
      EXPECT_TRUE(status->text().endsWith(QChar(0x2026))) << status->text().toStdString();
      EXPECT_TRUE(Status().startsWith(status->text().chopped(1)));
    }
  }
  // The preview of the same log counts its bytes the same way.
  Click("btnPreview");
  ASSERT_NE(form->Preview(), nullptr);
  QSignalSpy ended(form->Preview(), &PreviewDialog::scanEnded);
  ASSERT_TRUE(ended.wait(60000));
  const QString summary = Child<QLabel>("lblPreviewSummary")->text();
  EXPECT_TRUE(summary.contains("1,240 bytes")) << summary.toStdString();
}

// The fields pane names the type it shows, and only one list highlights a type at a time: the
// one whose fields the pane shows.
TEST_F(WindowTest, TheFieldsPaneNamesItsTypeAndOneListHighlightsAtATime) {
  const std::string log = dir.Path("walk.vt3");
  ASSERT_EQ(
      std::system((std::string(testing::SynthProgram()) + " vt3 --size 3000 -o " + log).c_str()),
      0);
  Pick(log);
  QListWidget* available = List("lbAvailable");
  QListWidget* selected = List("lbSelected");
  QGroupBox* pane = Child<QGroupBox>("fieldsBox");
  EXPECT_EQ(pane->title(), "DATA: Fields");
  const QStringList types = Texts(available);
  const int gps = static_cast<int>(types.indexOf("GPS"));
  ASSERT_GE(gps, 0);
  const int other = gps == 0 ? 1 : 0;
  SelectRow(gps);
  EXPECT_EQ(pane->title(), QStringLiteral("DATA: Fields of GPS"));

  // Selected's GPS row, then Available's other type: each click takes the other list's
  // highlight away, and the pane follows.
  ClickRow("lbSelected", 0);
  EXPECT_TRUE(available->selectedItems().isEmpty());
  EXPECT_EQ(pane->title(), QStringLiteral("DATA: Fields of GPS"));
  ClickRow("lbAvailable", other);
  EXPECT_TRUE(selected->selectedItems().isEmpty());
  EXPECT_EQ(pane->title(), QStringLiteral("DATA: Fields of %1").arg(types[other]));
  // The tick goes to the type the pane names, not to GPS.
  ToggleField(0);
  EXPECT_TRUE(form->Book().Current().IsChecked(other, 0));
  EXPECT_FALSE(form->Book().Current().IsChecked(gps, 0));
  ClickRow("lbSelected", 0);
  EXPECT_TRUE(available->selectedItems().isEmpty());
  EXPECT_EQ(pane->title(), QStringLiteral("DATA: Fields of GPS"));
  // Its row gone, the pane shows nothing and names nobody.
  Click("btnDeselect1");
  EXPECT_EQ(List("clbData")->count(), 0);
  EXPECT_EQ(pane->title(), "DATA: Fields");
}

// Everything the mouse does in the window the keyboard does too: a key of its own for each
// button and field (none taken twice), Enter and Delete on the type lists, Ctrl+Up and
// Ctrl+Down on the fields, which move as a drag moves them.
TEST_F(WindowTest, TheKeyboardReachesEveryButtonAndMovesTypesAndFields) {
  QList<QKeySequence> keys;
  for (const QAction* menu : form->menuBar()->actions())
    keys << QKeySequence::mnemonic(menu->text());
  for (const QAbstractButton* b : form->findChildren<QAbstractButton*>())
    if (!b->text().isEmpty() && b->text().contains('&')) keys << QKeySequence::mnemonic(b->text());
  for (const QLabel* l : form->findChildren<QLabel*>())
    if (l->buddy()) keys << QKeySequence::mnemonic(l->text());
  for (const char* name :
       {"btnInputBrowse1", "btnOutputBrowse1", "btnConvert1", "btnPreview", "btnSurvey", "btnStop"})
    EXPECT_FALSE(QKeySequence::mnemonic(Child<QPushButton>(name)->text()).isEmpty()) << name;
  for (const QKeySequence& key : keys) {
    EXPECT_FALSE(key.isEmpty());
    EXPECT_EQ(keys.count(key), 1) << key.toString().toStdString();
  }

  const std::string log = dir.Path("walk.vt3");
  ASSERT_EQ(
      std::system((std::string(testing::SynthProgram()) + " vt3 --size 3000 -o " + log).c_str()),
      0);
  Pick(log);
  const QStringList types = Texts(List("lbAvailable"));
  const int ap = static_cast<int>(types.indexOf("AP/Sta Data"));
  ASSERT_GE(ap, 0);
  QListWidget* available = List("lbAvailable");
  QListWidget* selected = List("lbSelected");
  available->setFocus();
  available->setCurrentRow(ap);
  QTest::keyClick(available, Qt::Key_Return);
  available->setCurrentRow(ap == 0 ? 1 : 0);
  QTest::keyClick(available, Qt::Key_Enter);
  ASSERT_EQ(selected->count(), 2);
  for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
    selected->setFocus();
    selected->setCurrentRow(selected->count() - 1);
    QTest::keyClick(selected, key);
  }
  EXPECT_EQ(selected->count(), 0);
  EXPECT_FALSE(form->Book().Current().IsSelected(ap));
  // The row the keyboard stands on, though a click in Selected took its highlight away.
  available->setCurrentRow(ap);
  QTest::keyClick(available, Qt::Key_Return);
  ClickRow("lbSelected", 0);
  ASSERT_TRUE(available->selectedItems().isEmpty());
  available->setFocus();
  available->setCurrentRow(ap == 0 ? 1 : 0, QItemSelectionModel::NoUpdate);
  QTest::keyClick(available, Qt::Key_Return);
  ASSERT_EQ(selected->count(), 2);
  ASSERT_TRUE(selected->selectedItems().isEmpty());
  selected->setFocus();
  selected->setCurrentRow(1, QItemSelectionModel::NoUpdate);
  QTest::keyClick(selected, Qt::Key_Delete);
  ASSERT_EQ(Texts(selected), QStringList({"AP/Sta Data"}));

  // The first two fields ticked alone, then the second moved above the first by the keyboard,
  // the third up and back down by the buttons: the output's order, as the command line writes
  // it for the same order.
  ClickRow("lbSelected", 0);
  QListWidget* fields = List("clbData");
  const QStringList names = Texts(fields);
  ASSERT_GE(names.size(), 3);
  ToggleField(0);
  ToggleField(1);
  fields->setCurrentRow(1);
  QTest::keyClick(fields, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(fields->currentRow(), 0);
  EXPECT_EQ(fields->item(0)->text(), names[1]);
  EXPECT_EQ(fields->item(0)->checkState(), Qt::Checked);
  QPushButton* up = Child<QPushButton>("btnFieldUp");
  QPushButton* down = Child<QPushButton>("btnFieldDown");
  EXPECT_FALSE(up->isEnabled());
  // The top row stays where it is.
  QTest::keyClick(fields, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(fields->item(0)->text(), names[1]);
  fields->setCurrentRow(2);
  Click("btnFieldUp");
  Click("btnFieldDown");
  EXPECT_EQ(fields->item(2)->text(), names[2]);
  EXPECT_EQ(fields->item(2)->checkState(), Qt::Unchecked);
  // Shown again, the pane keeps the order.
  ClickRow("lbAvailable", 0);
  ClickRow("lbSelected", 0);
  EXPECT_EQ(fields->item(0)->text(), names[1]);
  EXPECT_EQ(fields->item(1)->text(), names[0]);
  ConvertAndWait();
  const std::string cli = dir.Path("cli.out");
  ASSERT_EQ(std::system((std::string(testing::OrvaneProgram()) + " convert -q " + log +
                         " -t 'AP/Sta Data=1,0' -o " + cli)
                            .c_str()),
            0);
  EXPECT_EQ(ReadFile(dir.Path("walk.out")), ReadFile(cli));
  // The last row moves no further down.
  fields->setCurrentRow(fields->count() - 1);
  EXPECT_FALSE(down->isEnabled());
}

// The capture file and WiGLE's CSV are written from the whole log: the selection is disabled
// and the fields pane says why; each has a default name of its own beside the CSV's.
TEST_F(WindowTest, FormatsOfTheWholeLogDisableTheSelectionAndNameTheirOutputsApart) {
  Pick(SlowLogFile("survey.vt3", 3));
  SelectAndTick(0);
  QWidget* available = Child<QWidget>("lbAvailable");
  QLabel* note = Child<QLabel>("lblSelectionNote");
  const QRect place(available->mapTo(form.get(), QPoint(0, 0)), available->size());
  struct Case {
    const char* filter;
    const char* name;
    const char* note;  // empty: the selection applies
  };
  const Case cases[] = {
      {"WiGLE CSV (*.wigle.csv)", "survey.wigle.csv",
       "WiGLE CSV: written from every access point heard in the log; the selection of types and "
       "fields does not apply."},
      {"CSV (comma-separated values) (*.csv)", "survey.csv", ""},
      {"Capture file for Wireshark (*.pcap)", "survey.pcap",
       "Capture file for Wireshark: written from every captured frame of the log; the selection "
       "of types and fields does not apply."},
      {"WiGLE CSV (*.wigle.csv)", "survey.wigle.csv", "WiGLE CSV"},
      {"WiGLE CSV 1.4 (*.wigle.csv)", "survey.wigle.csv", "WiGLE CSV 1.4: written from"},
      {"Text (*.out)", "survey.out", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    answers->outputs.push_back(QString::fromStdString(dir.Path("survey")));
    answers->outputPicks.push_back(c.filter);
    Click("btnOutputBrowse1");
    EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path(c.name));
    const bool applies = std::string_view(c.note).empty();
    EXPECT_EQ(available->isEnabled(), applies);
    EXPECT_EQ(Child<QWidget>("btnSelect1")->isEnabled(), applies);
    EXPECT_EQ(note->isVisible(), !applies);
    if (!applies) {
      EXPECT_TRUE(note->text().startsWith(c.note)) << note->text().toStdString();
    }
    EXPECT_EQ(List("clbData")->isVisible(), applies);
    Settle();
    EXPECT_EQ(QRect(available->mapTo(form.get(), QPoint(0, 0)), available->size()), place);
  }
  // A WiGLE name is one name, not a CSV's with ".wigle" before it: the radio replaces it whole.
  Child<QLineEdit>("edOutFile")->setText(QString::fromStdString(dir.Path("survey.wigle.csv")));
  PressRadio("rgOutputFormat", "Excel");
  EXPECT_EQ(Text("edOutFile").toStdString(), dir.Path("survey.xlsx"));
  PressRadio("rgOutputFormat", "None");
  // The selection made before is the one that converts again.
  ConvertAndWait();
  EXPECT_EQ(ReadFile(dir.Path("survey.out")),
            "Value\r\n83\r\n76\r\n79\r\n87\r\n120\r\n120\r\n120\r\n");
}

TEST(NoticeBox, ShowsTheKindsCaptionIconAndTextWithOneOkButton) {
  struct Case {
    NoticeKind kind;
    const char* caption;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {kInformation, "Information", QMessageBox::Information},
      {kWarning, "Warning", QMessageBox::Warning},
      {kError, "Error", QMessageBox::Critical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // The box is modal: look at it from inside its own event loop, then press OK.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      box->button(QMessageBox::Ok)->click();
    });
    SystemDialogs dialogs;
    dialogs.ShowNoticeBox(nullptr, c.kind, "Not a Valid WLAN File.");
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(text, "Not a Valid WLAN File.");
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
}

TEST(QuestionBox, AsksWithYesAndNoAndNoIsTheDefault) {
  for (QMessageBox::StandardButton press : {QMessageBox::Yes, QMessageBox::No}) {
    QString title, text;
    QMessageBox::StandardButtons buttons;
    QPushButton* fallback = nullptr;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      buttons = box->standardButtons();
      fallback = box->defaultButton();
      EXPECT_EQ(fallback, box->button(QMessageBox::No));
      box->button(press)->click();
    });
    SystemDialogs dialogs;
    EXPECT_EQ(dialogs.AskYesNo(nullptr, "Exit", "<b>Stop</b> it?"), press == QMessageBox::Yes);
    EXPECT_EQ(title, "Exit");
    EXPECT_EQ(text, "<b>Stop</b> it?");
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
  }
}

TEST(Choosers, OfferEveryLogAtOnceThenEachFormatThenAnyFile) {
  EXPECT_EQ(InputDefaultSuffix(), "vt3");
  const QStringList filters = NameFilters(InputFilter());
  EXPECT_EQ(filters, QStringList({"All survey logs (*.vt3 *.vta *.log *.tlf *.pnx)",
                                  "Vantor 802.11b (3) (*.vt3)", "Vantor 802.11a (*.vta)",
                                  "Vantor 802.11b (1/2) (*.log)", "Tovrel (*.tlf)",
                                  "Pernix (*.pnx)", "All files (*)"}));
  // Derived from the registry: a format added there is in the first entry and has its own.
  for (const LogFormat* f : Formats()) {
    const QString pattern = QString::fromUtf8(f->pattern.data(), qsizetype(f->pattern.size()));
    EXPECT_TRUE(filters.front().contains(pattern)) << f->key;
    EXPECT_TRUE(filters.contains(QStringLiteral("%1 (%2)").arg(
        QString::fromUtf8(f->description.data(), qsizetype(f->description.size())), pattern)))
        << f->key;
  }
  // The save chooser: every format written to a file, text first; a database is no file.
  QStringList saveTypes;
  for (const OutputFilter& f : OutputFilters()) saveTypes << f.filter;
  EXPECT_EQ(saveTypes, QStringList({"Text (*.out)", "CSV (comma-separated values) (*.csv)",
                                    "Excel workbook (*.xlsx)", "MapInfo table (*.tab)",
                                    "GeoJSON (*.geojson)", "KML (*.kml)", "GeoPackage (*.gpkg)",
                                    "FlatGeobuf (*.fgb)", "Capture file for Wireshark (*.pcap)",
                                    "WiGLE CSV (*.wigle.csv)", "WiGLE CSV 1.4 (*.wigle.csv)"}));
  // Each format the table offers in the Save dialog has its type there, and only those.
  qsizetype offered = 0;
  for (const OutputFormatInfo& f : OutputFormats()) {
    if (f.database) continue;
    ++offered;
    const QString label = QString::fromUtf8(f.label.data(), qsizetype(f.label.size()));
    EXPECT_TRUE(saveTypes.contains(
        label + " (*" + QString::fromUtf8(f.extension.data(), qsizetype(f.extension.size())) + ")"))
        << f.key;
  }
  EXPECT_EQ(saveTypes.size(), offered);
}

}  // namespace
}  // namespace orvane::ui
