#include "ui/preview.h"

#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <charconv>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>

#include "core/convert.h"
#include "core/rows.h"

namespace orvane::ui {

namespace {

// The tab the pass splits lines on: no field text of a log holds one.
constexpr char kSplit = '\t';

QStringList SplitLine(std::string_view line) {
  QStringList cells;
  if (line.empty()) return cells;
  size_t start = 0;
  while (true) {
    size_t tab = line.find(kSplit, start);
    cells << QString::fromLocal8Bit(
        line.data() + start,
        static_cast<qsizetype>((tab == std::string_view::npos ? line.size() : tab) - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return cells;
}

// Calls `each` for every line of `text`, without its line end.
template <class Each>
void ForEachLine(const std::string& text, Each&& each) {
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

std::optional<double> Number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double value = 0.0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The cell of column `column` of a tab-split line.
std::string_view Cell(std::string_view line, int column) {
  for (int i = 0; i < column; ++i) {
    size_t tab = line.find(kSplit);
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find(kSplit));
}

}  // namespace

PreviewScan::PreviewScan(const std::shared_ptr<Product>& product, QObject* parent)
    : QObject(parent) {
  if (product->Factory() != nullptr) reader_ = product->Factory()(product->InputFileName());
  if (reader_) {
    const Selection selection = product->CurrentSelection();
    reader_->PinSelection(selection);
    reader_->UseDelimiter(kSplit);
    // The reader writes each type's fields in table order; the output puts them in the order the
    // user gave, and so does the table here.
    const std::vector<Column> columns = OutputColumns(*product, selection);
    if (!InSourceOrder(columns))
      for (const Column& column : columns) columnSource_.push_back(column.source);
  }
}

QStringList PreviewScan::InOutputOrder(QStringList cells) const {
  if (columnSource_.empty()) return cells;
  QStringList ordered;
  ordered.reserve(static_cast<qsizetype>(columnSource_.size()));
  for (int source : columnSource_) ordered << cells.value(source);
  return ordered;
}

PreviewScan::~PreviewScan() {
  Stop();
  Wait();
}

void PreviewScan::Start() {
  worker_ = std::thread([this] {
    // An exception leaving this thread would end the program: the pass ends where it was.
    try {
      Scan();
    } catch (const std::bad_alloc&) {
      result_.openError = "out of memory";
    } catch (const std::exception& e) {
      result_.openError = e.what();
    } catch (...) {
      result_.openError = "unexpected error";
    }
    if (!tableSent_) emit tableReady();
    emit finished();
  });
}

void PreviewScan::Wait() {
  if (worker_.joinable()) worker_.join();
}

void PreviewScan::TakeLines(const std::string& text, bool forTable) {
  ForEachLine(text, [&](std::string_view line) {
    if (forTable && rows_.size() < static_cast<size_t>(kTableRows))
      rows_.push_back(InOutputOrder(SplitLine(line)));
    if (rssiColumn_ >= 0 && !track_.empty()) {
      if (std::optional<double> rssi = Number(Cell(line, rssiColumn_))) {
        std::optional<double>& strongest = track_.back().rssi;
        strongest = strongest ? std::max(*strongest, *rssi) : *rssi;
      }
    }
  });
}

void PreviewScan::Scan() {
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
  std::string titles = reader_->FieldTitles();
  ForEachLine(titles, [this](std::string_view line) {
    if (titles_.isEmpty()) titles_ = SplitLine(line);
  });
  // Found where the reader writes it, which is where the lines are searched for it.
  rssiColumn_ = static_cast<int>(titles_.indexOf(QStringLiteral("RSSI")));
  titles_ = InOutputOrder(titles_);

  const TGPS& gps = reader_->Gps();
  uint64_t generation = gps.Generation();
  int64_t done = 0;
  int percent = 0;
  while (!stop_.load(std::memory_order_relaxed)) {
    int32_t consumed = reader_->ReadRecord();
    if (consumed <= 0) break;
    done += consumed;
    ++result_.records;
    int32_t kind = reader_->ParseRecord();
    const bool fix = gps.HasPositionFix();
    if (gps.Generation() != generation) {
      generation = gps.Generation();
      if (fix) {
        if (result_.firstTime.empty()) {
          result_.firstTime = gps.TimeText();
          result_.firstDate = gps.DateText();
        }
        result_.lastTime = gps.TimeText();
        result_.lastDate = gps.DateText();
        track_.push_back({.longitude = gps.position2.longitude.decimalDegrees,
                          .latitude = gps.position2.latitude.decimalDegrees,
                          .rssi = std::nullopt});
      }
    }
    if (fix) ++result_.fixRecords;
    if (kind == kDataLine) {
      ++result_.dataRecords;
      const bool forTable = !tableSent_;
      // Formatting every line costs most of a conversion: past the table, only the RSSI needs it.
      if (forTable || rssiColumn_ >= 0) TakeLines(reader_->FormatRecord(), forTable);
      if (forTable && rows_.size() >= static_cast<size_t>(kTableRows)) {
        tableSent_ = true;
        emit tableReady();
      }
    }
    int now = ProgressPercent(done, result_.bytes);
    if (now != percent) {
      percent = now;
      emit progressed(percent);
    }
  }
  result_.complete = !stop_.load(std::memory_order_relaxed);
  reader_->Close();
}

PreviewDialog::PreviewDialog(const std::shared_ptr<Product>& product, const QString& label,
                             QWidget* parent)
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
  chartView_ = new QChartView(this);
  chartView_->setObjectName(QStringLiteral("PreviewTrack"));
  chartView_->setRenderHint(QPainter::Antialiasing);
  chartView_->setMinimumHeight(220);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(table_);
  split->addWidget(chartView_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(progress_);
  layout->addWidget(split, 1);
  layout->addWidget(buttons);
  resize(760, 620);

  summary_->setText(QStringLiteral("%1\nScanning the log...").arg(label_));
  scan_ = new PreviewScan(product, this);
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
}

void PreviewDialog::ShowResult() {
  scan_->Wait();
  result_ = scan_->Result();
  std::vector<TrackPoint> track = scan_->Track();
  delete scan_;
  scan_ = nullptr;
  progress_->setValue(100);

  const QLocale locale = QLocale::system();
  QString text = label_ + QLatin1Char('\n');
  if (!result_.opened) {
    text += QStringLiteral("Cannot read the log: %1.")
                .arg(QString::fromLocal8Bit(result_.openError.c_str()));
  } else {
    text += QStringLiteral("%1 bytes, %2 records, %3 data records, %4 records with a GPS fix")
                .arg(locale.toString(result_.bytes), locale.toString(result_.records),
                     locale.toString(result_.dataRecords), locale.toString(result_.fixRecords));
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
  chart->setTitle(QStringLiteral("GPS track (decimal degrees)"));
  double weakest = 0.0, strongest = 0.0;
  bool anyRssi = false;
  for (const TrackPoint& p : track) {
    if (!p.rssi) continue;
    weakest = anyRssi ? std::min(weakest, *p.rssi) : *p.rssi;
    strongest = anyRssi ? std::max(strongest, *p.rssi) : *p.rssi;
    anyRssi = true;
  }
  // Three bands of the RSSI range the log spans, weakest first, and the positions without one.
  constexpr int kBands = 3;
  const QColor colours[kBands] = {QColor(200, 40, 40), QColor(230, 170, 0), QColor(0, 160, 0)};
  std::vector<QScatterSeries*> series;
  const double width = (strongest - weakest) / kBands;
  for (int b = 0; b < kBands && anyRssi; ++b) {
    auto* s = new QScatterSeries;
    s->setName(QStringLiteral("RSSI %1 to %2")
                   .arg(weakest + b * width, 0, 'f', 0)
                   .arg(weakest + (b + 1) * width, 0, 'f', 0));
    s->setColor(colours[b]);
    series.push_back(s);
  }
  auto* plain = new QScatterSeries;
  plain->setName(anyRssi ? QStringLiteral("No RSSI") : QStringLiteral("Position with a fix"));
  plain->setColor(QColor(40, 90, 200));
  series.push_back(plain);
  for (QScatterSeries* s : series) s->setMarkerSize(6.0);

  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  for (const TrackPoint& p : track) {
    QScatterSeries* into = plain;
    if (p.rssi) {
      int band = width > 0 ? static_cast<int>((*p.rssi - weakest) / width) : kBands - 1;
      into = series[static_cast<size_t>(std::clamp(band, 0, kBands - 1))];
    }
    into->append(p.longitude, p.latitude);
    minX = first ? p.longitude : std::min(minX, p.longitude);
    maxX = first ? p.longitude : std::max(maxX, p.longitude);
    minY = first ? p.latitude : std::min(minY, p.latitude);
    maxY = first ? p.latitude : std::max(maxY, p.latitude);
    first = false;
  }
  auto* x = new QValueAxis;
  x->setTitleText(QStringLiteral("Longitude"));
  auto* y = new QValueAxis;
  y->setTitleText(QStringLiteral("Latitude"));
  // A margin so the outermost points are not cut by the frame; a single point gets one too.
  const double padX = std::max((maxX - minX) * 0.05, 1e-4);
  const double padY = std::max((maxY - minY) * 0.05, 1e-4);
  x->setRange(minX - padX, maxX + padX);
  y->setRange(minY - padY, maxY + padY);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  for (QScatterSeries* s : series) {
    chart->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
  }
  QChart* old = chartView_->chart();
  chartView_->setChart(chart);
  delete old;
}

}  // namespace orvane::ui
