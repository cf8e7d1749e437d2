#include "ui/map_panel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace orvane::ui {

namespace {

// How far the view zooms: in until a cell is this many pixels across, out until the whole map
// is this many times smaller than the panel.
constexpr double kMostCellPixels = 64;
constexpr double kFarthestOut = 4;
// One notch of a wheel.
constexpr double kNotch = 1.25;

QString Degrees(double value, char positive, char negative) {
  return QStringLiteral("%1\u00B0 %2")
      .arg(std::abs(value), 0, 'f', 6)
      .arg(QLatin1Char(value < 0 ? negative : positive));
}

}  // namespace

MapPanel::MapPanel(QWidget* parent) : QWidget(parent) {
  setMinimumSize(240, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

MapPanel::~MapPanel() = default;

void MapPanel::SetMap(std::shared_ptr<const SurveyMap> map) {
  if (!map || !map->made) {
    SetText(map ? QStringLiteral("No map: %1.").arg(QString::fromStdString(map->error))
                : QString());
    return;
  }
  map_ = std::move(map);
  cells_ = survey::CellsImage(map_->grid);
  degrees_ = std::make_unique<survey::GridDegrees>(map_->grid.epsg);
  image_ = map_->image;
  text_.clear();
  status_ = Hint();
  ResetView();
}

void MapPanel::SetImage(const QImage& image) {
  map_.reset();
  cells_ = QImage();
  degrees_.reset();
  image_ = image;
  text_.clear();
  status_.clear();
  update();
}

void MapPanel::SetText(const QString& text) {
  map_.reset();
  cells_ = QImage();
  degrees_.reset();
  image_ = QImage();
  text_ = text;
  status_.clear();
  update();
}

QRectF MapPanel::MapArea() const {
  // The status line's strip under the map.
  const int strip = map_ ? fontMetrics().height() + 8 : 0;
  return QRectF(0, 0, width(), std::max(1, height() - strip));
}

survey::MapFrame MapPanel::Frame() const {
  survey::MapFrame f;
  f.area = MapArea();
  if (!map_) return f;
  if (whole_) return survey::FitFrame(map_->grid, f.area);
  f.metresPerPixel = metresPerPixel_;
  f.west = centreEast_ - f.area.width() / 2 * metresPerPixel_;
  f.north = centreNorth_ + f.area.height() / 2 * metresPerPixel_;
  return f;
}

void MapPanel::ResetView() {
  whole_ = true;
  if (map_) {
    const survey::MapFrame f = Frame();
    metresPerPixel_ = f.metresPerPixel;
    const survey::CoverageGrid::Point centre = f.Ground(f.area.center());
    centreEast_ = centre.east;
    centreNorth_ = centre.north;
  }
  update();
}

void MapPanel::ZoomAt(const QPointF& pixel, double factor) {
  if (!map_ || !(factor > 0)) return;
  const survey::MapFrame before = Frame();
  const survey::CoverageGrid::Point held = before.Ground(pixel);
  const double whole = survey::FitFrame(map_->grid, before.area).metresPerPixel;
  const double finest = std::min(map_->grid.cell / kMostCellPixels, whole);
  metresPerPixel_ = std::clamp(before.metresPerPixel / factor, finest, whole * kFarthestOut);
  const QPointF fromCentre = pixel - before.area.center();
  centreEast_ = held.east - fromCentre.x() * metresPerPixel_;
  centreNorth_ = held.north + fromCentre.y() * metresPerPixel_;
  whole_ = false;
  update();
}

void MapPanel::Pan(const QPointF& pixels) {
  if (!map_) return;
  const survey::MapFrame f = Frame();
  metresPerPixel_ = f.metresPerPixel;
  const survey::CoverageGrid::Point centre = f.Ground(f.area.center());
  centreEast_ = centre.east - pixels.x() * metresPerPixel_;
  centreNorth_ = centre.north + pixels.y() * metresPerPixel_;
  whole_ = false;
  update();
}

MapPanel::Reading MapPanel::ReadingAt(const QPointF& pixel) const {
  Reading r;
  if (!map_) return r;
  const survey::MapFrame f = Frame();
  if (!f.area.contains(pixel)) return r;
  r.onMap = true;
  const survey::CoverageGrid::Point ground = f.Ground(pixel);
  const survey::CoverageGrid& g = map_->grid;
  if (g.epsg == 0) {
    r.hasPlanMetres = true;
    r.x = ground.east;
    r.y = ground.north;
  } else {
    r.hasPlace =
        degrees_ && degrees_->ToDegrees(ground.east, ground.north, r.longitude, r.latitude);
  }
  const double column = std::floor((ground.east - g.west) / g.cell);
  const double row = std::floor((g.north - ground.north) / g.cell);
  if (column < 0 || row < 0 || column >= g.width || row >= g.height) return r;
  const int x = static_cast<int>(column), y = static_cast<int>(row);
  const float level = g.At(x, y);
  if (level == survey::kNoData || std::isnan(level)) return r;
  r.hasLevel = true;
  r.level = level;
  if (const MacAddress* server = g.ServerAt(x, y)) {
    r.hasServer = true;
    r.server = *server;
  }
  return r;
}

QString MapPanel::ReadingText(const Reading& r) {
  QStringList parts;
  parts << (r.hasLevel ? QStringLiteral("%1 dBm").arg(std::lround(r.level))
                       : QStringLiteral("no data"));
  if (r.hasPlace)
    parts << Degrees(r.latitude, 'N', 'S') + QStringLiteral(", ") + Degrees(r.longitude, 'E', 'W');
  if (r.hasPlanMetres)
    parts << QStringLiteral("x %1 m, y %2 m").arg(r.x, 0, 'f', 1).arg(r.y, 0, 'f', 1);
  if (r.hasServer)
    parts << QStringLiteral("server %1").arg(QString::fromStdString(r.server.Text()));
  return parts.join(QStringLiteral("   "));
}

QString MapPanel::Hint() const {
  return QStringLiteral("Wheel: zoom. Drag: move. Double click or Home: the whole map.");
}

void MapPanel::ShowReading(const QPointF& pixel) {
  const Reading r = ReadingAt(pixel);
  const QString text = r.onMap ? ReadingText(r) : Hint();
  if (text == status_) return;
  status_ = text;
  update(QRect(0, static_cast<int>(MapArea().bottom()), width(), height()));
}

void MapPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (map_) {
    const survey::MapFrame f = Frame();
    const QRectF strip(0, f.area.bottom(), width(), height() - f.area.bottom());
    auto status = [&] {
      painter.fillRect(strip, palette().window());
      painter.setPen(palette().windowText().color());
      painter.drawText(strip.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, status_);
    };
    // The cursor's reading changes the line alone: the map stays as drawn.
    if (!event->rect().intersects(f.area.toAlignedRect())) return status();
    painter.fillRect(rect(), palette().base());
    // The legend stands over the map's top right corner; the labels keep clear of it.
    const survey::LegendLayout legend =
        survey::LegendAt(QPointF(), font(), QStringLiteral("no data"), QString());
    const QPointF at(f.area.right() - legend.box.width() - 8, f.area.top() + 8);
    const survey::LegendLayout placed =
        survey::LegendAt(at, font(), QStringLiteral("no data"), QString());
    legendBox_ = placed.box;
    drawn_ = survey::DrawMap(painter, map_->grid, cells_, f, font(), {legendBox_});
    painter.fillRect(legendBox_, QColor(255, 255, 255, 220));
    survey::DrawLegend(painter, placed, survey::NoDataColour(), QStringLiteral("no data"),
                       QString());
    return status();
  }
  painter.fillRect(rect(), palette().base());
  if (image_.isNull()) {
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text_);
    return;
  }
  const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect at(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(at, image_);
}

void MapPanel::resizeEvent(QResizeEvent*) {
  // A view the user moved keeps its scale and centre; the whole map follows the panel.
  if (whole_) ResetView();
}

void MapPanel::wheelEvent(QWheelEvent* event) {
  if (!map_) return QWidget::wheelEvent(event);
  const double notches = event->angleDelta().y() / 120.0;
  if (notches != 0) ZoomAt(event->position(), std::pow(kNotch, notches));
  ShowReading(event->position());
  event->accept();
}

void MapPanel::mousePressEvent(QMouseEvent* event) {
  if (map_ && event->button() == Qt::LeftButton) {
    dragging_ = true;
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void MapPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    Pan(event->position() - dragFrom_);
    dragFrom_ = event->position();
  }
  if (map_) ShowReading(event->position());
  QWidget::mouseMoveEvent(event);
}

void MapPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    unsetCursor();
  }
  QWidget::mouseReleaseEvent(event);
}

void MapPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (map_) ResetView();
  QWidget::mouseDoubleClickEvent(event);
}

void MapPanel::keyPressEvent(QKeyEvent* event) {
  if (map_) {
    const QPointF centre = MapArea().center();
    switch (event->key()) {
      case Qt::Key_Home:
      case Qt::Key_0:
        ResetView();
        return;
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        ZoomAt(centre, kNotch);
        return;
      case Qt::Key_Minus:
        ZoomAt(centre, 1 / kNotch);
        return;
      default:
        break;
    }
  }
  QWidget::keyPressEvent(event);
}

void MapPanel::leaveEvent(QEvent* event) {
  if (map_ && status_ != Hint()) {
    status_ = Hint();
    update();
  }
  QWidget::leaveEvent(event);
}

}  // namespace orvane::ui
