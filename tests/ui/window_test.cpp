// The real main window on the offscreen platform, driven the way a user drives it: clicks on
// buttons and list rows, the space bar on field ticks, choosers answered through the seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>

#include "core/identify.h"
#include "readers/registry.h"
#include "support/temp_dir.h"
#include "ui/about.h"
#include "ui/main_form.h"

namespace orvane::ui {
namespace {

using orvane::testing::ReadFile;
using orvane::testing::TempDir;

struct Answers {
  std::deque<std::optional<QString>> inputs;
  std::deque<std::optional<QString>> outputs;
  std::vector<std::pair<NoticeKind, QString>> notices;
};

class ScriptedDialogs : public Dialogs {
 public:
  explicit ScriptedDialogs(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
  std::optional<QString> ChooseInputFile(QWidget*) override { return Next(answers_->inputs); }
  std::optional<QString> ChooseOutputFile(QWidget*) override { return Next(answers_->outputs); }
  int ShowNoticeBox(QWidget*, NoticeKind kind, const QString& text) override {
    answers_->notices.emplace_back(kind, text);
    return 1;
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
class SlowLog : public Product {
 public:
  explicit SlowLog(const std::string& path) : Product(path) { FillTypes({{"Count", {"Value"}}}); }
  int32_t ReadRecord() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fileHandle.ReadByte(value_) ? 1 : 0;
  }
  int32_t ParseRecord() override { return kDataLine; }

 protected:
  void AppendTypeValues(int type) override { AppendField(type, 0, std::to_string(value_)); }

 private:
  uint8_t value_ = 0;
};

std::unique_ptr<Product> MakeSlowLog(const std::string& path) {
  return std::make_unique<SlowLog>(path);
}

constexpr ReaderRow kSlowTable[] = {
    {.offset = 0, .identifier = "SLOW", .label = "QTX Slow", .make = MakeSlowLog},
};

std::optional<Identified> IdentifyForTests(const std::string& path, std::string* reason) {
  if (auto slow = Identify(path, kSlowTable, reason)) return slow;
  return IdentifyLog(path, reason);
}

QStringList Texts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form =
        std::make_unique<TMain_Form>(std::make_unique<ScriptedDialogs>(answers), IdentifyForTests);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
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
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->item(row)).center());
  }
  // Moves an Available row across with ">".
  void SelectRow(int row) {
    ClickRow("lbAvailable", row);
    Click("btnSelect1");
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
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  std::unique_ptr<TMain_Form> form;
};

TEST_F(WindowTest, StartsAtStepOneWithTheDefaults) {
  EXPECT_EQ(form->windowTitle(), "QTX ORVANE  (Version 4.04.WLAN)");
  EXPECT_EQ(form->size(), QSize(695, 478));
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);

  QStringList labels;
  for (const QLabel* label : form->findChildren<QLabel*>()) labels << label->text();
  for (const char* text :
       {"1", "2", "3", "4", "Select Input / Output Files", "Choose Formatting Options",
        "Select Data And Fields Which Are To Be In The Output File", "Convert The Input File",
        "Input:", "Output:", "Available", "Selected"})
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
  EXPECT_EQ(Child<QPushButton>("btnConvert1")->text(), "CONVERT DATA");
  EXPECT_FALSE(Child<QPushButton>("btnStop")->isVisible());
  QProgressBar* gauge = Child<QProgressBar>("ProgressBar");
  EXPECT_TRUE(gauge->isVisible());
  EXPECT_EQ(gauge->text(), "0%");
  for (const char* list : {"lbAvailable", "lbSelected", "clbData"})
    EXPECT_EQ(List(list)->count(), 0);

  QStringList menus;
  for (const QAction* menu : form->menuBar()->actions()) {
    menus << menu->text();
    for (const QAction* item : menu->menu()->actions()) menus << item->text();
  }
  EXPECT_EQ(menus, QStringList({"&File", "E&xit", "&Help", "&About"}));

  // Converting before any log was recognised starts nothing and says nothing.
  Click("btnConvert1");
  EXPECT_EQ(form->RunsUnderWay(), 0u);
  EXPECT_TRUE(answers->notices.empty());
}

TEST_F(WindowTest, ConvertsWhatTheCommandLineWritesForTheSameSelection) {
  const std::string log = dir.Path("walk1.vt3");
  ASSERT_EQ(std::system((std::string(ORVANE_SYNTH) + " vt3 --size 30000 -o " + log).c_str()), 0);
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
    for (int f = 0; f < product->FieldCount(t); ++f) ASSERT_FALSE(product->IsFieldChecked(t, f));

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
  EXPECT_TRUE(product->IsFieldChecked(gps, 12));

  // The keyboard moves the highlight too, and the release shows that row's fields.
  List("lbSelected")->setFocus();
  QTest::keyClick(List("lbSelected"), Qt::Key_Down);
  ASSERT_EQ(List("clbData")->count(), product->FieldCount(spectrum));
  for (int f : {0, 2}) ToggleField(f);
  ToggleField(1);
  ToggleField(1);
  EXPECT_FALSE(product->IsFieldChecked(spectrum, 1));

  QTest::mouseClick(form->findChild<QGroupBox*>("rgDelimiter")->findChildren<QRadioButton*>()[1],
                    Qt::LeftButton);
  EXPECT_EQ(form->CurrentDelimiter(), ';');

  ConvertAndWait();
  EXPECT_TRUE(answers->notices.empty());
  EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
  EXPECT_TRUE(Child<QPushButton>("btnConvert1")->isEnabled());
  const std::string fromWindow = ReadFile(dir.Path("walk1.out"));

  const std::string cli = dir.Path("cli.out");
  const std::string command = std::string(ORVANE_BIN) + " convert -q " + log + " -o " + cli +
                              " -t GPS=0,12,20 -t 'Channel Spectrum=0,2' -d semicolon";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(fromWindow, ReadFile(cli));
  EXPECT_GT(std::count(fromWindow.begin(), fromWindow.end(), '\n'), 5);
  EXPECT_NE(fromWindow.find(";Channel"), std::string::npos);
}

TEST_F(WindowTest, UnrecognisedFileShowsTheNoticeAndKeepsTheProduct) {
  const std::string log = SlowLogFile("first.vt3", 10);
  Pick(log);
  const std::shared_ptr<Product> product = form->CurrentProduct();
  ASSERT_TRUE(product);
  SelectRow(0);
  ASSERT_TRUE(product->IsTypeSelected(0));

  // A cancelled chooser changes nothing.
  answers->inputs.push_back(std::nullopt);
  Click("btnInputBrowse1");
  EXPECT_EQ(List("lbSelected")->count(), 1);
  EXPECT_EQ(Text("edLogFile").toStdString(), log);

  for (const std::string& path :
       {dir.Write("junk.vt3", std::string("hello")), dir.Path("gone.tlf")}) {
    SCOPED_TRACE(path);
    answers->notices.clear();
    SelectRow(0);
    Pick(path);
    ASSERT_EQ(answers->notices.size(), 1u);
    EXPECT_EQ(answers->notices[0].first, kInformation);
    EXPECT_EQ(answers->notices[0].second, "Not a Valid WLAN File.");
    EXPECT_EQ(form->CurrentProduct(), product);
    EXPECT_EQ(Child<QLabel>("lblProductType")->text(), "QTX Slow");
    EXPECT_EQ(Texts(List("lbAvailable")), QStringList({"Count"}));
    // The selection is reset all the same.
    EXPECT_EQ(List("lbSelected")->count(), 0);
    EXPECT_FALSE(product->IsTypeSelected(0));
    EXPECT_EQ(Text("edLogFile").toStdString(), path);
    EXPECT_EQ(Text("edOutFile").toStdString(), path.substr(0, path.size() - 4) + ".out");
  }
}

TEST_F(WindowTest, OutputBrowseAndOutputsThatCannotBeWrittenGiveAnErrorNotice) {
  const std::string log = SlowLogFile("short.vt3", 3);
  const std::string before = ReadFile(log);
  Pick(log);
  SelectRow(0);
  ClickRow("lbSelected", 0);
  ToggleField(0);

  struct Case {
    std::string target;
    QString says;
  };
  const Case cases[] = {
      {dir.Path("no-such-folder/out.out"), "No such file or directory"},
      {log, "it is the input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    answers->notices.clear();
    answers->outputs.push_back(QString::fromStdString(c.target));
    Click("btnOutputBrowse1");
    ASSERT_EQ(Text("edOutFile").toStdString(), c.target);
    ConvertAndWait();
    ASSERT_EQ(answers->notices.size(), 1u);
    EXPECT_EQ(answers->notices[0].first, kError);
    EXPECT_TRUE(answers->notices[0].second.contains(QString::fromStdString(c.target)));
    EXPECT_TRUE(answers->notices[0].second.contains(c.says))
        << answers->notices[0].second.toStdString();
    EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
  }
  EXPECT_EQ(ReadFile(log), before);

  // A cancelled save chooser keeps the path.
  Click("btnOutputBrowse1");
  EXPECT_EQ(Text("edOutFile").toStdString(), log);
}

TEST_F(WindowTest, StopEndsTheRunAndOnlyTheBusyProductWaits) {
  const std::string first = SlowLogFile("first.vt3", 20000);
  const std::string target = dir.Write("first.out", std::string("kept"));
  Pick(first);
  SelectRow(0);
  QPushButton* convert = Child<QPushButton>("btnConvert1");
  QPushButton* stop = Child<QPushButton>("btnStop");
  Click("btnConvert1");
  EXPECT_FALSE(convert->isEnabled());
  EXPECT_TRUE(stop->isVisible());
  QTRY_VERIFY(Child<QProgressBar>("ProgressBar")->value() > 0);
  // A second click on the busy product starts nothing.
  Click("btnConvert1");
  EXPECT_EQ(form->RunsUnderWay(), 1u);

  // Another log may convert at the same time.
  Pick(SlowLogFile("second.vt3", 20000));
  EXPECT_TRUE(convert->isEnabled());
  SelectRow(0);
  Click("btnConvert1");
  EXPECT_EQ(form->RunsUnderWay(), 2u);
  EXPECT_FALSE(convert->isEnabled());

  Click("btnStop");
  QTRY_COMPARE_WITH_TIMEOUT(form->RunsUnderWay(), 0u, 30000);
  EXPECT_TRUE(convert->isEnabled());
  EXPECT_FALSE(stop->isVisible());
  EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isVisible());
  EXPECT_TRUE(answers->notices.empty());
  // A stopped run leaves the target as it was and no temporary file beside it.
  EXPECT_EQ(ReadFile(target), "kept");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first.out", "first.vt3", "second.vt3"}));
}

TEST_F(WindowTest, ClosingTheWindowStopsTheRunAndWaitsForIt) {
  Pick(SlowLogFile("long.vt3", 200000));
  SelectRow(0);
  Click("btnConvert1");
  ASSERT_EQ(form->RunsUnderWay(), 1u);
  const auto start = std::chrono::steady_clock::now();
  form->close();
  // Long before the run could have read its 200000 records.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("long.out")));
  for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
    EXPECT_EQ(entry.path().filename(), "long.vt3");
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

TEST(Choosers, OfferTheFormatsUnderTheirNames) {
  EXPECT_EQ(NameFilters(kInputFilter),
            QStringList({"Vantor 802.11b (3) (*.vt3)", "Vantor 802.11a (*.vta)",
                         "Vantor 802.11b (1/2) (*.log)", "Tovrel (*.tlf)", "Pernix (*.pnx)",
                         "Ossin Compressed File (*.osn)"}));
  EXPECT_EQ(NameFilters(kOutputFilter), QStringList({"Orvane WLAN Output (*.out)"}));
}

}  // namespace
}  // namespace orvane::ui
