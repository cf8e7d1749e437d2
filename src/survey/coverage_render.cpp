#include "survey/coverage_render.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>

namespace orvane::survey {

namespace {

const QColor kNoDataColour(232, 232, 232);
const QColor kTrackColour(25, 25, 25, 200);
const QColor kInk(20, 20, 20);

QColor Colour(double dbm) {
  const std::array<uint8_t, 3> rgb = LevelColour(dbm);
  return QColor(rgb[0], rgb[1], rgb[2]);
}

// A round length for the scale bar: about a fifth of the map's width, 1, 2 or 5 times a power
// of ten metres.
double ScaleLength(double mapMetres) {
  const double wanted = mapMetres / 5;
  const double power = std::pow(10.0, std::floor(std::log10(std::max(wanted, 1e-3))));
  double best = power;
  for (double step : {1.0, 2.0, 5.0})
    if (step * power <= wanted) best = step * power;
  return best;
}

QString MetresText(double metres) {
  return metres >= 1000 ? QString::number(metres / 1000) + " km" : QString::number(metres) + " m";
}

}  // namespace

QImage RenderCoverage(const CoverageGrid& grid) {
  const QuickLookLayout l = QuickLookLayoutOf(grid);
  QImage image(l.width, l.height, QImage::Format_RGB32);
  image.fill(Qt::white);

  // The cells, one pixel each, then stretched without smoothing: a cell stays a square.
  QImage cells(std::max(grid.width, 1), std::max(grid.height, 1), QImage::Format_RGB32);
  cells.fill(kNoDataColour);
  for (int row = 0; row < grid.height; ++row) {
    auto* line = reinterpret_cast<QRgb*>(cells.scanLine(row));
    for (int column = 0; column < grid.width; ++column) {
      const float level = grid.At(column, row);
      if (level != kNoData && !std::isnan(level)) line[column] = Colour(level).rgb();
    }
  }
  QPainter p(&image);
  const QRectF map(l.mapLeft, l.mapTop, l.mapWidth, l.mapHeight);
  p.drawImage(map, cells);

  // From the grid's metres to the image's pixels.
  const double scale = grid.width > 0 ? l.mapWidth / (grid.width * grid.cell) : 1.0;
  auto at = [&](const CoverageGrid::Point& point) {
    return QPointF(l.mapLeft + (point.east - grid.west) * scale,
                   l.mapTop + (grid.north - point.north) * scale);
  };
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(map);
  QPainterPath track;
  for (const auto& [from, to] : grid.track) {
    track.moveTo(at(from));
    track.lineTo(at(to));
  }
  p.setPen(QPen(kTrackColour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(track);

  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
  for (const CoverageGrid::Mark& m : grid.marks) {
    const QPointF c = at(m.at);
    QPolygonF triangle;
    triangle << c + QPointF(0, -8) << c + QPointF(7, 5) << c + QPointF(-7, 5);
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(Qt::white);
    p.drawPolygon(triangle);
    if (!m.label.empty()) {
      const QString label = QString::fromStdString(m.label);
      const QRectF box = QFontMetricsF(font).boundingRect(label).adjusted(-3, -1, 3, 1);
      const QRectF placed =
          box.translated(c + QPointF(9, 4) - box.bottomLeft() + QPointF(0, -box.height() / 2));
      p.fillRect(placed, QColor(255, 255, 255, 210));
      p.drawText(placed, Qt::AlignCenter, label);
    }
  }

  // The scale bar, bottom left of the map.
  const double length = ScaleLength(grid.width * grid.cell);
  const double pixels = length * scale;
  const QPointF start(l.mapLeft + 12, l.mapTop + l.mapHeight - 14);
  const QString lengthText = MetresText(length);
  const QRectF backing(start.x() - 6, start.y() - 22, std::max(pixels, 40.0) + 12, 30);
  p.fillRect(backing, QColor(255, 255, 255, 200));
  p.setPen(QPen(kInk, 2));
  p.drawLine(start, start + QPointF(pixels, 0));
  p.drawLine(start + QPointF(0, -4), start + QPointF(0, 4));
  p.drawLine(start + QPointF(pixels, -4), start + QPointF(pixels, 4));
  p.drawText(QRectF(start.x(), start.y() - 20, std::max(pixels, 40.0), 14), Qt::AlignLeft,
             lengthText);
  p.setClipping(false);
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(map.adjusted(-0.5, -0.5, 0.5, 0.5));

  // The legend.
  p.setRenderHint(QPainter::Antialiasing, false);
  QFont title = font;
  title.setPixelSize(13);
  title.setBold(true);
  p.setFont(title);
  p.setPen(kInk);
  p.drawText(QRectF(l.barLeft - 4, l.mapTop, QuickLookLayout::kLegendWidth, 24),
             Qt::AlignLeft | Qt::AlignVCenter, "RSSI (dBm)");
  for (int y = 0; y < l.barHeight; ++y) {
    const double dbm = kBestDbm - (kBestDbm - kWorstDbm) * y / static_cast<double>(l.barHeight - 1);
    p.fillRect(QRect(l.barLeft, l.barTop + y, l.barWidth, 1), Colour(dbm));
  }
  p.setPen(QPen(kInk, 1));
  p.drawRect(QRect(l.barLeft - 1, l.barTop - 1, l.barWidth + 1, l.barHeight + 1));
  p.setFont(font);
  for (int dbm = kBestDbm; dbm >= kWorstDbm; dbm -= 10) {
    const int y = l.BarRow(dbm);
    p.drawLine(l.barLeft + l.barWidth, y, l.barLeft + l.barWidth + 5, y);
    QString text = QString::number(dbm);
    if (dbm == kBestDbm) text = "\u2265 " + text;
    if (dbm == kWorstDbm) text = "\u2264 " + text;
    p.drawText(QRect(l.barLeft + l.barWidth + 9, y - 8, 80, 16), Qt::AlignLeft | Qt::AlignVCenter,
               text);
  }
  p.fillRect(QRect(l.barLeft, l.swatchTop, l.barWidth, QuickLookLayout::kSwatchHeight),
             kNoDataColour);
  p.drawRect(
      QRect(l.barLeft - 1, l.swatchTop - 1, l.barWidth + 1, QuickLookLayout::kSwatchHeight + 1));
  p.drawText(QRect(l.barLeft + l.barWidth + 9, l.swatchTop, 100, QuickLookLayout::kSwatchHeight),
             Qt::AlignLeft | Qt::AlignVCenter, "no data");
  p.drawText(QRect(l.barLeft - 4, l.swatchTop + 28, QuickLookLayout::kLegendWidth - 8, 40),
             Qt::AlignLeft | Qt::TextWordWrap,
             QString("cells %1\nradius %2").arg(MetresText(grid.cell), MetresText(grid.radius)));
  p.end();
  return image;
}

QByteArray PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

}  // namespace orvane::survey
