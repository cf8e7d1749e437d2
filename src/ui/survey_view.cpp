/*
 * Runs a window that reads survey logs on a worker, lists the access points found and draws
 * coverage maps, which it can export or put in a report. StartBuild and BuildFinished fill the
 * table and leave a cache, from which ChooseMap draws later maps without the logs. Finished maps
 * are kept by choice, metrics and requirements, and dropped when the grid or the site changes.
 * Workers get copies of the view's state and hand back a result for a finishing method to apply.
 * With floors, the members hold the floor shown, and KeepFloor and ShowFloor swap it.
 */
#include "ui/survey_view.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <set>
#include <system_error>

#include "core/convert.h"
#include "core/file.h"
#include "core/target.h"
#include "core/vocabulary.h"
#include "export/formats.h"
#include "survey/ap_export.h"
#include "survey/ap_rows.h"
#include "survey/baseline.h"
#include "survey/coverage_marks.h"
#include "survey/devices.h"
#include "survey/pipeline.h"
#include "survey/requirements.h"
#include "ui/dialogs.h"
#include "ui/dropped_files.h"
#include "ui/map_panel.h"
#include "ui/output_naming.h"
#include "ui/survey_table.h"
#include "ui/worker.h"
#if ORVANE_WITH_REPORT
#include "report/report_job.h"
#endif

namespace orvane::ui {

namespace {

// Where the settings keep what the view remembers.
constexpr char kGeometryKey[] = "survey/geometry";
constexpr char kSplitterKey[] = "survey/splitter";
constexpr char kFilterKey[] = "survey/filter";
constexpr char kSortColumnKey[] = "survey/sortColumn";
// Kept as 1 for descending and 0 for ascending; any other value reads back as ascending.
constexpr char kSortOrderKey[] = "survey/sortOrder";
// Holds the format's key, not a number. A key that FindOutputFormat does not find falls back to
// kDefaultTableFormat.
constexpr char kExportFormatKey[] = "survey/exportFormat";
// Shared by the table, map, report and markers exports: each one offers the folder the last of
// them used.
constexpr char kExportFolderKey[] = "survey/exportFolder";

// The longer side of a plan as the panel shows it alone: enough for a floor's doors at any
// zoom the panel offers, while a vast scan stays a few megabytes.
constexpr int kPlanPixels = 2048;

// The format the table export offers first before any was chosen: a table is a spreadsheet's.
constexpr OutputFormat kDefaultTableFormat = OutputFormat::kCsv;

// Paths cross to the survey code as bytes in the encoding Qt uses for file names, so the same file
// is opened as Qt's own classes would open.
std::string Native(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// For texts that come back in the system's encoding, such as file names and reasons of failure,
// before they are shown.
QString FromNative(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The logs named in a title: the first few, and how many more.
QString LogsNamed(const QStringList& logs) {
  // Five logs read as the first three names, separated by commas, and then "and 2 more"; three or
  // fewer are all named.
  constexpr qsizetype kNamed = 3;
  QStringList names;
  for (qsizetype i = 0; i < logs.size() && i < kNamed; ++i) names << QFileInfo(logs[i]).fileName();
  QString text = names.join(QStringLiteral(", "));
  if (logs.size() > kNamed) text += QStringLiteral(" and %1 more").arg(logs.size() - kNamed);
  return text;
}

// The marker values the logs record, each once, in the order first pressed: what the surveyor
// may place on the plan. A log of a faulty unit could press thousands of values: the list stops
// growing well before that matters.
class MarkerValues final : public survey::SurveyProduct {
 public:
  static constexpr size_t kMost = 1000;
  // A value equal to the one just before is passed over without a look in the set. Presses of 1,
  // 1, 2, 1 leave 1, 2 in values: the last 1 gets past the first test and is stopped by seen_.
  void Marker(const MarkerObservation& m) override {
    const std::string_view value = survey::MarkerValue(m.value);
    if (value.empty() || value == last_) return;
    last_.assign(value);
    // The size is tested first, so once the list is full seen_ stops growing too. Only a value
    // that is new to the set is appended, which keeps the order of first presses.
    if (values.size() < kMost && seen_.insert(last_).second) values.push_back(last_);
  }
  // Read after the pass: StartBuild's worker moves it into the result.
  std::vector<std::string> values;

 private:
  // The marker value met last, whether or not it was added to the list.
  std::string last_;
  std::set<std::string> seen_;
};

// For texts taken to be UTF-8, such as marker values and requirement terms; FromNative is for
// those in the system's encoding.
QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What the view's reading keeps for the maps: the levels by `statistic`, and the rates and
// error rates too, so that the rate and per maps are offered wherever the logs hold them without
// reading the logs again. A statistic other than the strongest keeps a histogram a square, so the
// logs are read for it only when it is chosen.
survey::MetricChoice CacheKeeps(survey::Statistic statistic) {
  return survey::MetricChoice{.metrics = {survey::Metric::kRate, survey::Metric::kPer},
                              .threshold = survey::kCountThresholdDbm,
                              .statistic = statistic};
}

// A map's samples as `orvane coverage` makes them: the levels alone, or with the metrics'
// values.
survey::CoverageSamples SamplesOf(const survey::CoverageCache& cache,
                                  const survey::CoverageChoice& choice,
                                  const survey::MetricChoice& metrics,
                                  const std::map<MacAddress, int>& channels) {
  // An empty metric list means the plain map of levels, which is what ChosenMetrics gives for the
  // best level by the strongest sighting. The threshold and the channels then play no part.
  return metrics.metrics.empty() ? cache.Samples(choice)
                                 : cache.MetricSamples(choice, metrics, channels);
}

// The metric combo's entry for the map of the requirements' verdicts.
constexpr char kPassChoice[] = "pass";

QString MetricKey(const survey::MetricChoice& m) {
  // Plain levels add nothing to the key, so a changed threshold does not make their map count as
  // another one. The count map at -70 gives "|count|-70|" and then the statistic's name, so each
  // threshold has a map of its own.
  if (m.metrics.empty()) return QString();
  QString key;
  for (survey::Metric metric : m.metrics)
    key += QLatin1Char('|') + QString::fromUtf8(survey::MetricName(metric).data());
  return key + QStringLiteral("|%1|").arg(m.threshold) +
         QString::fromUtf8(survey::StatisticName(m.statistic).data());
}

// An access point's channel is the one the table heard it on most, as the command line takes it.
std::map<MacAddress, int> ChannelsOf(const std::vector<survey::AccessPoint>& aps) {
  std::map<MacAddress, int> channels;
  // An access point with no channel heard gets no entry rather than a 0. If an address came twice,
  // emplace would keep the first channel.
  for (const survey::AccessPoint& ap : aps)
    if (!ap.channels.empty()) channels.emplace(ap.bssid, ap.channels.front());
  return channels;
}

}  // namespace

// What the reading worker hands to BuildFinished. The key, grid and statistic are set before any
// log is read, so they hold even when the reading stops or breaks off; cache and map stay null in
// those cases.
struct SurveyView::BuildResult {
  std::vector<survey::AccessPoint> aps;
  std::vector<std::pair<size_t, std::string>> failed;  // by the log's index
  // Indexed like failed, but into the baseline's list of logs.
  std::vector<std::pair<size_t, std::string>> baselineFailed;
  bool change = false;  // compared with a baseline
  // Set by a stop during the marker scan, the main pass or the baseline's pass. The access points
  // gathered by the main pass are still handed over.
  bool stopped = false;
  std::string error;        // the build broke off
  survey::GridChoice grid;  // the best server's map's
  // What the maps are made from, when every log was read to its end.
  std::shared_ptr<const survey::CoverageCache> cache;
  survey::Statistic statistic = survey::Statistic::kMax;
  std::map<MacAddress, int> channels;
  // Without the metrics the logs hold nothing for, so it can be shorter than what the user chose.
  survey::MetricChoice metrics;  // of the map made
  QString key;                   // the map's key as the build began
  std::vector<survey::Site> sites;
  // An index into sites.
  size_t site = 0;
  // The best server's map of that site.
  std::shared_ptr<SurveyMap> map;
  // On a floor: why its markers could not place the logs (they were read without), the marker
  // values they record, and whether the table and maps are in plan metres.
  std::string markerProblem;
  // Moved from MarkerValues after the main pass. BuildFinished offers them in the marker box when
  // a floor is shown.
  std::vector<std::string> recorded;
  bool planMetres = false;
};

// What the report worker hands to ReportFinished. The staged target travels with it, because
// whether to commit or abort is decided only after the worker has ended.
struct SurveyView::ReportResult {
  // True once the report is written to the staging place; ReportFinished turns it false when the
  // files cannot be put in place.
  bool made = false;
  bool stopped = false;
  std::string error;
  int64_t accessPoints = 0;
  int maps = 0;
  // The files staged, put in place once the report is whole.
  std::shared_ptr<OutputTarget> target;
  // The final paths, for the messages, not the staged ones. An empty pdf means that none was asked
  // for.
  QString html, pdf;
};

// What a drawing worker hands to DrawFinished. A failure to draw is told in the map's own error
// text.
struct SurveyView::DrawResult {
  survey::CoverageChoice choice;
  // Taken when the drawing starts, so the map is stored under the settings it was drawn with.
  QString key;
  bool stopped = false;
  std::shared_ptr<SurveyMap> map;
  size_t site = 0;  // of the view's sites, the one mapped
};

SurveyView::SurveyView(const QString& log, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      dialogs_(dialogs),
      settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QTX"),
                QStringLiteral("Orvane")) {
  setObjectName(QStringLiteral("SurveyView"));
  // The window deletes itself when closed, so it must live on the heap and nobody may keep a plain
  // pointer to it past that.
  setAttribute(Qt::WA_DeleteOnClose);
  setAcceptDrops(true);
  // The order counts: the settings are restored into controls that must exist, and StartBuild
  // reads the values of those controls and the log just added.
  BuildControls();
  RestoreSettings();
  logs_ << log;
  UpdateTitle();
  StartBuild();
}

SurveyView::~SurveyView() {
  // The view can be deleted without a close event. Left to QObject as children, the workers would
  // go only after this class's members, which their results are written to.
  EndWork();
}

// Creates the controls, lays them out and connects them last, so that the starting values set on
// the way cause no redraw and no reading.
void SurveyView::BuildControls() {
  auto named = [](auto* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
  };
  logsLabel_ = named(new QLabel(this), "lblSurveyLogs");
  // Log names come from the disk; as plain text, one that looks like markup is shown as it is
  // written.
  logsLabel_->setTextFormat(Qt::PlainText);
  // A long list of logs would otherwise force the window as wide as its text. The tooltip has the
  // full paths.
  logsLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  addLogs_ = named(new QPushButton(QStringLiteral("Add Logs..."), this), "btnSurveyAddLogs");
  baselineButton_ =
      named(new QPushButton(QStringLiteral("Baseline..."), this), "btnSurveyBaseline");
  baselineButton_->setToolTip(
      QStringLiteral("Compare with an earlier survey of the site: choose its logs"));
  readAgain_ = named(new QPushButton(QStringLiteral("Read Again"), this), "btnSurveyReadAgain");
  readAgain_->setToolTip(QStringLiteral("Read every log again from its start"));
  stop_ = named(new QPushButton(QStringLiteral("STOP"), this), "btnSurveyStop");
  progress_ = named(new QProgressBar(this), "SurveyProgress");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  status_ = named(new QLabel(this), "lblSurveyStatus");
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  filter_ = named(new QLineEdit(this), "edSurveyFilter");
  filter_->setPlaceholderText(QStringLiteral("Filter by address or network name"));
  filter_->setClearButtonEnabled(true);
  networks_ = named(new QComboBox(this), "cbSurveyNetwork");
  networks_->setToolTip(QStringLiteral("The network whose coverage the map shows"));
  // The box keeps to a fixed number of characters, so a long network name does not push the rest
  // of the row aside.
  networks_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  networks_->setMinimumContentsLength(24);
  sitesBox_ = named(new QComboBox(this), "cbSurveySite");
  sitesBox_->setToolTip(QStringLiteral("The logs walked sites far apart: the one the map shows"));
  sitesBox_->setVisible(false);
  // 0 is the command line's default: from the site's extent, and 10 m or three cells.
  auto metres = [&](const char* name, const QString& tip) {
    auto* box = named(new QDoubleSpinBox(this), name);
    box->setRange(0, 1e5);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" m"));
    // Qt shows this text in place of the lowest value, so 0 reads as "Auto" and still goes out as
    // 0.
    box->setSpecialValueText(QStringLiteral("Auto"));
    // Without this, typing 12.5 would report 1 and 12 on the way, and each would clear the maps
    // and start a drawing.
    box->setKeyboardTracking(false);
    box->setToolTip(tip);
    return box;
  };
  cell_ =
      metres("spSurveyCell", QStringLiteral("The map's cell size (Auto: from the site's extent)"));
  radius_ =
      metres("spSurveyRadius",
             QStringLiteral("The interpolation radius (Auto: 10 m, or three cells if larger)"));
  count_ = named(new QLabel(this), "lblSurveyCount");
  count_->setTextFormat(Qt::PlainText);
  metricBox_ = named(new QComboBox(this), "cbSurveyMetric");
  metricBox_->setToolTip(QStringLiteral(
      "What the map shows at each place: the strongest, second or third access point's level, "
      "the access points at or above the threshold, the best server's channel, the access points "
      "on its channel, its signal over the strongest of them (SIR), the data rate or the packet "
      "error rate"));
  threshold_ = named(new QSpinBox(this), "spSurveyThreshold");
  threshold_->setRange(-120, 0);
  threshold_->setValue(survey::kCountThresholdDbm);
  threshold_->setSuffix(QStringLiteral(" dBm"));
  // As with the cell size: typing -70 is to ask for one map, not one for each digit.
  threshold_->setKeyboardTracking(false);
  threshold_->setToolTip(QStringLiteral("The level an access point counts from on the count map"));
  statisticBox_ = named(new QComboBox(this), "cbSurveyStatistic");
  for (survey::Statistic st :
       {survey::Statistic::kMax, survey::Statistic::kMedian, survey::Statistic::kP10}) {
    const QString name = QString::fromUtf8(survey::StatisticName(st).data());
    // The name is stored as the item's data too, and ChosenMetrics reads the data, so the visible
    // text could change without touching the choice.
    statisticBox_->addItem(name, name);
  }
  statisticBox_->setToolTip(QStringLiteral(
      "Of an access point's sightings in one place, the level taken: the strongest, the median, "
      "or the tenth percentile (the level it keeps 90 % of the time)"));
  // There is no cache and no requirement yet, so this lists the metrics made from levels. Rate,
  // error rate and pass/fail are added by later calls.
  FillMetrics();

  model_ = new ApTableModel(this);
  proxy_ = new ApFilterModel(this);
  // Views see proxy rows. Code that needs the access point behind a row has to go through
  // mapToSource first.
  proxy_->setSourceModel(model_);
  table_ = named(new QTableView(this), "SurveyTable");
  table_->setModel(proxy_);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSortingEnabled(true);
  table_->setWordWrap(false);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table_->verticalHeader()->setVisible(false);

  mapTitle_ = named(new QLabel(this), "lblSurveyMapTitle");
  mapTitle_->setTextFormat(Qt::PlainText);
  map_ = new MapPanel(this);
  map_->setObjectName(QStringLiteral("SurveyMap"));

  exportTable_ =
      named(new QPushButton(QStringLiteral("Export Table..."), this), "btnSurveyExportTable");
  exportTiff_ =
      named(new QPushButton(QStringLiteral("Map as GeoTIFF..."), this), "btnSurveyExportTiff");
  exportPng_ = named(new QPushButton(QStringLiteral("Map as PNG..."), this), "btnSurveyExportPng");
  reportButton_ = named(new QPushButton(QStringLiteral("Report..."), this), "btnSurveyReport");
  reportButton_->setToolTip(QStringLiteral(
      "The survey report of the logs, as one web page a client can read (and its PDF): the maps, "
      "the access points, the channels, the requirements' findings and the data's quality"));
  exportTiles_ = named(new QPushButton(QStringLiteral("Tiles as GeoPackage..."), this),
                       "btnSurveyExportTiles");
  exportTiles_->setToolTip(QStringLiteral(
      "The pass/fail map's tiles: squares with each metric's statistics and their verdicts"));
  // Typing here only checks the text; the requirements take effect when the editing is finished.
  requireEdit_ = named(new QLineEdit(this), "edSurveyRequire");
  requireEdit_->setPlaceholderText(QStringLiteral("Requirements, such as best>=-67,second>=-75"));
  requireEdit_->setClearButtonEnabled(true);
  requireEdit_->setToolTip(QStringLiteral(
      "What every place must have, as METRIC OP NUMBER separated by commas (OP one of >= <= > < "
      "=): the pass/fail map judges each place by them"));
  requireError_ = named(new QLabel(this), "lblSurveyRequireError");
  requireError_->setTextFormat(Qt::PlainText);
  requireError_->setStyleSheet(QStringLiteral("color: #b00000"));
  requireError_->setVisible(false);
  summary_ = named(new QLabel(this), "lblSurveySummary");
  summary_->setTextFormat(Qt::PlainText);
  summary_->setWordWrap(true);
  // Shown by ShowMap when the map has a summary of verdicts to give.
  summary_->setVisible(false);

  floorsBox_ = named(new QComboBox(this), "cbSurveyFloor");
  floorsBox_->setToolTip(QStringLiteral("The floor shown: its plan, markers, logs and maps"));
  floorsBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  addFloor_ = named(new QPushButton(QStringLiteral("Add Floor..."), this), "btnSurveyAddFloor");
  addFloor_->setToolTip(
      QStringLiteral("A floor plan to place the logs on by their marker presses"));
  removeFloor_ =
      named(new QPushButton(QStringLiteral("Remove Floor"), this), "btnSurveyRemoveFloor");
  loadMarkers_ =
      named(new QPushButton(QStringLiteral("Load Markers..."), this), "btnSurveyLoadMarkers");
  loadMarkers_->setToolTip(QStringLiteral("A markers file: marker,x,y[,latitude,longitude]"));
  saveMarkers_ =
      named(new QPushButton(QStringLiteral("Save Markers..."), this), "btnSurveySaveMarkers");
  placeMarker_ =
      named(new QPushButton(QStringLiteral("Place Marker"), this), "btnSurveyPlaceMarker");
  placeMarker_->setCheckable(true);
  placeMarker_->setToolTip(QStringLiteral(
      "Click on the plan where the marker beside was pressed; drag a marker to move it, "
      "right-click it to remove it"));
  markerValue_ = named(new QComboBox(this), "cbSurveyMarker");
  markerValue_->setEditable(true);
  // Pressing Enter on a typed marker does not add it to the list, which holds what the logs
  // recorded.
  markerValue_->setInsertPolicy(QComboBox::NoInsert);
  markerValue_->setToolTip(
      QStringLiteral("The marker to place: as the logs record it (chosen) or typed"));
  markerValue_->setMinimumContentsLength(8);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Logs:"), this));
  top->addWidget(logsLabel_, 1);
  top->addWidget(addLogs_);
  top->addWidget(baselineButton_);
  top->addWidget(readAgain_);
  auto* work = new QHBoxLayout;
  work->addWidget(progress_, 1);
  work->addWidget(stop_);
  auto* choose = new QHBoxLayout;
  choose->addWidget(new QLabel(QStringLiteral("Filter:"), this));
  choose->addWidget(filter_, 1);
  choose->addWidget(count_);
  choose->addWidget(new QLabel(QStringLiteral("Map of network:"), this));
  choose->addWidget(networks_);
  choose->addWidget(sitesBox_);
  choose->addWidget(new QLabel(QStringLiteral("Cell:"), this));
  choose->addWidget(cell_);
  choose->addWidget(new QLabel(QStringLiteral("Radius:"), this));
  choose->addWidget(radius_);
  choose->addWidget(new QLabel(QStringLiteral("Metric:"), this));
  choose->addWidget(metricBox_);
  choose->addWidget(new QLabel(QStringLiteral("Threshold:"), this));
  choose->addWidget(threshold_);
  choose->addWidget(new QLabel(QStringLiteral("Statistic:"), this));
  choose->addWidget(statisticBox_);

  auto* mapSide = new QWidget(this);
  auto* mapLayout = new QVBoxLayout(mapSide);
  mapLayout->setContentsMargins(0, 0, 0, 0);
  auto* floorRow = new QHBoxLayout;
  floorRow->addWidget(floorsBox_, 1);
  floorRow->addWidget(addFloor_);
  floorRow->addWidget(removeFloor_);
  auto* markerRow = new QHBoxLayout;
  markerRow->addWidget(loadMarkers_);
  markerRow->addWidget(saveMarkers_);
  markerRow->addStretch(1);
  markerRow->addWidget(placeMarker_);
  markerRow->addWidget(markerValue_);
  mapLayout->addLayout(floorRow);
  mapLayout->addLayout(markerRow);
  mapLayout->addWidget(mapTitle_);
  mapLayout->addWidget(map_, 1);
  mapLayout->addWidget(summary_);
  split_ = named(new QSplitter(Qt::Horizontal, this), "SurveySplit");
  split_->addWidget(table_);
  split_->addWidget(mapSide);
  // Neither the table nor the map side can be dragged down to nothing.
  split_->setChildrenCollapsible(false);
  // The table takes about three parts of added width to the map's two: of 500 more pixels, some
  // 300 and 200.
  split_->setStretchFactor(0, 3);
  split_->setStretchFactor(1, 2);

  auto* require = new QHBoxLayout;
  require->addWidget(new QLabel(QStringLiteral("Requirements:"), this));
  require->addWidget(requireEdit_, 1);
  require->addWidget(requireError_, 1);

  auto* exports = new QHBoxLayout;
  exports->addWidget(exportTable_);
  exports->addWidget(reportButton_);
  exports->addStretch(1);
  exports->addWidget(exportTiff_);
  exports->addWidget(exportPng_);
  exports->addWidget(exportTiles_);

  auto* page = new QVBoxLayout(this);
  page->addLayout(top);
  page->addLayout(work);
  page->addWidget(status_);
  page->addLayout(choose);
  page->addLayout(require);
  page->addWidget(split_, 1);
  page->addLayout(exports);
  resize(1100, 700);

  connect(addLogs_, &QPushButton::clicked, this, &SurveyView::btnAddLogsClick);
  connect(readAgain_, &QPushButton::clicked, this, &SurveyView::btnReadAgainClick);
  connect(baselineButton_, &QPushButton::clicked, this, &SurveyView::btnBaselineClick);
  connect(stop_, &QPushButton::clicked, this, &SurveyView::btnStopClick);
  connect(exportTable_, &QPushButton::clicked, this, &SurveyView::btnExportTableClick);
  connect(exportTiff_, &QPushButton::clicked, this, &SurveyView::btnExportGeoTiffClick);
  connect(exportPng_, &QPushButton::clicked, this, &SurveyView::btnExportPngClick);
  connect(exportTiles_, &QPushButton::clicked, this, &SurveyView::btnExportTilesClick);
  connect(reportButton_, &QPushButton::clicked, this, &SurveyView::btnReportClick);
  // Each keystroke refreshes the error text; only editingFinished applies the requirements and can
  // start a drawing.
  connect(requireEdit_, &QLineEdit::textChanged, this, [this] { RequirementsTyped(); });
  connect(requireEdit_, &QLineEdit::editingFinished, this, [this] { RequirementsEntered(); });
  connect(addFloor_, &QPushButton::clicked, this, &SurveyView::btnAddFloorClick);
  connect(removeFloor_, &QPushButton::clicked, this, &SurveyView::btnRemoveFloorClick);
  connect(loadMarkers_, &QPushButton::clicked, this, &SurveyView::btnLoadMarkersClick);
  connect(saveMarkers_, &QPushButton::clicked, this, &SurveyView::btnSaveMarkersClick);
  // activated comes from the user's choices alone, so filling this box or moving its index from
  // code does not switch floors. The site, network, metric and statistic boxes are connected in
  // the same way.
  connect(floorsBox_, &QComboBox::activated, this, &SurveyView::ChooseFloor);
  connect(placeMarker_, &QPushButton::toggled, this, [this](bool on) { map_->SetPlacing(on); });
  // A click on the plan adds a row to the shown floor's markers and reads the logs again. It does
  // nothing without a floor, and explains itself when no marker is named or when the file's
  // markers are geographic.
  map_->placed = [this](double x, double y) {
    if (floor_ < 0) return;
    const QString value = markerValue_->currentText().trimmed();
    if (value.isEmpty()) {
      Tell(QStringLiteral("Choose or type the marker to place first."), false);
      return;
    }
    survey::MarkerFile& markers = floors_[static_cast<size_t>(floor_)].markers;
    if (markers.geographic) {
      // A click gives a place on the plan, not on the globe: the row would be at 0, 0.
      Tell(QStringLiteral("The markers give latitudes and longitudes, which a click on the plan "
                          "cannot: add the marker to the markers file and load it again."),
           true);
      return;
    }
    survey::MarkerPlace place;
    place.value = value.toStdString();
    place.x = x;
    place.y = y;
    // The line it will have in the file saved, for what the reading says of it.
    place.line = markers.rows.empty() ? 2 : markers.rows.back().line + 1;
    // Added at the end, so the markers already there keep their indexes.
    markers.rows.push_back(std::move(place));
    // The next press of the walk is offered next, as a surveyor places them in order.
    if (const int at = markerValue_->findText(value); at >= 0 && at + 1 < markerValue_->count())
      markerValue_->setCurrentIndex(at + 1);
    // The rows no longer match the file they were loaded from, so the report must not name it as
    // their source.
    floors_[static_cast<size_t>(floor_)].markersFile.clear();
    MarkersChanged();
  };
  // The index is the marker's place in the list ShowMarkers handed over, which has the order of
  // the rows. One past the end is ignored.
  map_->removed = [this](size_t index) {
    if (floor_ < 0) return;
    auto& rows = floors_[static_cast<size_t>(floor_)].markers.rows;
    if (index >= rows.size()) return;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
    floors_[static_cast<size_t>(floor_)].markersFile.clear();
    MarkersChanged();
  };
  // Uses the same index as removal. Only the place changes: the marker keeps its value, its line
  // and its position in the list.
  map_->moved = [this](size_t index, double x, double y) {
    if (floor_ < 0) return;
    auto& rows = floors_[static_cast<size_t>(floor_)].markers.rows;
    if (index >= rows.size()) return;
    rows[index].x = x;
    rows[index].y = y;
    floors_[static_cast<size_t>(floor_)].markersFile.clear();
    MarkersChanged();
  };
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The count is taken after the filter is applied, as it reads the proxy's row count.
    proxy_->SetFilterText(text);
    settings_.setValue(kFilterKey, text);
    UpdateCount();
  });
  connect(sitesBox_, &QComboBox::activated, this, [this](int index) {
    // From here on drawings keep to this site instead of looking for the busiest one, until the
    // logs are read again or another floor is shown.
    siteChosen_ = true;
    site_ = static_cast<size_t>(std::max(index, 0));
    // The keys of the kept maps do not tell the site, so maps of the former site have to be
    // dropped.
    GridChanged();
  });
  connect(cell_, &QDoubleSpinBox::valueChanged, this, [this] { GridChanged(); });
  connect(radius_, &QDoubleSpinBox::valueChanged, this, [this] { GridChanged(); });
  connect(networks_, &QComboBox::activated, this, &SurveyView::NetworkChosen);
  connect(metricBox_, &QComboBox::activated, this, [this] {
    // Places pass by the level they keep, as the command line judges them unless told: the
    // strongest of a square's sightings overstates it where the walker lingered.
    if (metricBox_->currentData().toString() == QLatin1String(kPassChoice) &&
        ChosenMetrics().statistic == survey::Statistic::kMax) {
      QSignalBlocker quiet(statisticBox_);
      statisticBox_->setCurrentIndex(statisticBox_->findData(
          QString::fromUtf8(survey::StatisticName(survey::Statistic::kMedian).data())));
    }
    // Called once both boxes are settled: a statistic other than the cache's means reading the
    // logs again, and that should happen once.
    MetricChanged();
  });
  connect(statisticBox_, &QComboBox::activated, this, [this] { MetricChanged(); });
  connect(threshold_, &QSpinBox::valueChanged, this, [this] { MetricChanged(); });
  // The table's selection model was made by setModel, so this connection has to come after it. A
  // later setModel would bring another selection model, and this one would go silent.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { TableChoiceChanged(); });
  connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) {
            settings_.setValue(kSortColumnKey, column);
            settings_.setValue(kSortOrderKey, order == Qt::DescendingOrder ? 1 : 0);
          });
}

// Runs after the connections are made: setting a kept filter text goes through the same slot as
// typing it, and so reaches the proxy.
void SurveyView::RestoreSettings() {
  filter_->setText(settings_.value(kFilterKey).toString());
  // Address order, as the command line writes the table, until the user orders it otherwise.
  int column = settings_.value(kSortColumnKey, 0).toInt();
  // The model is still empty but already counts the plain table's columns. A column kept from a
  // wider table, or a damaged setting, goes back to the first.
  if (column < 0 || column >= model_->columnCount()) column = 0;
  const Qt::SortOrder order =
      settings_.value(kSortOrderKey, 0).toInt() == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
  // Sets the order and the header's arrow together. The proxy keeps it when the rows come in
  // later.
  table_->sortByColumn(column, order);
  restoreGeometry(settings_.value(kGeometryKey).toByteArray());
  split_->restoreState(settings_.value(kSplitterKey).toByteArray());
}

void SurveyView::closeEvent(QCloseEvent* event) {
  // Work ends first, so no result arrives while the window is being closed.
  EndWork();
  // Taken before the base class goes on with the closing, while the window and the splitter still
  // have their sizes. The sync then writes the settings at once.
  settings_.setValue(kGeometryKey, saveGeometry());
  settings_.setValue(kSplitterKey, split_->saveState());
  settings_.sync();
  QWidget::closeEvent(event);
}

// Ends the report too, unlike EndMapWork, which a new reading uses so that a report under way can
// go on.
void SurveyView::EndWork() {
  EndMapWork();
  delete report_;
  report_ = nullptr;
}

void SurveyView::EndMapWork() {
  // Deleting a worker stops it between two records and waits; its queued signals go with it.
  delete build_;
  // Cleared at once, because the pointers tell btnStopClick whether there is a worker to stop.
  // Deleting a null one does nothing, so this can be called at any time.
  build_ = nullptr;
  delete draw_;
  draw_ = nullptr;
}

// Tests each path against a list that grows as it goes, so a log named twice in one drop is also
// taken once. The plain text is compared first, then SameFile for another spelling of the path.
// The logs are read again once at the end, and not at all when nothing new came.
void SurveyView::AddLogs(const QStringList& paths) {
  bool added = false;
  for (const QString& path : paths) {
    // The same log twice would count its sightings twice.
    const bool known = std::any_of(logs_.begin(), logs_.end(), [&](const QString& log) {
      return log == path || SameFile(Native(log), Native(path));
    });
    if (known) continue;
    logs_ << path;
    added = true;
  }
  if (added) StartBuild();
}

void SurveyView::btnAddLogsClick() {
  const QString folder = QFileInfo(logs_.isEmpty() ? QString() : logs_.back()).absolutePath();
  const QStringList chosen = dialogs_.ChooseInputFiles(this, folder);
  if (!chosen.isEmpty()) AddLogs(chosen);
}

void SurveyView::btnBaselineClick() {
  // Opens where the former baseline lies, or else beside the first log.
  const QString folder =
      QFileInfo(!baseline_.isEmpty() ? baseline_.back() : logs_.value(0)).absolutePath();
  const QStringList chosen = dialogs_.ChooseInputFiles(this, folder);
  if (chosen.isEmpty()) return;
  // The new choice replaces the old baseline as a whole. A cancelled dialog has returned before
  // this and leaves it alone.
  baseline_.clear();
  for (const QString& path : chosen) {
    // A log chosen twice would count its sightings twice in the baseline.
    const bool known = std::any_of(baseline_.begin(), baseline_.end(), [&](const QString& log) {
      return log == path || SameFile(Native(log), Native(path));
    });
    if (!known) baseline_ << path;
  }
  StartBuild();
}

void SurveyView::btnReadAgainClick() {
  StartBuild();
}

// Only asks: the workers end in their own time, and their finishing methods still run and clear
// the pointers. Clearing them here would lose a worker that is still at work.
void SurveyView::btnStopClick() {
  if (build_) build_->Stop();
  if (draw_) draw_->Stop();
  if (report_) report_->Stop();
}

// Starts a reading of all the logs in three steps: drop what the last one left, copy what the
// worker needs, and start it. The worker reads the logs, then any baseline, draws the first map
// and hands a BuildResult to BuildFinished. A call during a reading ends that one and begins anew.
void SurveyView::StartBuild() {
  // A report under way reads the logs it was given itself: it goes on.
  EndMapWork();
  // The old maps and cache describe other logs or other settings. With no cache, ChooseMap draws
  // nothing until the reading ends.
  maps_.clear();
  cache_.reset();
  // The sites are found anew, so an index chosen among the old ones may mean another place.
  siteChosen_ = false;
  UpdateTitle();
  if (floor_ >= 0 && logs_.isEmpty()) {
    // A floor just added: nothing to read until its logs are.
    model_->Reset({}, false, false);
    // Emptied before FillChoices, which builds the network and site lists from these two.
    marked_.clear();
    sites_.clear();
    FillChoices();
    UpdateCount();
    status_->setText(QStringLiteral("Add the logs walked on this floor (Add Logs...)."));
    map_->SetText(QStringLiteral("No logs on this floor yet."));
    mapTitle_->setText(MapTitle(survey::CoverageChoice{}));
    shownMap_.reset();
    shownChoice_ = wantedChoice_ = survey::CoverageChoice{};
    progress_->setValue(0);
    UpdateControls();
    // Sent although no worker ran, so whoever waits for the table hears of the empty one as well.
    emit tableReady();
    return;
  }
  status_->setText(logs_.size() == 1 ? QStringLiteral("Reading the log...")
                                     : QStringLiteral("Reading %1 logs...").arg(logs_.size()));
  progress_->setValue(0);
  map_->SetText(QStringLiteral("The map is drawn once the logs are read."));
  mapTitle_->setText(MapTitle(survey::CoverageChoice{}));
  // With no map shown, UpdateControls turns the map exports off until there is a new one.
  shownMap_.reset();
  shownChoice_ = survey::CoverageChoice{};
  wantedChoice_ = survey::CoverageChoice{};

  // The worker gets copies. The indexes it reports for failed logs are into these, and they fit
  // logs_ and baseline_ because each place that changes either list while a reading can run starts
  // a new reading.
  std::vector<std::string> logs, before;
  for (const QString& log : logs_) logs.push_back(Native(log));
  for (const QString& log : baseline_) before.push_back(Native(log));
  const survey::GridChoice grid{.cell = cell_->value(), .radius = radius_->value()};
  // A floor's logs are placed by its markers, and its maps drawn over its plan.
  survey::MarkerFile markers;
  // Copied, so a marker placed during the reading does not alter the rows the worker is using;
  // placing one starts another reading anyway.
  if (floor_ >= 0) markers = floors_[static_cast<size_t>(floor_)].markers;
  const survey::PlanChoice plan = MapPlan();
  const survey::MetricChoice metrics = ChosenMetrics();
  const std::vector<survey::Requirement> requirements = ChosenRequirements();
  // Set before the cache exists, so that MetricChanged can tell during the reading whether the
  // statistic now chosen is the one being kept.
  cacheStatistic_ = metrics.statistic;
  build_ = new Worker(this);
  // The worker is the context: a signal still queued when it is deleted goes with it.
  connect(build_, &Worker::progressed, build_, [this](int p) { progress_->setValue(p); });
  try {
    // The work takes values and touches no member of the view, which the user may be changing
    // meanwhile. The key is taken here, and BuildFinished compares it with the one at the end.
    build_->Start(
        [logs = std::move(logs), before = std::move(before), grid, markers = std::move(markers),
         plan, metrics, requirements, key = Key(survey::CoverageChoice{})](
            const std::atomic<bool>& stop, const RunProgress& progress) {
          BuildResult result;
          // Filled in before anything can stop or throw, since BuildFinished reads these in every
          // case.
          result.key = key;
          result.grid = grid;
          result.statistic = metrics.statistic;
          try {
            survey::TableProduct table;
            // Shared, as the drawings and the floors later hold the same cache.
            auto cache = std::make_shared<survey::CoverageCache>(CacheKeeps(metrics.statistic));
            survey::SiteFinder sites;
            MarkerValues recorded;
            // The presses are found first, as the command line finds them: a log is read once
            // for them, then once placed by them.
            survey::MarkerScan scan;
            const bool marked = !markers.rows.empty();
            if (marked) {
              progress.update(0);
              scan = survey::ScanMarkers(markers, logs, &stop);
              // A stop here comes before the table's pass has begun, so the table is handed over
              // empty.
              if (scan.stopped) {
                result.stopped = true;
                return result;
              }
              result.markerProblem = scan.problem;
            }
            // Markers that cannot place the logs do not end the reading: the logs are then read at
            // their own positions and the problem is told.
            const bool placed = marked && scan.problem.empty();
            // Geographic markers place the logs too, but in latitudes and longitudes, so the table
            // is not in metres then.
            result.planMetres = placed && !markers.geographic;
            // Progress is over all the logs, the baseline's after, each weighing the same.
            const int64_t count = static_cast<int64_t>(logs.size() + before.size());
            // The hooks hold first and failed by reference. Changing the two before the baseline's
            // pass makes the same hooks count and report for it.
            size_t first = 0;
            auto* failed = &result.failed;
            survey::PassHooks hooks;
            hooks.stop = &stop;
            // For two logs and one baseline log, half of the second log gives (100 + 50) / 3 = 50,
            // and half of the baseline, with first at 2, gives (200 + 50) / 3 = 83. A total of 0
            // counts as no part done, and a log that grew while being read is held at 100.
            hooks.progress = [&](size_t i, int64_t done, int64_t total) {
              const int64_t part = total > 0 ? std::min<int64_t>(done * 100 / total, 100) : 0;
              progress.update(
                  static_cast<int>((static_cast<int64_t>(first + i) * 100 + part) / count));
            };
            // A log at fault is noted by its index and true is returned for it as for the others,
            // so one bad log does not cost the rest of the table. A report is stricter.
            hooks.ended = [&](size_t i, const survey::WalkResult& r, bool) {
              if (r.status == survey::WalkResult::Status::kNotALog)
                failed->emplace_back(i, kNotAValidLog);
              else if (r.status == survey::WalkResult::Status::kCannotRead)
                failed->emplace_back(i, "Cannot read it: " + r.reason + ".");
              return true;
            };
            if (placed) {
              // The hooks point at objects of this function, which outlive the pass.
              hooks.markerFile = &markers;
              hooks.markers = &scan;
            }
            // One walk over the logs feeds the table, the cache, the site finder and the marker
            // list together.
            result.stopped =
                survey::RunSurveyPass(logs, {&table, cache.get(), &sites, &recorded}, hooks)
                    .stopped;
            // The baseline is another walk, so the markers of this one must not place it.
            hooks.markerFile = nullptr;
            hooks.markers = nullptr;
            result.recorded = std::move(recorded.values);
            result.aps = table.table.AccessPoints();
            // Taken before MarkChanges can bring in access points that only the baseline heard.
            result.channels = ChannelsOf(result.aps);
            if (!result.stopped && !before.empty()) {
              // The baseline's table: one more pass, of the old logs.
              survey::TableProduct old;
              first = logs.size();
              failed = &result.baselineFailed;
              result.stopped = survey::RunSurveyPass(before, {&old}, hooks).stopped;
              if (!result.stopped) {
                // Reached only when the baseline was read without a stop: compared with half a
                // baseline, access points it had not come to yet would look new.
                survey::MarkChanges(result.aps, old.table.AccessPoints());
                result.change = true;
              }
            }
            survey::AddInventory(result.aps);
            // The table goes back as far as it got. Without a cache no map is offered from half
            // the logs.
            if (result.stopped) return result;
            result.sites = sites.Sites();
            // A metric the logs hold nothing for is not offered: its map is the levels'.
            result.metrics = metrics;
            std::erase_if(result.metrics.metrics,
                          [&](survey::Metric m) { return !cache->Holds(m); });
            survey::CoverageSamples samples =
                SamplesOf(*cache, survey::CoverageChoice{}, result.metrics, result.channels);
            // Set before the site is chosen and the map is made, as both take these samples.
            samples.planMetres = result.planMetres;
            result.site = survey::BusiestSite(samples, result.sites);
            // A copy without the access points that are gone: the table keeps those, but the map
            // marks what is heard now.
            std::vector<survey::AccessPoint> now = result.aps;
            std::erase_if(now, [](const survey::AccessPoint& ap) { return ap.change == "gone"; });
            samples.marks = survey::MarksFor(survey::CoverageChoice{}, now);
            result.map = std::make_shared<SurveyMap>(MakeMap(
                survey::AtSite(samples, result.sites, result.site), grid, plan, requirements));
            // Given last, since the samples are taken through it above. An error on the way leaves
            // the result without a cache.
            result.cache = std::move(cache);
          } catch (const std::bad_alloc&) {
            // Nothing is thrown out of the worker: the error travels as text, beside whatever the
            // result held by then.
            result.error = "out of memory";
          } catch (const std::exception& e) {
            result.error = e.what();
          }
          return result;
        },
        [this](BuildResult result) { BuildFinished(std::move(result)); });
  } catch (const std::system_error& e) {
    // Without a thread no result will come, so the worker is cleared here and UpdateControls makes
    // the window usable again.
    delete build_;
    build_ = nullptr;
    status_->setText(QStringLiteral("Cannot start reading the logs: %1.").arg(e.what()));
  }
  UpdateControls();
}

// Applies a finished reading: drops the logs that failed, fills the table, the choices and the
// status text, and shows the map that came with it or asks for the one now wanted.
void SurveyView::BuildFinished(BuildResult result) {
  // Deleted later, because this runs while the worker's own end is being delivered.
  build_->deleteLater();
  build_ = nullptr;
  // After a stop the bar stays where the reading got to.
  progress_->setValue(result.stopped ? progress_->value() : 100);

  // A log no reader takes, or one that cannot be read, leaves the view: the table is of the
  // others.
  QStringList told;
  // Goes from the last index to the first: with logs 1 and 3 at fault, removing 3 first leaves 1
  // in its place. Prepending puts the messages back in the order of the logs.
  for (auto it = result.failed.rbegin(); it != result.failed.rend(); ++it) {
    const QString log = logs_.value(static_cast<qsizetype>(it->first));
    told.prepend(QStringLiteral("%1: %2").arg(log, FromNative(it->second)));
    logs_.removeAt(static_cast<qsizetype>(it->first));
  }
  for (auto it = result.baselineFailed.rbegin(); it != result.baselineFailed.rend(); ++it) {
    const QString log = baseline_.value(static_cast<qsizetype>(it->first));
    told.prepend(QStringLiteral("%1 (baseline): %2").arg(log, FromNative(it->second)));
    baseline_.removeAt(static_cast<qsizetype>(it->first));
  }
  UpdateTitle();

  {
    // The map follows what the user chooses next, not the rows coming and going now.
    const bool before = choosing_;
    choosing_ = true;
    planMetres_ = result.planMetres;
    // The access points are moved into the model, so everything below reads them from there.
    model_->Reset(std::move(result.aps), result.change, planMetres_);
    // After the reset, as the widths come from the new cells.
    FitApColumns(*table_);
    // What the maps mark and offer: the access points heard now, not those only the baseline
    // heard (at the baseline's places).
    marked_.clear();
    for (const survey::AccessPoint& ap : model_->AccessPoints())
      if (ap.change != "gone") marked_.push_back(ap);
    // Null after a stop or an error; a map asked for later is then refused with a text. It is set
    // before FillMetrics, which asks it what the logs hold.
    cache_ = result.cache;
    cacheStatistic_ = result.statistic;
    channels_ = std::move(result.channels);
    // Set, like site_ and marked_, before FillChoices reads them.
    sites_ = result.sites;
    site_ = result.site;
    FillChoices();
    FillMetrics();
    // Put back to what it was rather than to false, so that a caller which had set it keeps its
    // protection.
    choosing_ = before;
  }
  UpdateCount();
  if (floor_ >= 0) {
    // Gathered anew at each reading, so the values of a log taken out are no longer offered.
    recorded_.clear();
    for (const std::string& value : result.recorded) recorded_ << Utf8(value);
    ShowMarkers();
  }

  const int count = model_->rowCount();
  QString text;
  // An error is told before a stop, and a stop before the plain count: the first that holds
  // explains why the table is not whole.
  if (!result.error.empty()) {
    text = QStringLiteral("Reading broke off: %1. The table holds what was read before.")
               .arg(FromNative(result.error));
  } else if (result.stopped) {
    text = QStringLiteral(
               "Stopped: the table holds the %1 access points read before the stop. Read Again "
               "reads every log from its start.")
               .arg(QString::fromStdString(Grouped(count)));
  } else {
    text = QStringLiteral("%1 access point%2 heard in %3 log%4.")
               .arg(QString::fromStdString(Grouped(count)))
               .arg(count == 1 ? "" : "s")
               .arg(logs_.size())
               .arg(logs_.size() == 1 ? "" : "s");
    if (result.change)
      text += QStringLiteral(" Compared with the baseline's %1 log%2 (the Change column).")
                  .arg(baseline_.size())
                  .arg(baseline_.size() == 1 ? "" : "s");
  }
  // Sites are numbered from 1 for the reader here and in the site box, while site_ counts from 0.
  if (sites_.size() > 1)
    text += QStringLiteral(
                "\nThe logs walked %1 sites more than %2 km apart: a map shows one, where what it "
                "maps was heard at the most places (site %3 for the best server); choose another "
                "in the list beside the network.")
                .arg(sites_.size())
                .arg(survey::kSiteMetres / 1000)
                .arg(site_ + 1);
  if (!result.markerProblem.empty())
    text += QStringLiteral(
                "\nThe markers place nothing: %1. The table is of the logs as read, "
                "without them.")
                .arg(Utf8(result.markerProblem));
  else if (floor_ >= 0 && floors_[static_cast<size_t>(floor_)].markers.rows.empty() &&
           !result.stopped)
    text += QStringLiteral(
        "\nPlace the markers on the plan (Place Marker) or load a markers file to place the "
        "logs.");
  if (!told.isEmpty()) text += QLatin1Char('\n') + told.join(QLatin1Char('\n'));
  status_->setText(text);
  status_->setToolTip(text);

  // A metric chosen while the logs were read (or one these logs do not hold) is drawn anew.
  const bool metricAsBuilt = result.key == Key(survey::CoverageChoice{});
  // The key is compared as the controls stand now, after FillMetrics may have taken away a metric
  // that these logs do not hold. If it differs, the map made is set aside and ChooseMap draws the
  // one wanted.
  if (result.map && metricAsBuilt) {
    maps_[Key(survey::CoverageChoice{})] = result.map;  // keyed for the grid chosen now
    ShowMap(survey::CoverageChoice{}, result.map.get());
  } else if (result.map) {
    ChooseMap(survey::CoverageChoice{});
    return;
  } else {
    map_->SetText(result.stopped ? QStringLiteral("Stopped before the map was drawn.")
                                 : QStringLiteral("No map."));
  }
  UpdateControls();
  emit tableReady();
  // Follows tableReady, so a listener to both finds the table filled before it hears of the map.
  if (result.map) emit mapReady();
  // A cell or radius chosen while the logs were read: the map follows it.
  if (result.map && (result.grid.cell != cell_->value() || result.grid.radius != radius_->value()))
    GridChanged();
}

// Fills the network and site boxes from marked_, sites_ and site_, which must be set first. A
// network name heard from many access points is listed once, as the set keeps single names.
void SurveyView::FillChoices() {
  std::set<std::string> ssids;
  for (const survey::AccessPoint& ap : marked_) ssids.insert(ap.names.begin(), ap.names.end());
  QSignalBlocker quiet(networks_);
  networks_->clear();
  // Stays at index 0: NetworkChosen takes that index for no network, and TableChoiceChanged goes
  // back to it when a row is chosen.
  networks_->addItem(QStringLiteral("(none: best server)"));
  QStringList sorted;
  for (const std::string& s : ssids)
    sorted << QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  // Sorted without regard to case, where the set has all capitals before small letters.
  sorted.sort(Qt::CaseInsensitive);
  for (const QString& s : sorted) networks_->addItem(s, s);
  QSignalBlocker quietSites(sitesBox_);
  sitesBox_->clear();
  for (size_t k = 0; k < sites_.size(); ++k)
    sitesBox_->addItem(QStringLiteral("Site %1: %2, %3 (%4 sightings)")
                           .arg(k + 1)
                           .arg(sites_[k].latitude, 0, 'f', 5)
                           .arg(sites_[k].longitude, 0, 'f', 5)
                           .arg(QString::fromStdString(Grouped(sites_[k].sightings))));
  sitesBox_->setCurrentIndex(static_cast<int>(site_));
  // With one site there is nothing to choose between.
  sitesBox_->setVisible(sites_.size() > 1);
}

// Turns the selected row into a map of that access point, and no selection into the best server's
// map. It keeps still while code changes the rows or the selection under choosing_, and during a
// reading, whose map BuildFinished shows.
void SurveyView::TableChoiceChanged() {
  if (choosing_ || Building()) return;
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  survey::CoverageChoice choice;
  if (!rows.isEmpty()) {
    // The row seen is not the model's: with a filter or another order, the third row shown may be
    // row 40 of the source.
    const QModelIndex source = proxy_->mapToSource(rows.front());
    choice.kind = survey::CoverageChoice::Kind::kAccessPoint;
    choice.bssid = model_->AccessPoints()[static_cast<size_t>(source.row())].bssid;
    // A row and a network are two ways to choose: the newer one stands.
    QSignalBlocker quiet(networks_);
    networks_->setCurrentIndex(0);
  }
  ChooseMap(choice);
}

void SurveyView::NetworkChosen(int index) {
  if (Building()) return;
  // Left as it is for index 0, it asks for the best server's map.
  survey::CoverageChoice choice;
  if (index > 0) {
    choice.kind = survey::CoverageChoice::Kind::kNetwork;
    choice.ssid = networks_->itemData(index).toString().toStdString();
  }
  {
    const bool before = choosing_;
    // Clearing the selection would otherwise call TableChoiceChanged, which would ask for the best
    // server's map just before the network's.
    choosing_ = true;
    table_->clearSelection();
    choosing_ = before;
  }
  ChooseMap(choice);
}

// Shows the map of a choice: at once when it was made before, otherwise drawn by a worker from the
// cache. The choice is remembered first, so that a change of grid or metric can ask for it again.
void SurveyView::ChooseMap(const survey::CoverageChoice& choice) {
  wantedChoice_ = choice;
  // A drawing under way is for an earlier choice. Its result must not arrive over the newer one.
  delete draw_;
  draw_ = nullptr;
  // The key takes in the metrics and requirements as chosen now, so a map made under other
  // settings is not found here.
  if (auto made = maps_.find(Key(choice)); made != maps_.end()) {
    ShowMap(choice, made->second.get());
    UpdateControls();
    emit mapReady();
    return;
  }
  mapTitle_->setText(MapTitle(choice));
  // Until the new map is there nothing can be exported, least of all the old map under the new
  // title.
  shownMap_.reset();
  if (!cache_) {
    // Nothing whole was read: the logs are read again (Read Again) before any map.
    map_->SetText(QStringLiteral("No map: the logs were not read to their end."));
    UpdateControls();
    emit mapReady();
    return;
  }
  // The squares were kept by one statistic and cannot give another. As there is a cache at this
  // point, MetricChanged takes its reading branch and does not come back here.
  if (cacheStatistic_ != ChosenMetrics().statistic) {
    // A floor read before another statistic was chosen.
    MetricChanged();
    return;
  }
  map_->SetText(QStringLiteral("Drawing the map..."));
  progress_->setValue(0);
  draw_ = new Worker(this);
  connect(draw_, &Worker::progressed, draw_, [this](int p) { progress_->setValue(p); });
  try {
    // Made from the cache the reading left: no log is read again.
    draw_->Start(
        [cache = cache_, choice, marks = survey::MarksFor(choice, marked_), sites = sites_,
         site = site_, siteChosen = siteChosen_, planMetres = planMetres_, plan = MapPlan(),
         grid = survey::GridChoice{.cell = cell_->value(), .radius = radius_->value()},
         metrics = ChosenMetrics(), requirements = ChosenRequirements(), channels = channels_,
         key = Key(choice)](const std::atomic<bool>&, const RunProgress&) {
          // The choice and key are those from the start of the drawing.
          DrawResult result{.choice = choice,
                            .key = key,
                            .stopped = false,
                            .map = std::make_shared<SurveyMap>(),
                            .site = 0};
          try {
            survey::CoverageSamples samples = SamplesOf(*cache, choice, metrics, channels);
            // The cache does not tell which units the positions are in, so this comes from the
            // reading that made it.
            samples.planMetres = planMetres;
            samples.marks = marks;
            // Without a site chosen by the user, each map goes to the site where what it maps was
            // heard at the most places, so two networks can open at different sites.
            result.site = siteChosen ? site : survey::BusiestSite(samples, sites);
            *result.map =
                MakeMap(survey::AtSite(samples, sites, result.site), grid, plan, requirements);
          } catch (const std::bad_alloc&) {
            // Kept in the map itself, so ShowMap can give the reason in the place of the picture.
            result.map->error = "out of memory";
          } catch (const std::exception& e) {
            result.map->error = e.what();
          }
          return result;
        },
        [this](DrawResult result) { DrawFinished(std::move(result)); });
  } catch (const std::system_error& e) {
    // No result will come from this worker, so it is cleared and the reason is shown where the map
    // would be.
    delete draw_;
    draw_ = nullptr;
    map_->SetText(QStringLiteral("Cannot start drawing the map: %1.").arg(e.what()));
  }
  UpdateControls();
}

// Clears every kept map, as their keys do not tell the cell, the radius or the site. During a
// reading nothing is done here: BuildFinished compares the grid it used with the boxes and calls
// this again if they differ.
void SurveyView::GridChanged() {
  if (Building()) return;
  maps_.clear();
  ChooseMap(wantedChoice_);
}

// Reads the metric, threshold and statistic boxes into one choice. An empty metric list is a
// meaning of its own, the plain map of levels, and SamplesOf and MetricKey both rely on it.
survey::MetricChoice SurveyView::ChosenMetrics() const {
  survey::MetricChoice m;
  m.threshold = threshold_->value();
  // A name that is not known falls back to the strongest level.
  m.statistic = survey::StatisticNamed(statisticBox_->currentData().toString().toStdString())
                    .value_or(survey::Statistic::kMax);
  const std::string chosen = metricBox_->currentData().toString().toStdString();
  if (chosen == kPassChoice) {
    // The map of levels first, then each metric the requirements name, as the command line
    // maps --require.
    m.metrics.push_back(survey::Metric::kBest);
    // Each metric goes in once: best>=-67,second>=-75 gives best and second, and best is not added
    // again. A name that is no metric is passed over.
    for (const std::string& name : survey::RequiredMetrics(requirements_)) {
      const auto metric = survey::MetricNamed(name);
      if (metric && std::find(m.metrics.begin(), m.metrics.end(), *metric) == m.metrics.end())
        m.metrics.push_back(*metric);
    }
    return m;
  }
  const auto metric = survey::MetricNamed(chosen).value_or(survey::Metric::kBest);
  // The levels' own map unless something else is asked for, as on the command line.
  if (metric != survey::Metric::kBest || m.statistic != survey::Statistic::kMax)
    m.metrics.push_back(metric);
  return m;
}

// Empty unless the pass/fail map is chosen, so that requirements typed in do not change the key or
// the drawing of the other maps.
std::vector<survey::Requirement> SurveyView::ChosenRequirements() const {
  if (metricBox_->currentData().toString() != QLatin1String(kPassChoice)) return {};
  return requirements_;
}

// Shows or hides the error as the text is typed. What it reads is thrown away, so the map stays as
// it is until the editing is finished.
void SurveyView::RequirementsTyped() {
  const std::string text = requireEdit_->text().toStdString();
  std::vector<survey::Requirement> read;
  survey::RequirementError error;
  // Nothing typed is no requirement: nothing to judge.
  const bool ok = requireEdit_->text().trimmed().isEmpty() ||
                  survey::ParseRequirements(text, survey::RequirableMetrics(), read, error);
  requireError_->setText(
      ok ? QString()
         : QStringLiteral("\u201C%1\u201D: %2").arg(Utf8(error.term), Utf8(error.reason)));
  requireError_->setVisible(!ok);
}

// Applies the requirements once the editing is done. They must read without error and ask for
// something the logs hold; otherwise the former ones stay in force and the reason is shown.
void SurveyView::RequirementsEntered() {
  const std::string text = requireEdit_->text().toStdString();
  std::vector<survey::Requirement> read;
  survey::RequirementError error;
  // Requirements that do not read change nothing: the error stays shown beside them.
  if (!requireEdit_->text().trimmed().isEmpty() &&
      !survey::ParseRequirements(text, survey::RequirableMetrics(), read, error)) {
    RequirementsTyped();
    return;
  }
  // One on what the logs do not hold would fail everywhere, and say nothing.
  for (const survey::Requirement& r : read) {
    const auto metric = survey::MetricNamed(r.metric);
    // With no cache there is no telling what the logs hold, so the requirement is let through.
    if (!cache_ || !metric || cache_->Holds(*metric)) continue;
    requireError_->setText(
        QStringLiteral("\u201C%1\u201D: the logs hold no %2")
            .arg(Utf8(r.text), *metric == survey::Metric::kRate
                                   ? QStringLiteral("frames received at a known data rate")
                                   : QStringLiteral("packet error rates")));
    requireError_->setVisible(true);
    return;
  }
  // Requirements are compared by their texts, in order, so the same ones in another order count as
  // changed.
  auto texts = [](const std::vector<survey::Requirement>& list) {
    std::vector<std::string> t;
    for (const survey::Requirement& r : list) t.push_back(r.text);
    return t;
  };
  // Kept as typed, for the report's list of parameters.
  requireText_ = requireEdit_->text().trimmed();
  // Qt sends editingFinished on Enter and again when the box loses focus. The second time nothing
  // has changed and no map is drawn.
  if (texts(read) == texts(requirements_)) return;
  // Asked before FillMetrics, which takes the pass/fail entry away when no requirement is left.
  const bool judging = metricBox_->currentData().toString() == QLatin1String(kPassChoice);
  requirements_ = std::move(read);
  FillMetrics();
  // A new map is needed if verdicts were being shown, or if the requirements are gone and their
  // entry with them. On another metric the change waits until pass/fail is chosen.
  if (requirements_.empty() || judging) MetricChanged();
}

// Two choices with the same key share one map, so whatever alters a map must be in here or must
// clear maps_, as GridChanged does for the grid and the site.
QString SurveyView::Key(const survey::CoverageChoice& choice) const {
  QString key = MapKey(choice) + MetricKey(ChosenMetrics());
  for (const survey::Requirement& r : ChosenRequirements())
    key += QStringLiteral("|require:") + Utf8(r.text);
  return key;
}

// Builds the metric list anew for what the cache and the requirements allow, and keeps the user's
// choice if it is still there. It draws nothing: callers do that when it is needed.
void SurveyView::FillMetrics() {
  const QString chosen = metricBox_->currentData().toString();
  QSignalBlocker quiet(metricBox_);
  metricBox_->clear();
  for (survey::Metric m :
       {survey::Metric::kBest, survey::Metric::kSecond, survey::Metric::kThird,
        survey::Metric::kCount, survey::Metric::kChannel, survey::Metric::kOverlap,
        survey::Metric::kSir, survey::Metric::kRate, survey::Metric::kPer}) {
    // Without a cache it is not known whether the logs hold rates, so neither of these two is
    // offered.
    if ((m == survey::Metric::kRate || m == survey::Metric::kPer) && !(cache_ && cache_->Holds(m)))
      continue;
    const QString name = QString::fromUtf8(survey::MetricName(m).data());
    metricBox_->addItem(name, name);
  }
  if (!requirements_.empty())
    metricBox_->addItem(QStringLiteral("pass/fail"), QString::fromLatin1(kPassChoice));
  // findData gives -1 for a choice no longer listed, and that becomes the first entry.
  metricBox_->setCurrentIndex(std::max(0, metricBox_->findData(chosen)));
  threshold_->setEnabled(metricBox_->currentData().toString() == QLatin1String("count"));
}

// Decides what a changed metric, threshold or statistic costs: a new reading for another
// statistic, otherwise a drawing from the cache, or nothing yet while the logs are being read.
void SurveyView::MetricChanged() {
  threshold_->setEnabled(metricBox_->currentData().toString() == QLatin1String("count"));
  if (logs_.isEmpty()) return;
  const survey::Statistic statistic = ChosenMetrics().statistic;
  // cacheStatistic_ also stands for a reading under way, so a statistic changed in the middle
  // restarts it. With neither a cache nor a reading, ChooseMap is left to say that there is no
  // map.
  if (statistic != cacheStatistic_ && (cache_ || Building())) {
    // Each square's levels were kept by one statistic: another needs them kept anew.
    StartBuild();
    // Written after StartBuild, which puts its own general text in the status line.
    const QString name = QString::fromUtf8(survey::StatisticName(statistic).data());
    status_->setText(statistic == survey::Statistic::kMax
                         ? QStringLiteral("Reading the logs again for the strongest level of each "
                                          "place...")
                         : QStringLiteral("Reading the logs again to keep every level of each "
                                          "place for the %1...")
                               .arg(name));
    return;
  }
  // A map chosen while the logs are read is drawn once they are.
  if (Building()) return;
  ChooseMap(wantedChoice_);
}

// The plural follows the total, not the part shown: "1 of 20 access points shown".
void SurveyView::UpdateCount() {
  const int all = model_->rowCount(), shown = proxy_->rowCount();
  const QString total = QString::fromStdString(Grouped(all));
  count_->setText(
      shown == all ? QStringLiteral("%1 access point%2 shown").arg(total).arg(all == 1 ? "" : "s")
                   : QStringLiteral("%1 of %2 access point%3 shown")
                         .arg(QString::fromStdString(Grouped(shown)), total)
                         .arg(all == 1 ? "" : "s"));
}

void SurveyView::UpdateTitle() {
  // The window's title names a few logs. The label lists all of them, and the tooltip has their
  // full paths.
  setWindowTitle(QStringLiteral("Survey - %1").arg(LogsNamed(logs_)));
  QStringList names;
  for (const QString& log : logs_) names << QFileInfo(log).fileName();
  QString shown = names.join(QStringLiteral(", "));
  if (!baseline_.isEmpty()) shown += QStringLiteral(" (baseline: %1)").arg(LogsNamed(baseline_));
  logsLabel_->setText(shown);
  logsLabel_->setToolTip(
      logs_.join(QLatin1Char('\n')) +
      (baseline_.isEmpty() ? QString()
                           : QStringLiteral("\nBaseline:\n") + baseline_.join(QLatin1Char('\n'))));
}

QString SurveyView::MapFileName(const QString& extension) const {
  // Taken from the map shown, not from the boxes, so the name fits the picture that will be
  // written. A pass/fail map is named as such before its bands are looked at, and a map without
  // exactly one band gets no metric in its name.
  QString metric;
  if (shownMap_ && !shownMap_->requirements.empty())
    metric = QLatin1Char('-') + QString::fromUtf8(survey::kPassMetric.data());
  else if (shownMap_ && shownMap_->grid.bands.size() == 1)
    metric = QLatin1Char('-') + QString::fromStdString(shownMap_->grid.bands.front().metric);
  return ExportStem() + QLatin1Char('-') + MapFileSubject(shownChoice_) + metric + extension;
}

void SurveyView::dragEnterEvent(QDragEnterEvent* event) {
  // A drag that holds no local file is not accepted, so Qt offers no drop for it.
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void SurveyView::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFiles(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  AddLogs(files);
}

// Stores and shows a map that a worker has drawn. A map that failed is stored as well, and asking
// for it again gives the same reason without another try until the maps are cleared.
void SurveyView::DrawFinished(DrawResult result) {
  draw_->deleteLater();
  draw_ = nullptr;
  progress_->setValue(100);
  if (result.stopped) {
    map_->SetText(QStringLiteral("Stopped before the map was drawn."));
  } else {
    maps_[result.key] = result.map;
    // The worker may have picked the site itself, so the box is moved to the one really shown.
    site_ = result.site;
    if (sitesBox_->count() > static_cast<int>(site_)) {
      QSignalBlocker quiet(sitesBox_);
      sitesBox_->setCurrentIndex(static_cast<int>(site_));
    }
    ShowMap(result.choice, result.map.get());
  }
  UpdateControls();
  emit mapReady();
}

// Puts a map, or the reason for having none, on the panel. The map must already be in maps_ under
// the choice's present key: the pointer given owns nothing, and what is kept for the exports is
// the shared one found there.
void SurveyView::ShowMap(const survey::CoverageChoice& choice, const SurveyMap* map) {
  mapTitle_->setText(MapTitle(choice));
  shownChoice_ = choice;
  const auto kept = maps_.find(Key(choice));
  shownMap_ = kept != maps_.end() ? kept->second : nullptr;
  // Empty unless the map was made.
  const QStringList summary = map && map->made ? JudgedSummary(*map) : QStringList();
  summary_->setText(summary.join(QLatin1Char('\n')));
  summary_->setVisible(!summary.isEmpty());
  if (map && map->made) {
    // A pass/fail map is titled by its requirements, and a map with one band by what that band
    // shows. Others keep the plain title.
    if (!map->requirements.empty()) {
      QStringList texts;
      for (const survey::Requirement& r : map->requirements) texts << Utf8(r.text);
      mapTitle_->setText(MapTitle(choice) + QStringLiteral(": pass or fail of ") +
                         texts.join(QStringLiteral(", ")));
    } else if (map->grid.bands.size() == 1) {
      mapTitle_->setText(MapTitle(choice) + QStringLiteral(": ") +
                         QString::fromStdString(map->grid.bands.front().description));
    }
    map_->SetMap(shownMap_);
  } else {
    // Cleared so that a failed map cannot be exported.
    shownMap_.reset();
    map_->SetText(QStringLiteral("No map: %1.")
                      .arg(FromNative(map ? map->error : std::string("nothing to draw"))));
  }
}

QImage SurveyView::MapImage() const {
  return map_->Image();
}

// Sets each control from the present state, so it can be called after any change, and has to be
// called after a worker starts or ends or the shown map changes.
void SurveyView::UpdateControls() {
  const bool working = Building() || Drawing() || Reporting();
  stop_->setEnabled(working);
  // The bar stays visible after the work with its last value, and is hidden only at 0 with nothing
  // running.
  progress_->setVisible(working || progress_->value() > 0);
  readAgain_->setEnabled(!Building() && !logs_.isEmpty());
  baselineButton_->setEnabled(!Building());
  exportTable_->setEnabled(!Building());
  networks_->setEnabled(!Building());
  metricBox_->setEnabled(!Building());
  statisticBox_->setEnabled(!Building());
  threshold_->setEnabled(!Building() &&
                         metricBox_->currentData().toString() == QLatin1String("count"));
  // While another map is being drawn the exports are off, so what is written is what the title
  // names.
  const bool map = shownMap_ && shownMap_->made && !Drawing();
  exportTiff_->setEnabled(map);
  exportPng_->setEnabled(map);
  exportTiles_->setEnabled(map && !shownMap_->requirements.empty());
#if ORVANE_WITH_REPORT
  reportButton_->setEnabled(!Building() && !Reporting() && !logs_.isEmpty());
#else
  reportButton_->setVisible(false);
#endif
  // One markers file places one floor's logs: a baseline's presses are another walk's.
  const bool onFloor = floor_ >= 0;
  // Settles the baseline button for good: it needs no reading under way and no floor. Add Floor in
  // turn asks for no baseline, so the two are never combined.
  baselineButton_->setEnabled(!Building() && !onFloor);
  addFloor_->setEnabled(!Building() && baseline_.isEmpty());
  removeFloor_->setEnabled(!Building());
  // A floor being read is the floor shown until its reading ends.
  floorsBox_->setEnabled(!Building());
  floorsBox_->setVisible(!floors_.empty());
  removeFloor_->setVisible(onFloor);
  for (QWidget* w :
       std::initializer_list<QWidget*>{loadMarkers_, saveMarkers_, placeMarker_, markerValue_})
    w->setVisible(onFloor);
  saveMarkers_->setEnabled(onFloor && !floors_[static_cast<size_t>(floor_)].markers.rows.empty());
  // Markers are placed by clicks on a picture, and btnAddFloorClick makes one only for a plan
  // given by its scale. A georeferenced plan therefore takes its markers from a file.
  const bool pictured = onFloor && floors_[static_cast<size_t>(floor_)].picture != nullptr;
  placeMarker_->setEnabled(pictured);
  // Unchecking sends toggled, which takes the panel out of placing as well.
  if (!pictured && placeMarker_->isChecked()) placeMarker_->setChecked(false);
}

// The status line gets every message. The box is for errors, as it has to be dismissed.
void SurveyView::Tell(const QString& text, bool error) {
  status_->setText(text);
  status_->setToolTip(text);
  if (error) dialogs_.ShowNoticeBox(this, kError, text);
}

QString SurveyView::ExportStem() const {
  // Cuts off the last extension alone: a first log named walk.day1.log gives walk.day1.
  return logs_.isEmpty() ? QStringLiteral("survey") : QFileInfo(logs_.front()).completeBaseName();
}

// The folder of the last export comes first, then that of the first log.
QString SurveyView::ExportFolder() const {
  const QString kept = settings_.value(kExportFolderKey).toString();
  if (!kept.isEmpty()) return kept;
  return logs_.isEmpty() ? QString() : QFileInfo(logs_.front()).absolutePath();
}

// Guards the logs against being overwritten by an export. The files the format writes beside the
// main one are tested too, so a log is also refused when it would be hit as a companion. It tells
// the user itself; callers only return.
bool SurveyView::RefusedAsLog(const std::string& path, OutputFormat format) {
  std::vector<std::string> logs;
  for (const QString& log : logs_) logs.push_back(Native(log));
  const auto clash =
      FindInputAmongOutputs(path, TargetRules{.companions = FormatInfo(format).companions}, logs);
  if (!clash) return false;
  Tell(QStringLiteral("Refusing to write %1: it is one of the logs.")
           .arg(FromNative(clash->fileName)),
       true);
  return true;
}

void SurveyView::btnExportTableClick() {
  if (Building()) return;
  // The table goes out in the formats that hold rows: not those written from a log's records.
  std::vector<OutputFilter> filters = OutputFilters();
  // A table in plan metres has no place on the earth for formats that hold only such places.
  std::erase_if(filters, [this](const OutputFilter& f) {
    return FormatInfo(f.format).from != WrittenFrom::kLines ||
           (model_->PlanMetres() && FormatInfo(f.format).gdal.earthOnly);
  });
  const OutputFormatInfo* remembered =
      FindOutputFormat(settings_.value(kExportFormatKey).toString().toStdString());
  // A format remembered from before may be missing from this table's filters. The loop below then
  // finds no match, and the first filter is offered.
  const OutputFormat wanted = remembered ? remembered->format : kDefaultTableFormat;
  QStringList names;
  int selected = 0;
  for (const OutputFilter& f : filters) {
    if (f.format == wanted) selected = static_cast<int>(names.size());
    names << f.filter;
  }
  const OutputFormat proposed = filters[static_cast<size_t>(selected)].format;
  const QString startName = ExportStem() + QStringLiteral("-aps") +
                            QString::fromStdString(std::string(FormatInfo(proposed).extension));
  std::optional<OutputChoice> chosen =
      dialogs_.ChooseOutputFile(this, ExportFolder(), startName, names, selected);
  if (!chosen || chosen->path.isEmpty()) return;
  // A filter index outside the list falls back to the format that was offered.
  const OutputFormat format =
      chosen->filter >= 0 && chosen->filter < static_cast<int>(filters.size())
          ? filters[static_cast<size_t>(chosen->filter)].format
          : proposed;
  bool extended = false;
  const QString path = WithExtensionIfNone(chosen->path, format, &extended);
  const OutputFormatInfo& info = FormatInfo(format);
  // Remembered as soon as it is chosen, so a write that fails still leaves the format and folder
  // for the next try.
  settings_.setValue(kExportFormatKey,
                     QString::fromUtf8(info.key.data(), static_cast<qsizetype>(info.key.size())));
  settings_.setValue(kExportFolderKey, QFileInfo(path).absolutePath());
  const std::string file = Native(path);
  if (RefusedAsLog(file, format)) return;
  // The chooser asked about the name it returned; a name it got an extension since is asked here.
  if (extended && OutputHoldsFiles(file, format) &&
      !dialogs_.AskYesNo(
          this, QStringLiteral("Replace File"),
          QStringLiteral("%1 already exists. Replace it?").arg(QFileInfo(path).absoluteFilePath())))
    return;

  // The rows shown, in the order shown; the command line's defaults: a titles line, CR LF line
  // ends, commas in the text.
  std::vector<survey::AccessPoint> shown;
  // The loop goes through the proxy, so rows that are filtered out are not written and the order
  // is the one on screen.
  const int rows = proxy_->rowCount();
  shown.reserve(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const int source = proxy_->mapToSource(proxy_->index(r, 0)).row();
    shown.push_back(model_->AccessPoints()[static_cast<size_t>(source)]);
  }
  SinkOptions options;
  // The units are handed on both in the options and as an argument, taken from the model that
  // supplies the rows.
  options.planMetres = model_->PlanMetres();
  const survey::ApTableWritten written =
      survey::WriteApTable(shown, format, file, options, model_->Change(), model_->PlanMetres());
  if (written.status == survey::ApTableWritten::Status::kCannotCreate) {
    Tell(QStringLiteral("Cannot create %1: %2.").arg(path, FromNative(written.error)), true);
    return;
  }
  if (written.status != survey::ApTableWritten::Status::kWritten) {
    Tell(QStringLiteral("Cannot write %1: %2.").arg(path, FromNative(written.error)), true);
    return;
  }
  Tell(QStringLiteral("%1 access point%2 written to %3.")
           .arg(QString::fromStdString(Grouped(rows)))
           .arg(rows == 1 ? "" : "s")
           .arg(path),
       false);
}

void SurveyView::btnExportTilesClick() {
  // The tiles carry verdicts, so there is nothing to write for a map drawn without requirements.
  if (!shownMap_ || !shownMap_->made || shownMap_->requirements.empty()) return;
  std::optional<OutputChoice> chosen =
      dialogs_.ChooseOutputFile(this, ExportFolder(), MapFileName(QStringLiteral(".gpkg")),
                                {QStringLiteral("GeoPackage (*.gpkg)")}, 0);
  if (!chosen || chosen->path.isEmpty()) return;
  QString path = chosen->path;
  // Added only to a name without any extension; one typed with another extension is kept.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".gpkg");
  settings_.setValue(kExportFolderKey, QFileInfo(path).absolutePath());
  const std::string file = Native(path);
  if (RefusedAsLog(file, OutputFormat::kText)) return;
  std::string error;
  // Filled in by SaveMapTiles for the message at the end.
  size_t written = 0;
  if (!SaveMapTiles(*shownMap_, file, written, error)) {
    Tell(QStringLiteral("Cannot write %1: %2.").arg(path, FromNative(error)), true);
    return;
  }
  Tell(QStringLiteral("%1 tiles were written to %2.")
           .arg(QString::fromStdString(Grouped(static_cast<int64_t>(written))), path),
       false);
}

void SurveyView::btnReportClick() {
#if ORVANE_WITH_REPORT
  // A report can run beside a drawing but not beside a reading, which may still take failed logs
  // out of the list.
  if (Building() || Reporting() || logs_.isEmpty()) return;
  const QStringList types = {QStringLiteral("Report (*.html)"),
                             QStringLiteral("Report and its PDF beside it (*.html)")};
  std::optional<OutputChoice> chosen = dialogs_.ChooseOutputFile(
      this, ExportFolder(), ExportStem() + QStringLiteral("-report.html"), types, 0);
  if (!chosen || chosen->path.isEmpty()) return;
  QString path = chosen->path;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".html");
  // The second type offered is the one with a PDF; any other answer makes the page alone.
  const bool withPdf = chosen->filter == 1;
  settings_.setValue(kExportFolderKey, QFileInfo(path).absolutePath());
  // The PDF goes beside the page under its name, staged and put in place with it.
  static const std::string_view kPdf[] = {".pdf"};
  // The rules hold a view of the list of companions, so that array is static and outlives them.
  const TargetRules rules{.companions = withPdf ? std::span<const std::string_view>(kPdf)
                                                : std::span<const std::string_view>()};
  const std::string file = Native(path);
  // Serves two ends: all of these are kept from being overwritten, and the logs and the baseline
  // are cut out of it by position further down. So the order must stay logs, baseline, then plan
  // and markers.
  std::vector<std::string> sources;
  for (const QString& log : logs_) sources.push_back(Native(log));
  for (const QString& log : baseline_) sources.push_back(Native(log));
  const survey::PlanChoice plan = MapPlan();
  if (!plan.path.empty()) sources.push_back(plan.path);
  // Markers placed or moved in the view are no file's: the report names the file only while the
  // markers are what it holds.
  const std::string markersFile =
      floor_ >= 0 ? Native(floors_[static_cast<size_t>(floor_)].markersFile) : std::string();
  if (!markersFile.empty()) sources.push_back(markersFile);
  if (const auto clash = FindInputAmongOutputs(file, rules, sources)) {
    Tell(QStringLiteral("Refusing to write %1: it is one of the files the report is made of.")
             .arg(FromNative(clash->fileName)),
         true);
    return;
  }
  // Shared because the worker and its result both need it, and a worker's function has to be
  // copyable to fit in a std::function.
  auto target = std::make_shared<OutputTarget>();
  // The report is made in a staging folder, so an earlier report at that path stays whole until
  // the new one is complete.
  if (!target->Resolve(file, rules) ||
      !target->StageFolder(target->FinalPath().substr(target->FinalPath().rfind('/') + 1))) {
    Tell(QStringLiteral("Cannot write %1: %2.").arg(path, FromNative(target->Error())), true);
    return;
  }
  // The name after the last slash. Without a slash, npos + 1 is 0 and the whole text is kept.
  auto base = [](const std::string& p) { return p.substr(p.find_last_of('/') + 1); };
  report::ReportJob job;
  job.htmlPath = target->StagedMain();
  QString pdfPath;
  if (withPdf) {
    const std::string main = base(job.htmlPath);
    const size_t dot = main.rfind('.');
    // The PDF takes the staged page's name with its extension changed, so the two are put in place
    // as a pair.
    job.pdfPath = target->StagingFolder() + "/" +
                  (dot == std::string::npos ? main : main.substr(0, dot)) + ".pdf";
    // Where the PDF will be in the end; this is used for the message and the list of parameters,
    // not for writing.
    pdfPath = QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
              QStringLiteral(".pdf");
  }
  report::ReportRequest& r = job.request;
  // With three logs and two of the baseline, sources 0 to 2 are the logs and 3 to 4 the baseline.
  r.logs = {sources.begin(), sources.begin() + logs_.size()};
  r.baseline = {sources.begin() + logs_.size(), sources.begin() + logs_.size() + baseline_.size()};
  r.plan = plan;
  r.markers = markersFile;
  r.requirements = requirements_;
  r.version = ORVANE_VERSION;
  // The provenance lists the command that makes the same report, `orvane report`'s words with
  // the files by their names, so that the window's report and the command line's are one.
  std::vector<std::string>& words = r.parameters;
  words.push_back("report");
  for (const std::string& log : r.logs) words.push_back(base(log));
  words.insert(words.end(), {"-o", base(file)});
  if (withPdf) words.insert(words.end(), {"--pdf", base(Native(pdfPath))});
  for (const std::string& log : r.baseline) words.insert(words.end(), {"--baseline", base(log)});
  if (!markersFile.empty()) words.insert(words.end(), {"--markers", base(markersFile)});
  if (!plan.path.empty()) {
    words.insert(words.end(), {"--plan", base(plan.path)});
    char number[64];
    // A scale of 0 means that the plan places itself, so no scale is listed.
    if (plan.scale > 0) {
      // %g drops needless zeros, so a scale of 20 is listed as "20" and 12.50 as "12.5".
      std::snprintf(number, sizeof number, "%g", plan.scale);
      words.insert(words.end(), {"--plan-scale", number});
    }
    if (plan.hasOrigin) {
      std::snprintf(number, sizeof number, "%g,%g", plan.originX, plan.originY);
      words.insert(words.end(), {"--plan-origin", number});
    }
  }
  // As the user typed it, which is what requireText_ is kept for.
  if (!requirements_.empty()) words.insert(words.end(), {"--require", requireText_.toStdString()});
  survey::MarkerFile markers;
  // The rows are handed over even when no file holds them, so markers placed by hand also place
  // the report's logs.
  if (floor_ >= 0) markers = floors_[static_cast<size_t>(floor_)].markers;

  status_->setText(QStringLiteral("Making the report..."));
  progress_->setValue(0);
  report_ = new Worker(this);
  connect(report_, &Worker::progressed, report_, [this](int p) { progress_->setValue(p); });
  try {
    report_->Start(
        [job = std::move(job), markers = std::move(markers), target, html = path, pdf = pdfPath](
            const std::atomic<bool>& stop, const RunProgress& progress) mutable {
          ReportResult result;
          result.target = target;
          result.html = html;
          result.pdf = pdf;
          try {
            // Scanned anew here: the report reads the logs itself and shares nothing with the
            // view's reading.
            survey::MarkerScan scan;
            if (!markers.rows.empty()) {
              scan = survey::ScanMarkers(markers, job.request.logs, &stop);
              // Markers with a problem are left out, and the logs are taken at their own
              // positions, as in the view's table.
              if (scan.problem.empty()) {
                // Set inside the worker, as these must point at the copy it holds and at its own
                // scan.
                job.hooks.markerFile = &markers;
                job.hooks.markers = &scan;
              }
            }
            const int64_t count =
                static_cast<int64_t>(job.request.logs.size() + job.request.baseline.size());
            job.hooks.stop = &stop;
            job.hooks.progress = [&](size_t i, int64_t done, int64_t total) {
              const int64_t part = total > 0 ? std::min<int64_t>(done * 100 / total, 100) : 0;
              progress.update(static_cast<int>((static_cast<int64_t>(i) * 100 + part) / count));
            };
            std::string failedLog;
            // Anything but a log read to its end returns false, so that a report is not made from
            // some of its logs. The first reason is kept for the message.
            job.hooks.ended = [&](size_t, const survey::WalkResult& w, bool) {
              if (w.status == survey::WalkResult::Status::kCannotRead && failedLog.empty())
                failedLog = w.reason;
              else if (w.status == survey::WalkResult::Status::kNotALog && failedLog.empty())
                failedLog = kNotAValidLog;
              return w.status == survey::WalkResult::Status::kDone;
            };
            result.made = report::MakeReport(job);
            // The stop flag is asked too, since a stop can come when the job has failed for
            // another reason. A report that was made counts as made all the same, as
            // ReportFinished looks at that first.
            result.stopped = job.failure == report::ReportJob::Failure::kStopped || stop.load();
            // When the logs are at fault, the hook's reason is used in place of the job's own.
            result.error = job.failure == report::ReportJob::Failure::kLogs ? failedLog : job.error;
            result.accessPoints = job.accessPoints;
            result.maps = job.maps;
          } catch (const std::bad_alloc&) {
            result.error = "out of memory";
          } catch (const std::exception& e) {
            result.error = e.what();
          }
          return result;
        },
        [this](ReportResult result) { ReportFinished(std::move(result)); });
  } catch (const std::system_error& e) {
    delete report_;
    report_ = nullptr;
    // Nothing will be written, so the staged files are given up here; ReportFinished will not run.
    target->Abort();
    status_->setText(QStringLiteral("Cannot start making the report: %1.").arg(e.what()));
  }
  UpdateControls();
#endif
}

// Puts a finished report in its place or gives it up, and tells which. The files at the final path
// change only through the commit.
void SurveyView::ReportFinished(ReportResult result) {
  report_->deleteLater();
  report_ = nullptr;
  progress_->setValue(100);
  std::shared_ptr<OutputTarget> target = std::move(result.target);
  // Until this succeeds the report is only staged, so a failure here turns a made report into one
  // that was not written.
  if (result.made && target && !target->Commit()) {
    result.made = false;
    result.error = target->Error();
  }
  if (!result.made && target) target->Abort();
  // Before the message, because an error opens a box and the controls behind it should already be
  // right.
  UpdateControls();
  if (result.made) {
    const QString written = result.pdf.isEmpty() ? result.html : result.html + " and " + result.pdf;
    Tell(QStringLiteral("The report was written to %1: %2 access points, %3 maps.")
             .arg(written)
             .arg(QString::fromStdString(Grouped(result.accessPoints)))
             .arg(result.maps),
         false);
  } else if (result.stopped) {
    Tell(QStringLiteral("Stopped: no report was written (%1 was left as it was).").arg(result.html),
         false);
  } else {
    Tell(QStringLiteral("Cannot write the report %1: %2.")
             .arg(result.html, FromNative(result.error)),
         true);
  }
  // Sent for success, stop and failure alike.
  emit reportReady();
}

void SurveyView::btnExportGeoTiffClick() {
  // The button is off in this state; the test covers a call that comes another way.
  if (!shownMap_ || !shownMap_->made) return;
  std::optional<OutputChoice> chosen =
      dialogs_.ChooseOutputFile(this, ExportFolder(), MapFileName(QStringLiteral(".tif")),
                                {QStringLiteral("GeoTIFF (*.tif)")}, 0);
  if (!chosen || chosen->path.isEmpty()) return;
  QString path = chosen->path;
  // Any suffix counts as an extension: "floor.1" stays as it is, and "floor" becomes "floor.tif".
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".tif");
  settings_.setValue(kExportFolderKey, QFileInfo(path).absolutePath());
  const std::string file = Native(path);
  if (RefusedAsLog(file, OutputFormat::kText)) return;
  std::string error;
  // Writes the map on screen from what is held in memory, without reading a log or drawing again.
  if (!SaveMapGeoTiff(*shownMap_, file, error)) {
    Tell(QStringLiteral("Cannot write %1: %2.").arg(path, FromNative(error)), true);
    return;
  }
  Tell(QStringLiteral("The map was written to %1.").arg(path), false);
}

void SurveyView::btnExportPngClick() {
  if (!shownMap_ || !shownMap_->made) return;
  std::optional<OutputChoice> chosen =
      dialogs_.ChooseOutputFile(this, ExportFolder(), MapFileName(QStringLiteral(".png")),
                                {QStringLiteral("PNG image (*.png)")}, 0);
  if (!chosen || chosen->path.isEmpty()) return;
  QString path = chosen->path;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
  settings_.setValue(kExportFolderKey, QFileInfo(path).absolutePath());
  const std::string file = Native(path);
  if (RefusedAsLog(file, OutputFormat::kText)) return;
  std::string error;
  // Takes the kept map rather than a picture of the panel, so the panel's size and zoom are not
  // handed to the writer.
  if (!SaveMapPng(*shownMap_, file, error)) {
    Tell(QStringLiteral("Cannot write %1: %2.").arg(path, FromNative(error)), true);
    return;
  }
  Tell(QStringLiteral("The map was written to %1.").arg(path), false);
}

const survey::MarkerFile& SurveyView::FloorMarkers() const {
  // A static one, so that the reference returned stays valid when there is no floor.
  static const survey::MarkerFile kNone;
  return floor_ >= 0 ? floors_[static_cast<size_t>(floor_)].markers : kNone;
}

survey::PlanChoice SurveyView::MapPlan() const {
  // Returned by value, as a worker goes on using it while floors may be added or removed. With no
  // floor it has no path, which the report takes to mean no plan.
  return floor_ >= 0 ? floors_[static_cast<size_t>(floor_)].plan : survey::PlanChoice{};
}

// Rebuilds the list and moves it to the floor shown, so it has to follow each change of floors_ or
// floor_.
void SurveyView::ListFloors() {
  QSignalBlocker quiet(floorsBox_);
  floorsBox_->clear();
  for (const Floor& f : floors_) floorsBox_->addItem(f.setup.name);
  floorsBox_->setCurrentIndex(floor_);
}

// Passes the floor's markers to the map and the recorded values to the marker box. The markers
// keep the order of the rows, because the panel's callbacks name a marker by its index.
void SurveyView::ShowMarkers() {
  std::vector<MapPanel::PlacedMarker> shown;
  for (const survey::MarkerPlace& m : FloorMarkers().rows)
    shown.push_back({.label = Utf8(m.value), .x = m.x, .y = m.y});
  map_->SetMarkers(std::move(shown));
  // Read before the list is cleared, which would empty the box, and put back afterwards, so a
  // reading that ends does not wipe out what the user was typing.
  const QString typed = markerValue_->currentText();
  QSignalBlocker quiet(markerValue_);
  markerValue_->clear();
  markerValue_->addItems(recorded_);
  const int at = markerValue_->findText(typed);
  if (at >= 0)
    markerValue_->setCurrentIndex(at);
  else
    markerValue_->setEditText(typed);
}

// Shown first, so that the user sees the marker at once. The reading follows because every
// position on the floor depends on the markers.
void SurveyView::MarkersChanged() {
  ShowMarkers();
  StartBuild();
}

// Copies the view's state into the floor that is being left. The setup, plan, picture and markers
// are missing here because they are changed in the floor itself. The cache and the maps are shared
// pointers, so they are not duplicated.
void SurveyView::KeepFloor(Floor& f) {
  f.logs = logs_;
  f.aps = model_->AccessPoints();
  f.planMetres = planMetres_;
  f.cache = cache_;
  f.statistic = cacheStatistic_;
  f.channels = channels_;
  f.marked = marked_;
  f.sites = sites_;
  f.site = site_;
  f.siteChosen = siteChosen_;
  f.maps = maps_;
  f.wanted = wantedChoice_;
  f.status = status_->text();
  f.recorded = recorded_;
}

// The reverse of KeepFloor: brings a floor's state back into the view and shows its map. A state
// that is added to one of the two has to be added to the other.
void SurveyView::ShowFloor(const Floor& f) {
  logs_ = f.logs;
  planMetres_ = f.planMetres;
  {
    const bool before = choosing_;
    choosing_ = true;
    // Never with changes: a floor and a baseline exclude each other.
    model_->Reset(f.aps, false, planMetres_);
    FitApColumns(*table_);
    choosing_ = before;
  }
  marked_ = f.marked;
  cache_ = f.cache;
  cacheStatistic_ = f.statistic;
  channels_ = f.channels;
  sites_ = f.sites;
  site_ = f.site;
  siteChosen_ = f.siteChosen;
  maps_ = f.maps;
  recorded_ = f.recorded;
  // Comes after the members above, from which both lists are filled.
  FillChoices();
  FillMetrics();
  // FillChoices has left the box at no network, so a network that was being shown is chosen again
  // by its name. If it is not listed, the box stays at the first entry.
  if (f.wanted.kind == survey::CoverageChoice::Kind::kNetwork) {
    QSignalBlocker quiet(networks_);
    networks_->setCurrentIndex(std::max(0, networks_->findData(Utf8(f.wanted.ssid))));
  }
  UpdateCount();
  UpdateTitle();
  status_->setText(f.status);
  status_->setToolTip(f.status);
  map_->SetFloorPlan(f.picture);
  ShowMarkers();
  // A floor that has no logs yet has no map to choose, and asking for one would say that the logs
  // were not read to their end.
  if (logs_.isEmpty()) {
    shownMap_.reset();
    shownChoice_ = wantedChoice_ = survey::CoverageChoice{};
    mapTitle_->setText(MapTitle(wantedChoice_));
    map_->SetText(QStringLiteral("No logs on this floor yet."));
    UpdateControls();
    emit mapReady();
    return;
  }
  // The map made already, or one drawn from the floor's cache: no log is read again.
  ChooseMap(f.wanted);
}

// Leaves one floor for another. It refuses during a reading, whose result would be applied to
// whichever floor is shown when it ends.
void SurveyView::ChooseFloor(int index) {
  if (index < 0 || static_cast<size_t>(index) >= floors_.size() || index == floor_ || Building())
    return;
  // A drawing still under way belongs to the floor being left.
  delete draw_;
  draw_ = nullptr;
  // Done before floor_ changes, while the members still belong to the old floor.
  if (floor_ >= 0) KeepFloor(floors_[static_cast<size_t>(floor_)]);
  floor_ = index;
  ListFloors();
  ShowFloor(floors_[static_cast<size_t>(floor_)]);
  UpdateControls();
}

// Asks for a plan, checks that it can be placed in exactly one way, and makes the new floor the
// one shown. Nothing in the view changes until every check has passed.
void SurveyView::btnAddFloorClick() {
  if (Building() || !baseline_.isEmpty()) return;
  FloorSetup proposed;
  proposed.name = QStringLiteral("Floor %1").arg(floors_.size() + 1);
  if (floor_ >= 0) {
    // The next floor of a building is most often drawn as the last one was.
    const FloorSetup& last = floors_[static_cast<size_t>(floor_)].setup;
    proposed.scale = last.scale;
    proposed.hasOrigin = last.hasOrigin;
    proposed.originX = last.originX;
    proposed.originY = last.originY;
  }
  std::optional<FloorSetup> chosen = dialogs_.ChooseFloor(this, proposed);
  if (!chosen) return;
  // A name wiped out in the dialog gets the proposed one back, so that the list has something to
  // show.
  if (chosen->name.isEmpty()) chosen->name = proposed.name;
  if (chosen->plan.isEmpty()) {
    Tell(QStringLiteral("A floor needs its plan: choose the plan's image."), true);
    return;
  }
  Floor floor;
  floor.setup = *chosen;
  floor.plan = PlanOf(*chosen);
  std::string error;
  // Whether the plan places itself, asked apart from the scale given, so that a plan placed
  // twice, or not at all, is told in the dialog's words.
  survey::PlanFacts facts;
  survey::PlanChoice looked = floor.plan;
  // With the scale at 0, the plan can be read only by a georeference of its own.
  looked.scale = 0;
  const bool georeferenced = survey::ReadPlanFacts(looked, facts, error);
  looked.scale = 1;
  // For a plan without one, a scale of 1 stands in to find out whether the image can be read at
  // all. What is wrong with its placing is told further down.
  if (!georeferenced && !survey::ReadPlanFacts(looked, facts, error)) {
    Tell(QStringLiteral("Cannot use the plan: %1.").arg(FromNative(error)), true);
    return;
  }
  const QString planName = QFileInfo(chosen->plan).fileName();
  // Placed twice: the scale and the georeference could disagree, so the user has to choose.
  if (georeferenced && floor.plan.scale > 0) {
    Tell(QStringLiteral("%1 is georeferenced: its georeference places it. Leave its scale at "
                        "Georeferenced, or remove its world file.")
             .arg(planName),
         true);
    return;
  }
  // Placed by nothing. Written as not above 0, so a value that is no number is refused as well.
  if (!georeferenced && !(floor.plan.scale > 0)) {
    Tell(QStringLiteral("%1 has no georeference: give its scale (pixels per metre) and origin.")
             .arg(planName),
         true);
    return;
  }
  if (floor.plan.scale > 0) {
    auto picture = std::make_shared<survey::PlanLayer>();
    // Also a check: a plan that gives no picture is refused before the floor is added.
    if (!PlanPicture(floor.plan, kPlanPixels, *picture, error)) {
      Tell(QStringLiteral("Cannot use the plan: %1.").arg(FromNative(error)), true);
      return;
    }
    floor.picture = std::move(picture);
  }
  delete draw_;
  draw_ = nullptr;
  // The logs the view was opened with were walked on the first floor added; a later floor's
  // logs are those added while it is shown.
  if (floor_ >= 0) {
    // Keeps the floor being left before the list grows, since push_back may move the floors and
    // make references to them invalid.
    KeepFloor(floors_[static_cast<size_t>(floor_)]);
    floor.logs.clear();
  } else {
    floor.logs = logs_;
  }
  floors_.push_back(std::move(floor));
  floor_ = static_cast<int>(floors_.size() - 1);
  ListFloors();
  // Empty for a later floor, so StartBuild then asks for logs instead of reading any.
  logs_ = floors_.back().logs;
  recorded_.clear();
  planMetres_ = false;
  map_->SetFloorPlan(floors_.back().picture);
  ShowMarkers();
  StartBuild();
}

// Drops the floor shown along with its markers and maps, without KeepFloor, as nobody will come
// back to it.
void SurveyView::btnRemoveFloorClick() {
  if (floor_ < 0 || Building()) return;
  // A drawing for the floor about to go must not end up on the next one.
  EndMapWork();
  floors_.erase(floors_.begin() + floor_);
  if (floors_.empty()) {
    // Back to the logs' own positions: the last floor's logs are read without its markers.
    floor_ = -1;
    // logs_ is left alone, and StartBuild reads those logs with no markers and no plan.
    recorded_.clear();
    planMetres_ = false;
    map_->SetFloorPlan(nullptr);
    map_->SetMarkers({});
    placeMarker_->setChecked(false);
    ListFloors();
    StartBuild();
    return;
  }
  // The floor after the removed one moves up and is shown: of three, removing the first leaves the
  // index at 0, and removing the last takes it from 2 to 1.
  floor_ = std::min(floor_, static_cast<int>(floors_.size()) - 1);
  ListFloors();
  ShowFloor(floors_[static_cast<size_t>(floor_)]);
  UpdateControls();
}

// Replaces all the markers of the floor with those of a file, and reads the logs again with them.
void SurveyView::btnLoadMarkersClick() {
  if (floor_ < 0) return;
  const QString folder =
      QFileInfo(logs_.isEmpty() ? floors_[static_cast<size_t>(floor_)].setup.plan : logs_.front())
          .absolutePath();
  const std::optional<QString> chosen =
      dialogs_.ChooseFileToOpen(this, QStringLiteral("Markers File"), folder,
                                QStringLiteral("Markers files (*.csv);;All files (*)"));
  if (!chosen || chosen->isEmpty()) return;
  survey::MarkerFile file;
  std::string error;
  // A file at fault changes nothing: the markers placed stay as they are.
  if (!survey::ReadMarkers(Native(*chosen), file, error)) {
    Tell(QStringLiteral("Cannot use the markers file: %1.").arg(FromNative(error)), true);
    return;
  }
  floors_[static_cast<size_t>(floor_)].markers = std::move(file);
  // Set along with the rows, so the report can name the file until a marker is placed, moved or
  // removed in the view.
  floors_[static_cast<size_t>(floor_)].markersFile = *chosen;
  MarkersChanged();
}

void SurveyView::btnSaveMarkersClick() {
  if (floor_ < 0 || FloorMarkers().rows.empty()) return;
  const QString name = floors_[static_cast<size_t>(floor_)].setup.name;
  // The floor's name goes through MapFileSubject as a network's would, so the file is named by the
  // same rules as an exported map.
  QString stem = MapFileSubject(survey::CoverageChoice{
      .kind = survey::CoverageChoice::Kind::kNetwork, .bssid = {}, .ssid = name.toStdString()});
  std::optional<OutputChoice> chosen = dialogs_.ChooseOutputFile(
      this, ExportFolder(), ExportStem() + QLatin1Char('-') + stem + QStringLiteral("-markers.csv"),
      {QStringLiteral("Markers file (*.csv)")}, 0);
  if (!chosen || chosen->path.isEmpty()) return;
  QString path = chosen->path;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  settings_.setValue(kExportFolderKey, QFileInfo(path).absolutePath());
  const std::string file = Native(path);
  if (RefusedAsLog(file, OutputFormat::kText)) return;
  std::string error;
  if (!SaveMarkers(FloorMarkers(), file, error)) {
    Tell(QStringLiteral("Cannot write %1: %2.").arg(path, FromNative(error)), true);
    return;
  }
  // Counted for the message from the same rows that were just saved.
  const size_t count = FloorMarkers().rows.size();
  Tell(QStringLiteral("%1 marker%2 written to %3.").arg(count).arg(count == 1 ? "" : "s").arg(path),
       false);
}

}  // namespace orvane::ui
