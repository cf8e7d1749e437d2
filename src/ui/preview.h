// A look at a log before converting it: one pass over the whole file on a worker thread of its
// own that writes nothing, counting records, GPS fixes and the time they span, keeping the first
// lines the current selection gives and the track the positions draw.
//
// The pass runs on a fresh reader made by the product's factory, so the window's product is never
// touched and the scan starts from the state of a freshly loaded log. It is a job of the window's
// worker (ui/worker.h): progress and what it found reach the window as queued signals, and closing
// the preview stops the pass between two records.
#pragma once

#include <QDialog>
#include <QObject>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/product.h"
#include "core/rows.h"
#include "ui/worker.h"

class QLabel;
class QProgressBar;
class QStandardItemModel;
class QTableView;
class QChartView;
class QChart;

namespace orvane::ui {

// What a pass over a log found.
struct PreviewScanResult {
  bool opened = false;
  std::string openError;
  bool complete = false;  // false when stopped before the end
  int64_t bytes = 0;      // the size of the log
  int64_t records = 0;    // every record read
  // The lines a conversion with the same selection writes (a record may give none, or several).
  int64_t dataLines = 0;
  // Records after which the receiver held a 2D or 3D fix.
  int64_t fixRecords = 0;
  // The GPS time and date texts of the first and last message seen with a fix; empty without one.
  std::string firstTime, firstDate, lastTime, lastDate;
};

// A position with a fix; `rssi` is the strongest access-point RSSI heard there, when the
// selection writes one. The track drawn holds at most kMaxDrawn of them: where fixes crowd, one
// stands for its neighbours and takes the strongest RSSI any of them heard.
struct TrackPoint {
  double longitude = 0.0;
  double latitude = 0.0;
  std::optional<double> rssi;
};

class PreviewScan : public QObject, private LineTarget {
  Q_OBJECT

 public:
  static constexpr int kTableRows = 200;
  static constexpr size_t kMaxDrawn = 1500;

  // Makes the fresh reader and takes the selection now: construct on the window's thread.
  PreviewScan(const std::shared_ptr<Product>& product, const Selection& selection,
              QObject* parent = nullptr);
  // Stops a pass still under way and waits for it.
  ~PreviewScan() override;

  // Throws std::system_error when no thread can be had.
  void Start();
  // Honoured between records.
  void Stop() { worker_.Stop(); }
  void Wait() { worker_.Wait(); }

  // Read once `tableReady` has been delivered: the worker no longer touches them.
  const QStringList& Titles() const { return titles_; }
  // The table's lines so far: a copy, taken under the lock the scan fills them under (the window
  // shows them while the scan goes on).
  std::vector<QStringList> Rows() const {
    std::lock_guard lock(rowsMutex_);
    return rows_;
  }
  // Read once `finished` has been delivered. The track is thinned already, on the worker: drawing
  // it takes the same time whatever the log's size.
  const PreviewScanResult& Result() const { return found_.result; }
  const std::vector<TrackPoint>& Track() const { return found_.track; }
  // The output column that is an access point's RSSI, or -1.
  int RssiColumn() const { return rssiColumn_; }

 signals:
  void progressed(int percent);
  // The titles and the first lines are all there (or the log had no more).
  void tableReady();
  // The last signal of a pass.
  void finished();

 private:
  class Hooks;
  struct Found {
    PreviewScanResult result;
    std::vector<TrackPoint> track;
  };
  Found Scan(const std::atomic<bool>& stop, const RunProgress& progress);
  void Pass(const std::atomic<bool>& stop, const RunProgress& progress);
  // Counts a line, keeps it for the table while it wants more, and takes its access point's
  // RSSI for the latest position.
  bool Line(std::string_view text, std::span<const Cell> cells) override;

  std::unique_ptr<Product> reader_;
  Selection selection_;
  // From here to `linePlaced_`: the worker's while the pass runs, but for the rows, which the
  // window reads under the lock meanwhile.
  bool tableSent_ = false;
  std::vector<Column> columns_;
  // How many cells each type gives a line.
  std::array<int, kMaxTypes> perType_{};
  int rssiColumn_ = -1;
  QStringList titles_;
  mutable std::mutex rowsMutex_;
  std::vector<QStringList> rows_;
  PreviewScanResult result_;
  std::vector<TrackPoint> track_;
  bool linePlaced_ = false;  // the line being written has a position
  // What the pass found, handed over on the window's thread at its end.
  Found found_;
  // Last, so that it is the first to go: the pass ends before what it uses does.
  Worker worker_;
};

// The non-modal preview of one log. Closing it stops its pass.
class PreviewDialog : public QDialog {
  Q_OBJECT

 public:
  PreviewDialog(const std::shared_ptr<Product>& product, const Selection& selection,
                const QString& label, QWidget* parent = nullptr);
  ~PreviewDialog() override;

  // Whether the pass is still under way.
  bool Scanning() const { return scan_ != nullptr; }
  const PreviewScanResult& Result() const { return result_; }

 public slots:
  // However the preview goes (Close, Escape, the title bar), its pass stops here.
  void done(int result) override;

 signals:
  void scanEnded();

 private:
  void ShowTable();
  void ShowResult();
  void ShowTrack(const std::vector<TrackPoint>& track);
  void EndScan();

  QString label_;
  PreviewScan* scan_ = nullptr;
  PreviewScanResult result_;
  QLabel* summary_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QChartView* chartView_ = nullptr;
  QWidget* scale_ = nullptr;  // the colour scale beside the track
};

}  // namespace orvane::ui
