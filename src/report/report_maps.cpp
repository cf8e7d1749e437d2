#include "report/report_maps.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <set>

#include "survey/coverage_render.h"
#include "survey/requirements.h"

namespace orvane::report {

namespace {

using survey::CoverageGrid;
using survey::GridBand;

// Counts from this many on share one step: the scale says where a map lacks, not how rich it is.
constexpr int kMostSteps = 4;

// Where a value stands between the scale's worst (0) and best (1).
double Goodness(const GridBand& band, float value) {
  if (band.metric == survey::kPassMetric) return value >= 1 ? 1 : 0;
  const double v = std::clamp(static_cast<double>(value), 0.0, static_cast<double>(kMostSteps));
  // One access point on its channel is the best server alone; each more shares its air.
  if (band.metric == "overlap") return 1.0 - std::max(0.0, v - 1) / (kMostSteps - 1);
  return v / kMostSteps;
}

QColor StepColour(const GridBand& band, float value) {
  const double dbm =
      survey::kWorstDbm + (survey::kBestDbm - survey::kWorstDbm) * Goodness(band, value);
  const auto c = survey::LevelColour(dbm);
  return QColor(c[0], c[1], c[2]);
}

QString StepLabel(const GridBand& band, float value) {
  if (band.metric == survey::kPassMetric) return value >= 1 ? "passes" : "fails";
  const int v = static_cast<int>(std::lround(value));
  return v >= kMostSteps ? QString("%1 or more").arg(kMostSteps) : QString::number(v);
}

}  // namespace

QImage RenderBand(const CoverageGrid& grid, const GridBand& band, const survey::PlanLayer* plan) {
  if (!band.categorical && band.metric != survey::kPassMetric) {
    // Levels: the quick-look of a grid whose levels are the band's.
    CoverageGrid levels = grid;
    levels.levels = band.values;
    return survey::RenderCoverage(levels, nullptr, plan);
  }
  const CoverageGrid& shown = plan ? plan->shown : grid;
  const survey::QuickLookLayout l = survey::QuickLookLayoutOf(shown);
  QImage image(l.width, l.height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
  const QRectF map(l.mapLeft, l.mapTop, l.mapWidth, l.mapHeight);
  survey::MapFrame frame;
  frame.area = map;
  frame.west = shown.west;
  frame.north = shown.north;
  frame.metresPerPixel =
      std::max(shown.width, shown.height) * shown.cell / survey::QuickLookLayout::kMapPixels;
  if (!(frame.metresPerPixel > 0)) frame.metresPerPixel = 1;
  constexpr double kPlanOpacity = 0.5, kStepsOverPlan = 0.65;
  if (plan && !plan->rgba.empty()) {
    const QImage picture(plan->rgba.data(), plan->width, plan->height, plan->width * 4,
                         QImage::Format_RGBA8888);
    p.setOpacity(kPlanOpacity);
    p.drawImage(QRectF(map.topLeft(), QSizeF(plan->width, plan->height)), picture);
    p.setOpacity(1.0);
  }
  QImage cells(std::max(grid.width, 1), std::max(grid.height, 1),
               plan ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  cells.fill(plan ? QColor(Qt::transparent) : survey::NoDataColour());
  std::set<int> present;
  for (int row = 0; row < grid.height; ++row) {
    auto* line = reinterpret_cast<QRgb*>(cells.scanLine(row));
    for (int column = 0; column < grid.width; ++column) {
      const float v = band.values[static_cast<size_t>(row) * static_cast<size_t>(grid.width) +
                                  static_cast<size_t>(column)];
      if (v == survey::kNoData || std::isnan(v)) continue;
      line[column] = StepColour(band, v).rgb();
      present.insert(std::min(static_cast<int>(std::lround(v)), kMostSteps));
    }
  }
  survey::DrawMap(p, grid, cells, frame, font, {}, plan ? kStepsOverPlan : 1.0);
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(map.adjusted(-0.5, -0.5, 0.5, 0.5));

  // The legend: the band's unit, then a swatch for each value the map holds, then no data.
  const int left = l.barLeft, swatch = survey::QuickLookLayout::kSwatchHeight;
  int y = l.mapTop;
  QFont title = font;
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(30, 30, 30));
  const bool verdicts = band.metric == survey::kPassMetric;
  p.drawText(QRect(left, y, l.width - left - 4, swatch + 4), Qt::AlignLeft | Qt::AlignVCenter,
             verdicts ? QString("requirements") : QString::fromStdString(band.metric));
  p.setFont(font);
  y += swatch + 4;
  if (!verdicts && !band.unit.empty()) {
    p.drawText(QRect(left, y, l.width - left - 4, swatch + 4), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(band.unit));
    y += swatch + 4;
  }
  y += 6;
  auto entry = [&](const QColor& colour, const QString& text) {
    p.fillRect(QRect(left, y, l.barWidth, swatch), colour);
    p.setPen(QColor(120, 120, 120));
    p.drawRect(QRect(left, y, l.barWidth, swatch));
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(left + l.barWidth + 6, y - 2, l.width - left - l.barWidth - 10, swatch + 4),
               Qt::AlignLeft | Qt::AlignVCenter, text);
    y += swatch + 6;
  };
  for (auto it = present.rbegin(); it != present.rend(); ++it)
    entry(StepColour(band, static_cast<float>(*it)), StepLabel(band, static_cast<float>(*it)));
  entry(plan ? QColor(Qt::white) : survey::NoDataColour(), "no data");
  p.end();
  return image;
}

}  // namespace orvane::report
