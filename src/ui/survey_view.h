// The Survey view: the access points heard over the loaded log (and logs added to it), sortable
// and filterable, and the coverage map of the one chosen (a row, or a network name), or of the
// best server when none is.
//
// The logs are read once, on a thread of its own (ui/worker.h), by the survey pass
// (survey/pipeline.h): the table, the sites and the cache every map is made from. A map chosen
// after (a row, a network, another site, another cell or radius) is gridded from the cache on a
// thread too, without reading a log again. Progress shows on the view's gauge and STOP stops
// whatever runs; a stopped table keeps what was read before the stop. Closing the view stops
// its work and waits for it. Logs dropped on the view are added to it.
//
// Exports write the rows the table shows, in the order shown, in any file format of the output
// formats table (a database is the command line's: `orvane aps -f postgis`); with no filter and
// the rows in address order they are the bytes `orvane aps` writes. The map goes out as the
// GeoTIFF and the PNG quick-look `orvane coverage` writes.
//
// Metric, Threshold and Statistic choose what a map shows, as `orvane coverage --metric
// --threshold --statistic` do; the reading keeps the rates and error rates too, and reads again
// only for another statistic (each square's levels are kept by one). Requirements typed (as
// --require takes them) add the pass/fail map, its share of the walked area under it and its
// tiles (Tiles as GeoPackage...); every export is the command line's bytes.
//
// Baseline... picks the logs of an earlier survey of the site: the table gains the Change column
// `orvane aps --baseline` writes, and its export is that command's.
//
// Floors: indoors, where the logs have no fix, each floor of the building is a plan (Add
// Floor...), the markers placed on it (Load Markers..., or Place Marker and a click on the
// plan; a marker dragged moves) and the logs walked on it (those added while it is chosen; the
// first floor takes the logs the view holds). The floor's logs are read with its markers as
// `orvane aps --markers` and `orvane coverage --markers --plan` read them: the table in plan
// metres, every map over the plan with the interpolated track. Choosing another floor shows its
// table and maps without reading a log again. Save Markers... writes the markers file.
//
// The view remembers, beside the main window's settings, its geometry, the filter, the column
// order, the last export format and the folder exports went to (keys under "survey/").
#pragma once

#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/formats.h"
#include "survey/ap_table.h"
#include "survey/coverage.h"
#include "survey/pipeline.h"
#include "ui/floor_plan.h"
#include "ui/survey_map.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QPushButton;
class QSplitter;
class QTableView;

namespace orvane::ui {

class ApFilterModel;
class ApTableModel;
class Dialogs;
class MapPanel;
class Worker;

class SurveyView : public QWidget {
  Q_OBJECT

 public:
  // Opens for `log` and starts reading it. `dialogs` are the main window's choosers and notice
  // box, which outlive the view.
  SurveyView(const QString& log, Dialogs& dialogs, QWidget* parent = nullptr);
  ~SurveyView() override;

  // The logs the table is made of, in the order added.
  const QStringList& Logs() const { return logs_; }
  // The logs of an earlier survey the table is compared with (its Change column); none before
  // Baseline... chose them.
  const QStringList& BaselineLogs() const { return baseline_; }
  // Whether the table is being built, or a map drawn.
  bool Building() const { return build_ != nullptr; }
  bool Drawing() const { return draw_ != nullptr; }
  // Whether a report is being made.
  bool Reporting() const { return report_ != nullptr; }
  // The map showing; null before any.
  QImage MapImage() const;
  // What the map showing is of.
  const survey::CoverageChoice& MapChoice() const { return shownChoice_; }
  // The sites the logs walked (more than one when they lie far apart), and the one mapped.
  const std::vector<survey::Site>& Sites() const { return sites_; }
  size_t MapSite() const { return site_; }
  // The floors added, and the one shown (-1: none, the logs' GPS positions).
  size_t Floors() const { return floors_.size(); }
  int CurrentFloor() const { return floor_; }
  // The metric the maps show, as the command line's --metric, --threshold and --statistic give
  // it; no metrics for the map of levels (best, by the strongest sighting).
  survey::MetricChoice ChosenMetrics() const;
  // The requirements the maps are judged by when the pass/fail map is chosen; none otherwise.
  std::vector<survey::Requirement> ChosenRequirements() const;
  const std::vector<survey::Requirement>& Requirements() const { return requirements_; }
  // The markers of the floor shown; none off a floor.
  const survey::MarkerFile& FloorMarkers() const;
  // The marker values the floor's logs record, in the order first pressed.
  const QStringList& RecordedMarkers() const { return recorded_; }

 public slots:
  // Adds the logs not among the view's yet and reads all of them again into one table.
  void AddLogs(const QStringList& paths);
  void btnAddLogsClick();
  // Chooses the logs of an earlier survey and reads everything again against them.
  void btnBaselineClick();
  void btnStopClick();
  void btnReadAgainClick();
  void btnExportTableClick();
  void btnExportGeoTiffClick();
  void btnExportPngClick();
  void btnExportTilesClick();
  // Asks where the report goes (and whether its PDF goes beside it) and makes it on a thread.
  void btnReportClick();
  // Asks for a floor (its name and plan) and shows it; the first floor takes the view's logs.
  void btnAddFloorClick();
  void btnRemoveFloorClick();
  void btnLoadMarkersClick();
  void btnSaveMarkersClick();
  // Shows floor `index` with its table and maps: no log is read again.
  void ChooseFloor(int index);

 signals:
  // A table build has ended (read, stopped or failed) and the table shows what it found.
  void tableReady();
  // A map has been shown, or its drawing ended without one.
  void mapReady();
  // A report has been written, or its making ended without one.
  void reportReady();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  void RestoreSettings();
  // Starts a build over every log, dropping any work under way and the maps made so far.
  void StartBuild();
  struct BuildResult;
  struct DrawResult;
  void BuildFinished(BuildResult built);
  // Shows the map of `choice`: the one made already, or one drawn on a thread.
  void ChooseMap(const survey::CoverageChoice& choice);
  void DrawFinished(DrawResult result);
  void ShowMap(const survey::CoverageChoice& choice, const SurveyMap* map);
  void TableChoiceChanged();
  void NetworkChosen(int index);
  // Another site, cell or radius: every map is made again from the cache.
  void GridChanged();
  // Another metric, threshold or statistic: a statistic the cache was not read for reads the
  // logs again, anything else is made from the cache.
  void MetricChanged();
  // The metrics offered: rate and per only where the logs hold them.
  void FillMetrics();
  // The requirements typed: checked as typed, taken (Enter, or leaving the line) when they read.
  void RequirementsTyped();
  void RequirementsEntered();
  // The key of a map of `choice` with the metric chosen now.
  QString Key(const survey::CoverageChoice& choice) const;
  void UpdateCount();
  void UpdateTitle();
  // The map's export name: the first log's name and what the map is of.
  QString MapFileName(const QString& extension) const;
  // Ends the work under way: all of it, or the reading and drawing only.
  void EndWork();
  void EndMapWork();
  void UpdateControls();
  // The start of an export's name: the first log's name without its extension.
  QString ExportStem() const;
  QString ExportFolder() const;
  // Whether `path` (or a file that goes with it) is one of the logs; says so when it is.
  bool RefusedAsLog(const std::string& path, OutputFormat format);
  void Tell(const QString& text, bool error);

  // A floor, and what the view showed of it while another is shown.
  struct Floor {
    FloorSetup setup;
    survey::PlanChoice plan;
    std::shared_ptr<const survey::PlanLayer> picture;  // null for a georeferenced plan
    survey::MarkerFile markers;
    QString markersFile;  // the file they were loaded from, until one is placed or moved
    QStringList recorded;
    QStringList logs;
    std::vector<survey::AccessPoint> aps;
    bool planMetres = false;
    std::shared_ptr<const survey::CoverageCache> cache;
    survey::Statistic statistic = survey::Statistic::kMax;
    std::map<MacAddress, int> channels;
    std::vector<survey::AccessPoint> marked;
    std::vector<survey::Site> sites;
    size_t site = 0;
    bool siteChosen = false;
    std::map<QString, std::shared_ptr<const SurveyMap>> maps;
    survey::CoverageChoice wanted;
    QString status;
  };
  // The view's state of the floor shown into `floor`, and back.
  void KeepFloor(Floor& floor);
  void ShowFloor(const Floor& floor);
  // The floor's markers on the panel, and the values offered to place.
  void ShowMarkers();
  // The floor's markers changed: its logs are read again with them.
  void MarkersChanged();
  // The network and site choices, from marked_ and sites_.
  void FillChoices();
  // The floors' names in the chooser, the one shown chosen.
  void ListFloors();
  // The plan the maps of the floor shown are drawn over; none off a floor.
  survey::PlanChoice MapPlan() const;

  Dialogs& dialogs_;
  QSettings settings_;
  QStringList logs_;
  QStringList baseline_;

  QLabel* logsLabel_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* addLogs_ = nullptr;
  QPushButton* baselineButton_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* readAgain_ = nullptr;
  QPushButton* exportTable_ = nullptr;
  QPushButton* exportTiff_ = nullptr;
  QPushButton* exportPng_ = nullptr;
  QPushButton* exportTiles_ = nullptr;
  QPushButton* reportButton_ = nullptr;
  QLineEdit* requireEdit_ = nullptr;
  QLabel* requireError_ = nullptr;
  QLabel* summary_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QComboBox* networks_ = nullptr;
  QComboBox* sitesBox_ = nullptr;
  QDoubleSpinBox* cell_ = nullptr;
  QDoubleSpinBox* radius_ = nullptr;
  QLabel* count_ = nullptr;
  QComboBox* metricBox_ = nullptr;
  QSpinBox* threshold_ = nullptr;
  QComboBox* statisticBox_ = nullptr;
  QComboBox* floorsBox_ = nullptr;
  QPushButton* addFloor_ = nullptr;
  QPushButton* removeFloor_ = nullptr;
  QPushButton* loadMarkers_ = nullptr;
  QPushButton* saveMarkers_ = nullptr;
  QPushButton* placeMarker_ = nullptr;
  QComboBox* markerValue_ = nullptr;
  QTableView* table_ = nullptr;
  QSplitter* split_ = nullptr;
  QLabel* mapTitle_ = nullptr;
  MapPanel* map_ = nullptr;
  ApTableModel* model_ = nullptr;
  ApFilterModel* proxy_ = nullptr;

  // The work under way; each hands its result over when it ends.
  Worker* build_ = nullptr;
  Worker* draw_ = nullptr;
  Worker* report_ = nullptr;
  struct ReportResult;
  void ReportFinished(ReportResult result);

  // What the last whole reading of the logs left for the maps; null before one.
  std::shared_ptr<const survey::CoverageCache> cache_;
  // The statistic the cache keeps the levels by, and each access point's channel (its most
  // heard), which the channel, overlap and SIR metrics go by.
  survey::Statistic cacheStatistic_ = survey::Statistic::kMax;
  std::map<MacAddress, int> channels_;
  std::vector<survey::Requirement> requirements_;
  QString requireText_;                      // as typed, for the report's provenance
  std::vector<survey::AccessPoint> marked_;  // the table the maps' marks come from
  std::vector<survey::Site> sites_;
  size_t site_ = 0;
  // Until a site is chosen, each map shows the site its subject was heard at the most.
  bool siteChosen_ = false;
  // The maps made since the table was built, by Key (for the site, cell and radius chosen).
  std::map<QString, std::shared_ptr<const SurveyMap>> maps_;
  survey::CoverageChoice wantedChoice_;
  survey::CoverageChoice shownChoice_;
  std::shared_ptr<const SurveyMap> shownMap_;
  // Set while the view itself changes the table's selection or the network choice.
  bool choosing_ = false;

  std::vector<Floor> floors_;
  int floor_ = -1;
  // What the last reading of the floor shown found: the marker values its logs record, and
  // whether its table and maps are in plan metres.
  QStringList recorded_;
  bool planMetres_ = false;
};

}  // namespace orvane::ui
