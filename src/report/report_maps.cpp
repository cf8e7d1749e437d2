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

// How a band's values are coloured.
enum class Scale { kLevels, kSteps, kChannels, kVerdicts, kRamp };

Scale ScaleOf(const GridBand& band) {
  if (band.metric == survey::kPassMetric) return Scale::kVerdicts;
  if (band.unit == "dBm") return Scale::kLevels;
  if (band.metric == "channel") return Scale::kChannels;
  return band.categorical ? Scale::kSteps : Scale::kRamp;
}

// A continuous band's range on its colour bar, and which end is good: a signal over
// interference of 30 dB or more is as good as it gets, an error rate the higher the worse.
struct Ramp {
  double low = 0, high = 1;
  bool lowIsGood = false;
};

Ramp RampOf(const GridBand& band) {
  Ramp r;
  double least = 0, most = 0;
  bool any = false;
  for (float v : band.values) {
    if (v == survey::kNoData || std::isnan(v)) continue;
    least = any ? std::min<double>(least, v) : v;
    most = any ? std::max<double>(most, v) : v;
    any = true;
  }
  if (band.metric == "sir") {
    r.low = 0;
    r.high = 30;
  } else if (band.metric == "per") {
    r.low = 0;
    r.high = std::max(10.0, most);
    r.lowIsGood = true;
  } else {
    r.low = any ? least : 0;
    r.high = any && most > least ? most : r.low + 1;
  }
  return r;
}

double RampGoodness(const Ramp& r, double v) {
  const double t = std::clamp((v - r.low) / (r.high - r.low), 0.0, 1.0);
  return r.lowIsGood ? 1 - t : t;
}

QColor GoodnessColour(double goodness) {
  const auto c =
      survey::LevelColour(survey::kWorstDbm + (survey::kBestDbm - survey::kWorstDbm) * goodness);
  return QColor(c[0], c[1], c[2]);
}

// Channels apart at a glance: hues spread round the wheel in the channels' order.
QColor ChannelColour(size_t index) {
  return QColor::fromHsv(static_cast<int>((index * 137) % 360), 150, 225);
}

}  // namespace

QImage RenderBand(const CoverageGrid& grid, const GridBand& band, const survey::PlanLayer* plan) {
  const Scale scale = ScaleOf(band);
  if (scale == Scale::kLevels) {
    // Levels: the quick-look of a grid whose levels are the band's.
    CoverageGrid levels = grid;
    levels.levels = band.values;
    // One band's map: the grid's other bands would make the quick-look a panel each.
    levels.bands.clear();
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
  const survey::MapFrame frame = survey::QuickLookFrame(shown, map);
  survey::DrawPlanUnder(p, map, plan);
  // The values the map holds, for the steps' and channels' legends.
  std::set<int> present;
  for (float v : band.values)
    if (v != survey::kNoData && !std::isnan(v))
      present.insert(scale == Scale::kChannels
                         ? static_cast<int>(std::lround(v))
                         : std::min(static_cast<int>(std::lround(v)), kMostSteps));
  const std::vector<int> channels(present.begin(), present.end());
  const Ramp ramp = RampOf(band);
  auto colour = [&](float v) {
    switch (scale) {
      case Scale::kChannels: {
        const auto at =
            std::lower_bound(channels.begin(), channels.end(), static_cast<int>(std::lround(v)));
        return ChannelColour(static_cast<size_t>(at - channels.begin()));
      }
      case Scale::kRamp:
        return GoodnessColour(RampGoodness(ramp, v));
      default:
        return StepColour(band, v);
    }
  };
  const QImage cells = survey::CellsOf(grid, band.values, plan != nullptr, colour);
  survey::DrawMap(p, grid, cells, frame, font, {}, plan ? survey::kCellsOverPlan : 1.0);
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(map.adjusted(-0.5, -0.5, 0.5, 0.5));

  // The legend: the band's name and unit, then its colours, then no data.
  const int left = l.barLeft, swatch = survey::QuickLookLayout::kSwatchHeight;
  const int textLeft = left + l.barWidth + 6, textWidth = l.width - textLeft - 4;
  int y = l.mapTop;
  QFont title = font;
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(30, 30, 30));
  const bool verdicts = scale == Scale::kVerdicts;
  p.drawText(QRect(left, y, l.width - left - 4, swatch + 4), Qt::AlignLeft | Qt::AlignVCenter,
             verdicts ? QString("requirements") : QString::fromStdString(band.metric));
  p.setFont(font);
  y += swatch + 4;
  if (!verdicts && !band.unit.empty() && band.unit != band.metric) {
    p.drawText(QRect(left, y, l.width - left - 4, swatch + 4), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(band.unit));
    y += swatch + 4;
  }
  y += 6;
  auto entry = [&](const QColor& c, const QString& text) {
    p.fillRect(QRect(left, y, l.barWidth, swatch), c);
    p.setPen(QColor(120, 120, 120));
    p.drawRect(QRect(left, y, l.barWidth, swatch));
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(textLeft, y - 2, textWidth, swatch + 4), Qt::AlignLeft | Qt::AlignVCenter,
               text);
    y += swatch + 6;
  };
  if (scale == Scale::kRamp) {
    // A bar from the good end (top) to the bad, labelled at its ends and between.
    constexpr int kBar = 200, kLabels = 5;
    for (int k = 0; k < kBar; ++k) {
      const double goodness = 1.0 - k / static_cast<double>(kBar - 1);
      p.fillRect(QRect(left, y + k, l.barWidth, 1), GoodnessColour(goodness));
    }
    p.setPen(QColor(120, 120, 120));
    p.drawRect(QRect(left, y, l.barWidth, kBar));
    p.setPen(QColor(30, 30, 30));
    for (int k = 0; k < kLabels; ++k) {
      const double t = k / static_cast<double>(kLabels - 1);
      const double value = ramp.lowIsGood ? ramp.low + (ramp.high - ramp.low) * t
                                          : ramp.high - (ramp.high - ramp.low) * t;
      const int at = y + static_cast<int>(std::lround(t * (kBar - 1)));
      const QString text = (k == 0 && !ramp.lowIsGood && band.metric == "sir" ? "\u2265 " : "") +
                           QString::number(value, 'g', 3);
      p.drawText(QRect(textLeft, at - 8, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    y += kBar + 12;
  } else if (scale == Scale::kChannels) {
    constexpr size_t kMostListed = 16;
    for (size_t k = 0; k < channels.size() && k < kMostListed; ++k)
      entry(ChannelColour(k), QString("channel %1").arg(channels[k]));
    if (channels.size() > kMostListed)
      entry(QColor(Qt::white), QString("and %1 more").arg(channels.size() - kMostListed));
  } else {
    for (auto it = present.rbegin(); it != present.rend(); ++it)
      entry(StepColour(band, static_cast<float>(*it)), StepLabel(band, static_cast<float>(*it)));
  }
  entry(plan ? QColor(Qt::white) : survey::NoDataColour(), "no data");
  p.end();
  return image;
}

}  // namespace orvane::report
