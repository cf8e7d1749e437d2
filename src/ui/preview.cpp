#include "ui/preview.h"

#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "base/geodesy.h"
#include "core/convert.h"
#include "core/rows.h"
#include "core/run_loop.h"
#include "survey/coverage.h"
#include "survey/coverage_render.h"

namespace orvane::ui {

namespace {

// Fixes kept while scanning before crowded ones are merged: a bound on the memory a long log
// takes, far above what is drawn.
constexpr size_t kMaxKept = size_t{1} << 21;

QString CellText(std::string_view value) {
  return QString::fromLocal8Bit(value.data(), static_cast<qsizetype>(value.size()));
}

// The access point's RSSI: the field of that role in a type that names the station by its
// address (a spectrum's channel level is an RSSI too, but of no station).
int AccessPointRssi(const Product& product, const std::vector<Column>& columns) {
  for (size_t c = 0; c < columns.size(); ++c) {
    const Column& column = columns[c];
    if (product.FieldInfo(column.type, column.field).role == Role::kRssi &&
        product.FieldWithRole(column.type, Role::kBssid) >= 0)
      return static_cast<int>(c);
  }
  return -1;
}

// One point per cell of an `across` by `across` grid laid over the points' extent: the first
// position that fell into the cell, with the strongest RSSI any of its points heard.
std::vector<TrackPoint> Thin(const std::vector<TrackPoint>& points, uint32_t across) {
  if (points.empty()) return {};
  double minX = points[0].longitude, maxX = minX, minY = points[0].latitude, maxY = minY;
  for (const TrackPoint& p : points) {
    minX = std::min(minX, p.longitude);
    maxX = std::max(maxX, p.longitude);
    minY = std::min(minY, p.latitude);
    maxY = std::max(maxY, p.latitude);
  }
  const double spanX = std::max(maxX - minX, 1e-12), spanY = std::max(maxY - minY, 1e-12);
  auto cellOf = [across](double at, double span) {
    return std::min<uint64_t>(across - 1, static_cast<uint64_t>(std::max(0.0, at / span * across)));
  };
  std::unordered_map<uint64_t, size_t> cells;
  std::vector<TrackPoint> kept;
  for (const TrackPoint& p : points) {
    const uint64_t cell =
        cellOf(p.longitude - minX, spanX) * across + cellOf(p.latitude - minY, spanY);
    auto [at, fresh] = cells.try_emplace(cell, kept.size());
    if (fresh) {
      kept.push_back(p);
    } else if (p.rssi) {
      std::optional<double>& strongest = kept[at->second].rssi;
      strongest = strongest ? std::max(*strongest, *p.rssi) : *p.rssi;
    }
  }
  return kept;
}

QColor LevelQColor(double dbm) {
  const std::array<uint8_t, 3> rgb = survey::LevelColour(dbm);
  return QColor(rgb[0], rgb[1], rgb[2]);
}

// The colour scale of the track, as the maps draw it.
class LevelScale : public QWidget {
 public:
  explicit LevelScale(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PreviewScale"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return Layout().box.size().toSize() + QSize(4, 4); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    survey::DrawLegend(p, Layout(), QColor(), QString(), QString());
  }

 private:
  survey::LegendLayout Layout() const {
    return survey::LegendAt(QPointF(2, 2), font(), QString(), QString());
  }
};

// The track thinned to at most `most` points, on the finest grid that gets it there.
std::vector<TrackPoint> ThinTo(std::vector<TrackPoint> points, size_t most, uint32_t across) {
  for (; points.size() > most && across >= 2; across /= 2) points = Thin(points, across);
  return points;
}

}  // namespace

PreviewScan::PreviewScan(const std::shared_ptr<Product>& product, const Selection& selection,
                         QObject* parent)
    : QObject(parent), selection_(selection) {
  if (product->Factory() != nullptr) reader_ = product->Factory()(product->InputFileName());
  if (reader_) {
    columns_ = OutputColumns(*product, selection_);
    perType_ = CellsPerType(columns_);
    for (const Column& column : columns_) titles_ << CellText(column.title);
    rssiColumn_ = AccessPointRssi(*product, columns_);
  }
  connect(&worker_, &Worker::progressed, this, &PreviewScan::progressed);
}

PreviewScan::~PreviewScan() {
  // The pass emits this object's signals: it ends before any of this object does.
  worker_.Stop();
  worker_.Wait();
}

void PreviewScan::Start() {
  worker_.Start([this](const std::atomic<bool>& stop,
                       const RunProgress& progress) { return Scan(stop, progress); },
                [this](Found found) {
                  found_ = std::move(found);
                  emit finished();
                });
}

PreviewScan::Found PreviewScan::Scan(const std::atomic<bool>& stop, const RunProgress& progress) {
  // An exception would end the pass where it was.
  try {
    Pass(stop, progress);
  } catch (const std::bad_alloc&) {
    result_.openError = "out of memory";
  } catch (const std::exception& e) {
    result_.openError = e.what();
  } catch (...) {
    result_.openError = "unexpected error";
  }
  try {
    track_ = ThinTo(std::move(track_), kMaxDrawn, 256);
  } catch (const std::bad_alloc&) {
    track_.clear();
  }
  if (!tableSent_) emit tableReady();
  return Found{.result = std::move(result_), .track = std::move(track_)};
}

bool PreviewScan::Line(std::string_view text, std::span<const Cell> cells) {
  ++result_.dataLines;
  const bool forTable = !tableSent_ && rows_.size() < static_cast<size_t>(kTableRows);
  if (forTable) {
    QStringList row;
    row.reserve(static_cast<qsizetype>(columns_.size()));
    for (const Column& column : columns_) {
      const Cell& cell = cells[static_cast<size_t>(column.source)];
      row << CellText(text.substr(cell.begin, cell.end - cell.begin));
    }
    std::lock_guard lock(rowsMutex_);
    rows_.push_back(std::move(row));
  }
  // A line heard while the fix is lost belongs to no point of the track, least of all the last.
  if (linePlaced_ && rssiColumn_ >= 0 && !track_.empty()) {
    const Column& rssi = columns_[static_cast<size_t>(rssiColumn_)];
    const Cell& cell = cells[static_cast<size_t>(rssi.source)];
    if (cell.number != Cell::Number::kNone) {
      std::optional<double>& strongest = track_.back().rssi;
      strongest = strongest ? std::max(*strongest, cell.real) : cell.real;
    }
  }
  return true;
}

// The scan's side of the run loop: every record counted, every fix on the track, every due line
// written as cells into the table and the track's signal.
class PreviewScan::Hooks final : public RecordLoop::Hooks, public Observer {
 public:
  Hooks(PreviewScan& scan, CellValues& cells, const std::atomic<bool>& stop,
        const RunProgress& progress)
      : scan_(scan), cells_(cells), stop_(stop), progress_(progress) {}

  bool StopRequested() override { return stop_.load(std::memory_order_relaxed); }
  bool Line(Product& product, const Position& where) override {
    const bool forTable = !scan_.tableSent_;
    scan_.linePlaced_ = where.valid;
    product.WriteLines(cells_);
    if (forTable && scan_.rows_.size() >= static_cast<size_t>(kTableRows)) {
      scan_.tableSent_ = true;
      emit scan_.tableReady();
    }
    return true;
  }
  void Progress(int64_t done, int64_t) override {
    PreviewScanResult& result = scan_.result_;
    ++result.records;
    if (scan_.reader_->Gps().HasPositionFix()) ++result.fixRecords;
    // The worker tells only a percentage that changed.
    progress_.update(ProgressPercent(done, result.bytes));
  }
  void Fix(const FixObservation& fix) override {
    if (!fix.where.valid) return;  // a lost fix adds no point to the track
    PreviewScanResult& result = scan_.result_;
    const TGPS& gps = scan_.reader_->Gps();
    if (result.firstTime.empty()) {
      result.firstTime = gps.TimeText();
      result.firstDate = gps.DateText();
    }
    result.lastTime = gps.TimeText();
    result.lastDate = gps.DateText();
    std::vector<TrackPoint>& track = scan_.track_;
    // A long log's fixes are merged where they crowd long before they could fill memory.
    if (track.size() >= kMaxKept) track = ThinTo(std::move(track), kMaxKept / 2, 2048);
    track.push_back(
        {.longitude = fix.where.longitude, .latitude = fix.where.latitude, .rssi = std::nullopt});
  }

 private:
  PreviewScan& scan_;
  CellValues& cells_;
  const std::atomic<bool>& stop_;
  const RunProgress& progress_;
};

void PreviewScan::Pass(const std::atomic<bool>& stop, const RunProgress& progress) {
  if (!reader_) {
    result_.openError = "the log's format cannot make a reader of its own";
    return;
  }
  if (!reader_->Open()) {
    result_.openError = reader_->OpenError();
    return;
  }
  result_.opened = true;
  result_.bytes = reader_->InputSize();
  CellValues cells(selection_, perType_, *this);
  Hooks hooks(*this, cells, stop, progress);
  RecordLoop loop(*reader_, selection_, &hooks);
  loop.Run(hooks);
  result_.complete = !stop.load(std::memory_order_relaxed);
  reader_->Close();
}

PreviewDialog::PreviewDialog(const std::shared_ptr<Product>& product, const Selection& selection,
                             const QString& label, QWidget* parent)
    : QDialog(parent), label_(label) {
  setObjectName(QStringLiteral("PreviewDialog"));
  setWindowTitle(
      QStringLiteral("Preview - %1").arg(QString::fromLocal8Bit(product->InputFileName().c_str())));
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("lblPreviewSummary"));
  summary_->setTextFormat(Qt::PlainText);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("PreviewProgress"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  model_ = new QStandardItemModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("PreviewTable"));
  table_->setModel(model_);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Whole titles and addresses: columns take the width of their text, measured on the first rows.
  table_->horizontalHeader()->setResizeContentsPrecision(50);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table_->setWordWrap(false);
  chartView_ = new QChartView(this);
  chartView_->setObjectName(QStringLiteral("PreviewTrack"));
  chartView_->setRenderHint(QPainter::Antialiasing);
  chartView_->setMinimumHeight(300);
  scale_ = new LevelScale(this);
  auto* plot = new QWidget(this);
  auto* plotLayout = new QHBoxLayout(plot);
  plotLayout->setContentsMargins(0, 0, 0, 0);
  plotLayout->addWidget(chartView_, 1);
  plotLayout->addWidget(scale_, 0, Qt::AlignVCenter);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(table_);
  split->addWidget(plot);
  split->setChildrenCollapsible(false);
  // The track gets the larger share: a plot a few rows high shows nothing.
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(progress_);
  layout->addWidget(split, 1);
  layout->addWidget(buttons);
  resize(900, 820);

  summary_->setText(QStringLiteral("%1\nScanning the log...").arg(label_));
  scan_ = new PreviewScan(product, selection, this);
  // The scan is the context: signals still queued when it is deleted are dropped with it.
  connect(scan_, &PreviewScan::progressed, scan_, [this](int p) { progress_->setValue(p); });
  connect(scan_, &PreviewScan::tableReady, scan_, [this] { ShowTable(); });
  connect(scan_, &PreviewScan::finished, scan_, [this] { ShowResult(); });
  try {
    scan_->Start();
  } catch (const std::system_error& e) {
    delete scan_;
    scan_ = nullptr;
    summary_->setText(QStringLiteral("%1\nCannot start the scan: %2.").arg(label_, e.what()));
  }
}

PreviewDialog::~PreviewDialog() {
  EndScan();
}

void PreviewDialog::done(int result) {
  EndScan();
  QDialog::done(result);
}

void PreviewDialog::EndScan() {
  if (!scan_) return;
  scan_->Stop();
  scan_->Wait();
  delete scan_;
  scan_ = nullptr;
}

void PreviewDialog::ShowTable() {
  model_->clear();
  const QStringList& titles = scan_->Titles();
  model_->setColumnCount(static_cast<int>(titles.size()));
  model_->setHorizontalHeaderLabels(titles);
  for (const QStringList& row : scan_->Rows()) {
    QList<QStandardItem*> items;
    for (const QString& cell : row) items << new QStandardItem(cell);
    model_->appendRow(items);
  }
  table_->resizeColumnsToContents();
}

void PreviewDialog::ShowResult() {
  result_ = scan_->Result();
  std::vector<TrackPoint> track = scan_->Track();
  // Told from inside the scan's own hand-over: it goes once that has returned.
  scan_->deleteLater();
  scan_ = nullptr;
  progress_->setValue(100);

  // Counts as the main window's end-of-run text writes them.
  const auto grouped = [](int64_t n) { return QString::fromStdString(Grouped(n)); };
  QString text = label_ + QLatin1Char('\n');
  if (!result_.opened) {
    text += QStringLiteral("Cannot read the log: %1.")
                .arg(QString::fromLocal8Bit(result_.openError.c_str()));
  } else {
    text += QStringLiteral("%1 bytes, %2 records, %3 data lines, %4 records with a GPS fix")
                .arg(grouped(result_.bytes), grouped(result_.records), grouped(result_.dataLines),
                     grouped(result_.fixRecords));
    text += QLatin1Char('\n');
    if (result_.firstTime.empty())
      text += QStringLiteral("No GPS fix in the log.");
    else
      text += QStringLiteral("GPS fix from %1 %2 to %3 %4")
                  .arg(QString::fromStdString(result_.firstDate),
                       QString::fromStdString(result_.firstTime),
                       QString::fromStdString(result_.lastDate),
                       QString::fromStdString(result_.lastTime));
    if (!result_.openError.empty())
      text += QStringLiteral("\nThe scan broke off: %1.")
                  .arg(QString::fromLocal8Bit(result_.openError.c_str()));
  }
  summary_->setText(text);
  ShowTrack(track);
  emit scanEnded();
}

void PreviewDialog::ShowTrack(const std::vector<TrackPoint>& track) {
  auto* chart = new QChart;
  chart->setTitle(QStringLiteral("GPS track (metres from the first fix)"));
  chart->legend()->setAlignment(Qt::AlignBottom);
  // Metres east and north of the first fix: a walk is drawn as walked, a metre as long across as
  // up, which degrees are not away from the equator.
  const LocalPlane plane =
      track.empty() ? LocalPlane{} : LocalPlane::At(track[0].latitude, track[0].longitude);
  QList<QPointF> heard, unheard;
  QHash<int, QHash<QXYSeries::PointConfiguration, QVariant>> colours;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  for (const TrackPoint& p : track) {
    const QPointF at(plane.East(p.longitude), plane.North(p.latitude));
    if (p.rssi) {
      // The maps' scale, not the log's own range: a colour means the same level everywhere.
      colours[static_cast<int>(heard.size())][QXYSeries::PointConfiguration::Color] =
          LevelQColor(*p.rssi);
      heard.append(at);
    } else {
      unheard.append(at);
    }
    minX = first ? at.x() : std::min(minX, at.x());
    maxX = first ? at.x() : std::max(maxX, at.x());
    minY = first ? at.y() : std::min(minY, at.y());
    maxY = first ? at.y() : std::max(maxY, at.y());
    first = false;
  }
  const bool anyRssi = !heard.isEmpty();
  const QColor unheardColour(40, 90, 200);
  auto* x = new QValueAxis;
  x->setTitleText(QStringLiteral("East (m)"));
  auto* y = new QValueAxis;
  y->setTitleText(QStringLiteral("North (m)"));
  for (QValueAxis* axis : {x, y}) {
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setTickCount(5);
  }
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  auto add = [&](QScatterSeries* s, const QList<QPointF>& points, const QColor& colour) {
    s->setMarkerSize(6.0);
    // One call for all the points: appending them one at a time repaints the chart each time.
    s->replace(points);
    chart->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
    // Set once the chart's theme has decorated the series, which would otherwise draw every
    // marker in its own colours (white rims that hide small markers on the grid).
    s->setColor(colour);
    s->setBorderColor(colour.darker(140));
  };
  if (anyRssi) {
    auto* s = new QScatterSeries;
    s->setName(QStringLiteral("RSSI (dBm)"));
    add(s, heard, LevelQColor((survey::kBestDbm + survey::kWorstDbm) / 2.0));
    // Each point its own level's colour, its rim too: a rim of one colour would tint them all.
    s->setBorderColor(Qt::transparent);
    s->setPointsConfiguration(colours);
    // The scale beside the plot says what the colours mean.
    for (QLegendMarker* marker : chart->legend()->markers(s)) marker->setVisible(false);
  }
  if (!unheard.isEmpty() || !anyRssi) {
    auto* s = new QScatterSeries;
    s->setName(anyRssi ? QStringLiteral("No RSSI") : QStringLiteral("Position with a fix"));
    add(s, unheard, unheardColour);
  }
  scale_->setVisible(anyRssi);

  // A margin so the outermost points are not cut by the frame; a single point gets one too.
  const double pad = std::max({(maxX - minX) * 0.05, (maxY - minY) * 0.05, 5.0});
  const QRectF ground(QPointF(minX - pad, minY - pad), QPointF(maxX + pad, maxY + pad));
  // Equal aspect: the ranges follow the plot's shape, which the axes' labels change in turn, so
  // the ranges are set again until the shape holds still.
  // Labels one digit wider at one range than at the other could make the shape swing between
  // two sizes for ever: a size seen two steps before, and not the last, ends the swing.
  struct Shapes {
    QSizeF last, beforeLast;
  };
  auto shapes = std::make_shared<Shapes>();
  auto fit = [chart, x, y, ground, shapes] {
    const QRectF area = chart->plotArea();
    if (area.width() <= 0 || area.height() <= 0) return;
    auto same = [](const QSizeF& a, const QSizeF& b) {
      return std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5;
    };
    if (same(area.size(), shapes->beforeLast) && !same(area.size(), shapes->last)) return;
    shapes->beforeLast = shapes->last;
    shapes->last = area.size();
    const double perPixel =
        std::max(ground.width() / area.width(), ground.height() / area.height());
    const double halfX = area.width() * perPixel / 2, halfY = area.height() * perPixel / 2;
    const QPointF c = ground.center();
    if (std::abs(x->max() - x->min() - 2 * halfX) > 1e-9 * halfX ||
        std::abs(x->min() - (c.x() - halfX)) > 1e-9 * halfX)
      x->setRange(c.x() - halfX, c.x() + halfX);
    if (std::abs(y->max() - y->min() - 2 * halfY) > 1e-9 * halfY ||
        std::abs(y->min() - (c.y() - halfY)) > 1e-9 * halfY)
      y->setRange(c.y() - halfY, c.y() + halfY);
  };
  x->setRange(ground.left(), ground.right());
  y->setRange(ground.top(), ground.bottom());
  connect(chart, &QChart::plotAreaChanged, chart, fit, Qt::QueuedConnection);
  QChart* old = chartView_->chart();
  chartView_->setChart(chart);
  delete old;
  fit();
}

}  // namespace orvane::ui
