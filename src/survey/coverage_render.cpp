/*
 * Turns a coverage grid into a picture with Qt and writes the result to disk. A MapFrame ties
 * ground metres to pixels, and the track, the marks and the cells are all placed through it.
 * RenderCoverage makes one panel a band through RenderOne, which picks a BandStyle, colours the
 * cells, lets DrawMap draw the ground and then adds the legend that suits the style. Layout is
 * worked out apart from drawing, so that labels can avoid the furniture and callers learn where
 * things went. Text is measured and drawn throughout, so a QGuiApplication must exist first;
 * FontsApplication supplies one where the program has none.
 */
#include "survey/coverage_render.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPen>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "core/target.h"
#include "survey/requirements.h"

namespace orvane::survey {

namespace {

const QColor kTrackColour(25, 25, 25, 200);
const QColor kInk(20, 20, 20);
const QColor kBacking(255, 255, 255, 210);

QColor Colour(double dbm) {
  const std::array<uint8_t, 3> rgb = LevelColour(dbm);
  return QColor(rgb[0], rgb[1], rgb[2]);
}

// The labels' line height the marks and gaps were drawn for at first (a 12 px font); they grow
// with a larger font.
constexpr double kBaseLine = 14.0;

// Pixels, not points: every size that must grow with the labels is derived from this height.
double LineHeight(const QFont& font) {
  return QFontMetricsF(font).height();
}

// A round length for the scale bar: about a fifth of the map's width, 1, 2 or 5 times a power
// of ten metres.
double ScaleLength(double mapMetres) {
  // A map 130 m wide wants 26 m: the power is 10, the steps offer 10, 20 and 50, and 20 is the
  // longest that is not over. The floor of 1e-3 keeps the logarithm finite for a map of no width.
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

// The whole box must lie within the bounds, and boxes that only share an edge do not count as
// overlapping.
bool Free(const QRectF& place, const std::vector<QRectF>& taken, const QRectF& bounds) {
  if (!bounds.contains(place)) return false;
  return std::none_of(taken.begin(), taken.end(),
                      [&](const QRectF& t) { return t.intersects(place); });
}

// The track's steps in pixels: those that cross the area, each once per pair of half pixels it
// joins. A long walk has tens of thousands of steps, most shorter than a pixel at the whole
// map's scale; drawn as one path they would cost Qt's stroker minutes.
std::vector<QLineF> TrackLines(const CoverageGrid& grid, const MapFrame& frame) {
  struct Key {
    // Both ends in half pixels: x and y of the first, then x and y of the second.
    std::array<int32_t, 4> v;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      // Mixes the four numbers in order. Two different steps that land on one hash are still told
      // apart by the key's equality, so the hash affects speed and not what is drawn.
      uint64_t h = 1469598103934665603ull;
      for (int32_t x : k.v) h = (h ^ static_cast<uint32_t>(x)) * 1099511628211ull;
      return static_cast<size_t>(h);
    }
  };
  auto half = [](double v) {
    // The clamp comes before the rounding so that an end far outside the view, when zoomed well
    // in, still fits 32 bits.
    return static_cast<int32_t>(std::lround(std::clamp(v * 2, -2e9, 2e9)));
  };
  // A few pixels of slack, since the pen has width and a step just outside the area can still
  // colour its edge.
  const QRectF near = frame.area.adjusted(-4, -4, 4, 4);
  std::unordered_set<Key, KeyHash> drawn;
  std::vector<QLineF> lines;
  for (const auto& [from, to] : grid.track) {
    QPointF a = frame.Pixel(from), b = frame.Pixel(to);
    // Compares the step's bounding box with the area: both ends on the same far side means it
    // cannot cross. A diagonal that only passes a corner is kept, and the clip in DrawMap deals
    // with it.
    if (std::max(a.x(), b.x()) < near.left() || std::min(a.x(), b.x()) > near.right() ||
        std::max(a.y(), b.y()) < near.top() || std::min(a.y(), b.y()) > near.bottom())
      continue;
    Key key{{half(a.x()), half(a.y()), half(b.x()), half(b.y())}};
    // Puts the smaller end first, so that a stretch walked there and back gives one key. The
    // points are swapped along with the key to keep the line and its key in the same direction.
    if (std::tie(key.v[0], key.v[1]) > std::tie(key.v[2], key.v[3])) {
      std::swap(a, b);
      key = Key{{key.v[2], key.v[3], key.v[0], key.v[1]}};
    }
    // The first step to claim a key is the one drawn. Ends at x 10.1 and 10.9 round to 20 and 22
    // half pixels, so a later step from 10.2 to 11.0 on the same row is dropped.
    if (drawn.insert(key).second) lines.emplace_back(a, b);
  }
  return lines;
}

// Room for one line of text and an arrow of about a line and a half under it: 22 by 44.4 pixels at
// a line height of 14.
QRectF NorthBox(const QRectF& area, const QFont& font) {
  const double lh = LineHeight(font);
  return QRectF(area.left() + 8, area.top() + 8, std::max(lh, 14.0) + 8, lh * 2.6 + 8);
}

// Leaves the painter with no pen and an ink brush, so whatever is drawn next has to set its own;
// only the plain font is put back.
void DrawNorth(QPainter& p, const QRectF& box, const QFont& font) {
  const double lh = LineHeight(font);
  p.fillRect(box, kBacking);
  QFont bold = font;
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(kInk);
  p.drawText(QRectF(box.left(), box.top() + 3, box.width(), lh), Qt::AlignCenter, "N");
  const double cx = box.center().x(), top = box.top() + lh + 5, bottom = box.bottom() - 4;
  const double w = (box.width() - 8) * 0.4;
  QPolygonF arrow;
  // Tip, right foot, a notch raised between the feet, left foot: the notch gives the arrow its
  // swallow tail.
  arrow << QPointF(cx, top) << QPointF(cx + w, bottom) << QPointF(cx, bottom - w * 0.8)
        << QPointF(cx - w, bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPolygon(arrow);
  p.setFont(font);
}

struct ScaleBar {
  QRectF backing, text;
  QPointF start;
  double pixels = 0;
  QString label;
};

// Only measures, so that DrawMap can keep labels off the bar before anything is drawn. For 600
// pixels at 0.1 m each the map is 60 m wide, the length comes out as 10 m and the bar as 100
// pixels.
ScaleBar LayOutScaleBar(const MapFrame& frame, const QFont& font) {
  ScaleBar s;
  const double length = ScaleLength(frame.area.width() * frame.metresPerPixel);
  s.pixels = length / frame.metresPerPixel;
  s.label = MetresText(length);
  const double lh = LineHeight(font);
  // The backing must hold the label too, which can be wider than a short bar.
  const double wide = std::max({s.pixels, QFontMetricsF(font).horizontalAdvance(s.label), 40.0});
  s.start = QPointF(frame.area.left() + 12, frame.area.bottom() - 14);
  s.text = QRectF(s.start.x(), s.start.y() - 6 - lh, wide, lh);
  s.backing =
      QRectF(s.start.x() - 6, s.text.top() - 2, wide + 12, s.start.y() + 8 - s.text.top() + 2);
  return s;
}

void DrawScaleBar(QPainter& p, const ScaleBar& s) {
  p.fillRect(s.backing, QColor(255, 255, 255, 200));
  p.setPen(QPen(kInk, 2));
  p.drawLine(s.start, s.start + QPointF(s.pixels, 0));
  p.drawLine(s.start + QPointF(0, -4), s.start + QPointF(0, 4));
  p.drawLine(s.start + QPointF(s.pixels, -4), s.start + QPointF(s.pixels, 4));
  p.drawText(s.text, Qt::AlignLeft | Qt::AlignVCenter, s.label);
}

// The ends of the scale are written as open ranges, the values between them bare.
QString BarLabel(int dbm) {
  QString text = QString::number(dbm);
  if (dbm == kBestDbm) text = "\u2265 " + text;
  if (dbm == kWorstDbm) text = "\u2264 " + text;
  return text;
}

}  // namespace

MapFrame FitFrame(const CoverageGrid& grid, const QRectF& area) {
  MapFrame f;
  f.area = area;
  // The small floors keep an empty grid or a collapsed window from giving a scale of zero or a
  // division by zero.
  const double across = std::max(grid.width * grid.cell, 1e-6);
  const double down = std::max(grid.height * grid.cell, 1e-6);
  // The tighter direction sets the scale. A grid of 100 by 50 m in 400 by 400 pixels gives the
  // larger of 0.25 and 0.125, so 0.25 m a pixel: the width is filled and 100 pixels stay free
  // above and below.
  f.metresPerPixel =
      std::max(across / std::max(area.width(), 1.0), down / std::max(area.height(), 1.0));
  // Starts from the grid's centre and goes back half the area, which is what centres the map.
  // North falls as pixels go down, hence the opposite signs.
  f.west = grid.west + across / 2 - area.width() / 2 * f.metresPerPixel;
  f.north = grid.north - down / 2 + area.height() / 2 * f.metresPerPixel;
  return f;
}

MapFrame QuickLookFrame(const CoverageGrid& shown, const QRectF& map) {
  MapFrame frame;
  frame.area = map;
  frame.west = shown.west;
  frame.north = shown.north;
  // Unlike FitFrame this does not centre: the ground's top left corner sits on the map's.
  frame.metresPerPixel =
      std::max(shown.width, shown.height) * shown.cell / QuickLookLayout::kMapPixels;
  // Written as a negation so that a NaN is caught along with zero; Pixel divides by this value.
  if (!(frame.metresPerPixel > 0)) frame.metresPerPixel = 1;
  return frame;
}

void DrawPlanUnder(QPainter& p, const QRectF& map, const PlanLayer* plan) {
  if (!plan || plan->rgba.empty()) return;
  // The plan lightened to half its ink: its walls read under the levels, which stay the
  // stronger colours, and where nothing was heard the plan shows as it is drawn.
  constexpr double kPlanOpacity = 0.5;
  // The image borrows the plan's bytes without copying them, so the plan must stay alive and
  // unchanged until the drawing is done.
  const QImage picture(plan->rgba.data(), plan->width, plan->height, plan->width * 4,
                       QImage::Format_RGBA8888);
  p.setOpacity(kPlanOpacity);
  // One plan pixel goes to one picture pixel, with no fitting to `map`: the plan has to be
  // rasterised at the quick-look's scale already for its walls to lie under the right cells.
  p.drawImage(QRectF(map.topLeft(), QSizeF(plan->width, plan->height)), picture);
  p.setOpacity(1.0);
}

QColor NoDataColour() {
  return QColor(232, 232, 232);
}

QImage CellsOf(const CoverageGrid& grid, const std::vector<float>& values, bool overPlan,
               const std::function<QColor(float)>& colour) {
  // At least one pixel a side, because an image of zero size would be null. Only a map over a plan
  // needs the alpha channel.
  QImage cells(std::max(grid.width, 1), std::max(grid.height, 1),
               overPlan ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  cells.fill(overPlan ? QColor(Qt::transparent) : NoDataColour());
  // A band without values, or one of another grid's size, gives a picture of no data and no read
  // past the end.
  if (values.size() != static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height))
    return cells;
  for (int row = 0; row < grid.height; ++row) {
    auto* line = reinterpret_cast<QRgb*>(cells.scanLine(row));
    for (int column = 0; column < grid.width; ++column) {
      const float v = values[static_cast<size_t>(row) * static_cast<size_t>(grid.width) +
                             static_cast<size_t>(column)];
      // rgb() is fully opaque, so a coloured cell hides what is under it; letting a plan show
      // through is left to the opacity DrawMap applies to the whole image.
      if (v != kNoData && !std::isnan(v)) line[column] = colour(v).rgb();
    }
  }
  return cells;
}

QImage CellsImage(const CoverageGrid& grid, bool overPlan) {
  return CellsOf(grid, grid.levels, overPlan, [](float level) { return Colour(level); });
}

QImage CellsImage(const CoverageGrid& grid, const GridBand& band, bool overPlan) {
  const BandStyle style = StyleOf(band);
  return CellsOf(grid, band.values, overPlan, [&](float v) { return style.ColourOf(v); });
}

QColor BandStyle::ColourOf(float value) const {
  switch (kind) {
    case Kind::kLevels:
      return Colour(value);
    case Kind::kScale:
    case Kind::kSteps: {
      // Works in either direction, since `best` may be the smaller number: a `per` of 10 between
      // worst 50 and best 0 gives -40 / -50 = 0.8, four fifths of the way to the good end. An
      // empty range counts as best rather than dividing by zero.
      const double t = best == worst ? 1.0 : (value - worst) / (best - worst);
      // Borrows the level scale by turning the fraction into a dBm value; anything beyond the ends
      // takes the end's colour.
      return Colour(kWorstDbm + std::clamp(t, 0.0, 1.0) * (kBestDbm - kWorstDbm));
    }
    case Kind::kCategories:
      // Exact comparison of floats holds here because the channel entries were copied from the
      // band's own values. A value with no entry comes out grey.
      for (const Entry& e : entries)
        if (e.value == value) return e.colour;
      return QColor(120, 120, 120);
  }
  return QColor();
}

BandStyle StyleOf(const GridBand& band) {
  BandStyle style;
  const std::string_view metric = band.metric;
  const QString name = QString::fromStdString(band.metric);
  style.title = band.unit.empty() ? name : name + " (" + QString::fromStdString(band.unit) + ")";
  // Bands in dBm keep the default kind, kLevels, and leave before their values are gathered and
  // sorted.
  if (band.unit == "dBm") return style;
  std::vector<float> present;
  for (float v : band.values)
    if (v != kNoData && !std::isnan(v)) present.push_back(v);
  // Sorted and without repeats: the channels appear in the legend in rising order, and the last
  // element is the largest value.
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  if (metric == kPassMetric) {
    // A requirement's verdict in the colours of good and bad on the levels' scale.
    style.kind = BandStyle::Kind::kCategories;
    style.title = name;
    style.entries = {{.value = 1, .colour = Colour(kBestDbm), .text = "pass"},
                     {.value = 0, .colour = Colour(kWorstDbm), .text = "fail"}};
    return style;
  }
  if (metric == "channel") {
    style.kind = BandStyle::Kind::kCategories;
    style.title = name;
    // Colours told apart at a glance, one a channel in order; a site of more channels than
    // these repeats them.
    static const QColor kPalette[] = {
        {31, 119, 180}, {255, 127, 14},  {44, 160, 44},  {214, 39, 40},  {148, 103, 189},
        {140, 86, 75},  {227, 119, 194}, {188, 189, 34}, {23, 190, 207}, {127, 127, 127}};
    // The index wraps around the ten colours, so the eleventh channel looks like the first.
    for (size_t i = 0; i < present.size(); ++i)
      style.entries.push_back({.value = present[i],
                               .colour = kPalette[i % std::size(kPalette)],
                               .text = "channel " + QString::number(present[i])});
    return style;
  }
  if (band.categorical) {
    // Counts in whole steps: more access points is better for `count`, worse for `overlap`.
    style.kind = BandStyle::Kind::kSteps;
    style.title = name + " (APs)";
    const bool more = metric != "overlap";
    // For `overlap` the range runs from 4 down to 1, so 0 and 1 both get the best colour; for the
    // other counts 0 is worst and 4 or more is best.
    style.worst = more ? 0 : 4;
    style.best = more ? 4 : 1;
    // The legend shows at least 0 to 4 and stops at 8 however high the counts go. Cells above 8
    // still get a colour, that of the nearer end. Kind, worst and best must be set by now, as
    // ColourOf reads them.
    const float top = std::max(4.0f, present.empty() ? 0.0f : present.back());
    for (float v = 0; v <= top && v <= 8; ++v)
      style.entries.push_back(
          {.value = v, .colour = style.ColourOf(v), .text = QString::number(v)});
    return style;
  }
  style.kind = BandStyle::Kind::kScale;
  if (metric == "sir") {
    style.worst = 0;
    style.best = 30;
    style.note = QString::number(static_cast<int>(kNoCoChannelSir)) + ": no co-channel AP";
  } else if (metric == "per") {
    // A lower value is better here, so the range is given upside down and ColourOf needs no
    // special case.
    style.worst = 50;
    style.best = 0;
  } else {
    style.worst = 0;
    // The scale reaches the highest value found, and at least 1 so that a band of zeros still has
    // a range. With no values at all it ends at 54.
    style.best = present.empty() ? 54 : std::max(1.0f, present.back());
  }
  return style;
}

QPolygonF MarkShape(const QPointF& at, const QFont& font) {
  // Scales the whole shape with the font. At a line height of 14 the triangle is 14 pixels wide
  // and reaches 8 above the place and 5 below it.
  const double s = LineHeight(font) / kBaseLine;
  QPolygonF triangle;
  triangle << at + QPointF(0, -8 * s) << at + QPointF(7 * s, 5 * s) << at + QPointF(-7 * s, 5 * s);
  return triangle;
}

std::vector<PlacedLabel> PlaceLabels(const std::vector<LabelWish>& wishes, const QFont& font,
                                     std::vector<QRectF> taken, const QRectF& bounds) {
  const QFontMetricsF metrics(font);
  const double s = metrics.height() / kBaseLine;
  // Every mark is claimed before the first label is placed; otherwise an early label could cover a
  // mark that comes later in the list. `taken` is this function's own copy, so the caller's list
  // stays as it was.
  for (const LabelWish& w : wishes)
    taken.push_back(MarkShape(w.mark, font).boundingRect().adjusted(-1, -1, 1, 1));
  std::vector<PlacedLabel> placed;
  for (size_t i = 0; i < wishes.size(); ++i) {
    const LabelWish& w = wishes[i];
    // An unnamed mark gets no label, but its triangle is still kept clear. The index `i` goes on
    // counting, so `wish` stays right.
    if (w.text.isEmpty()) continue;
    QStringList tries{w.text};
    // A long name shortened still tells most access points apart.
    const QString shorter =
        metrics.elidedText(w.text, Qt::ElideRight, metrics.averageCharWidth() * 10);
    // Skipped when nothing was cut, or when so little room is left that the ellipsis would stand
    // alone.
    if (shorter != w.text && shorter.size() > 1) tries << shorter;
    bool done = false;
    // All eight places are tried with the full text before any is tried with the short one: a
    // whole name in a corner wins over a cut one at the right.
    for (const QString& text : tries) {
      const QSizeF size(metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
      const QPointF c = w.mark;
      const double gap = 10 * s, h = size.height(), wd = size.width();
      const QRectF places[] = {
          QRectF(c + QPointF(gap, -h / 2), size),
          QRectF(c + QPointF(-gap - wd, -h / 2), size),
          QRectF(c + QPointF(-wd / 2, -gap - h), size),
          QRectF(c + QPointF(-wd / 2, 8 * s), size),
          QRectF(c + QPointF(8 * s, -9 * s - h), size),
          QRectF(c + QPointF(8 * s, 6 * s), size),
          QRectF(c + QPointF(-8 * s - wd, -9 * s - h), size),
          QRectF(c + QPointF(-8 * s - wd, 6 * s), size),
      };
      for (const QRectF& place : places) {
        if (!Free(place, taken, bounds)) continue;
        // Each placed label blocks those after it and none is moved again, so the order of the
        // wishes is their priority.
        taken.push_back(place);
        placed.push_back({.wish = i, .box = place, .text = text});
        done = true;
        break;
      }
      if (done) break;
    }
  }
  return placed;
}

// Works outward from the bar, whose place is fixed, and grows the box around each part as it is
// added. Parts with an empty text keep a null rectangle, which LegendAt relies on.
LegendLayout LegendAround(const QRectF& bar, const QFont& font, const QString& swatch,
                          const QString& note) {
  LegendLayout l;
  l.font = font;
  l.titleFont = font;
  l.titleFont.setBold(true);
  const QFontMetricsF metrics(font), titleMetrics(l.titleFont);
  const double lh = metrics.height();
  l.bar = bar;
  const QStringList texts = LegendTexts();
  l.title = QRectF(bar.left() - 4, bar.top() - lh - titleMetrics.height() * 1.5,
                   titleMetrics.horizontalAdvance(texts.front()) + 4, titleMetrics.height() * 1.5);
  double labelsWide = 0;
  for (qsizetype i = 1; i < texts.size(); ++i)
    labelsWide = std::max(labelsWide, metrics.horizontalAdvance(texts[i]));
  // Half a line more above and below the bar, because the end labels are centred on its ends. The
  // 9 pixels are the gap DrawLegend leaves before a label, and the two must agree.
  QRectF all = l.title.united(
      QRectF(bar.left(), bar.top() - lh / 2, bar.width() + 9 + labelsWide + 4, bar.height() + lh));
  double below = bar.bottom();
  if (!swatch.isEmpty()) {
    l.swatch = QRectF(bar.left(), below + 2 * lh, bar.width(), std::max(16.0, lh + 2));
    all = all.united(
        QRectF(l.swatch.topLeft(),
               QSizeF(bar.width() + 9 + metrics.horizontalAdvance(swatch) + 4, l.swatch.height())));
    below = l.swatch.bottom();
  }
  if (!note.isEmpty()) {
    const QStringList lines = note.split('\n');
    double wide = 0;
    for (const QString& line : lines) wide = std::max(wide, metrics.horizontalAdvance(line));
    // Hangs under the swatch if there is one and under the bar if not, as `below` has followed the
    // lowest part so far.
    l.note = QRectF(bar.left() - 4, below + lh * 0.8, wide + 4, lh * lines.size());
    all = all.united(l.note);
  }
  l.box = all.adjusted(-6, -4, 6, 6);
  return l;
}

LegendLayout LegendAt(const QPointF& topLeft, const QFont& font, const QString& swatch,
                      const QString& note) {
  const double lh = LineHeight(font);
  // The size of the box is known only once the texts are measured, so the legend is laid out at
  // the origin first and then moved. At a line height of 14 the bar is 17 by 112 pixels.
  LegendLayout l =
      LegendAround(QRectF(0, 0, std::round(lh * 1.2), std::round(lh * 8)), font, swatch, note);
  const QPointF by = topLeft - l.box.topLeft();
  // Null rectangles mark parts that are absent and are left alone.
  for (QRectF* r : {&l.box, &l.title, &l.bar, &l.swatch, &l.note})
    if (!r->isNull()) r->translate(by);
  return l;
}

QStringList LegendTexts() {
  QStringList texts{QStringLiteral("RSSI (dBm)")};
  // Same steps as the loop in DrawLegend, so that the widths measured for the layout are those of
  // the labels drawn.
  for (int dbm = kBestDbm; dbm >= kWorstDbm; dbm -= 10) texts << BarLabel(dbm);
  return texts;
}

// The texts must be the ones the layout was made with: a swatch or note the layout did not know of
// has no rectangle to go into.
void DrawLegend(QPainter& p, const LegendLayout& l, const QColor& swatchColour,
                const QString& swatch, const QString& note) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(l.titleFont);
  p.setPen(kInk);
  p.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter, LegendTexts().front());
  const QRect bar = l.bar.toRect();
  // One line of pixels at a time, from the best level in the first row to the worst in the last.
  // Dividing by the height less one makes the last row reach the end exactly.
  for (int y = 0; y < bar.height(); ++y) {
    const double dbm =
        kBestDbm - (kBestDbm - kWorstDbm) * y / static_cast<double>(std::max(bar.height() - 1, 1));
    p.fillRect(QRect(bar.left(), bar.top() + y, bar.width(), 1), Colour(dbm));
  }
  p.setPen(QPen(kInk, 1));
  p.setBrush(Qt::NoBrush);
  // Moving only the top left corner out by one puts the outline just around the fill and not over
  // its edge rows.
  p.drawRect(bar.adjusted(-1, -1, 0, 0));
  p.setFont(l.font);
  const double lh = LineHeight(l.font);
  for (int dbm = kBestDbm; dbm >= kWorstDbm; dbm -= 10) {
    const double t = (kBestDbm - dbm) / static_cast<double>(kBestDbm - kWorstDbm);
    // Uses the same height less one as the rows above, so each tick meets the row painted in its
    // own colour.
    const int y = bar.top() + static_cast<int>(std::lround(t * (bar.height() - 1)));
    const int right = bar.left() + bar.width();
    p.drawLine(right, y, right + 5, y);
    p.drawText(QRectF(right + 9, y - lh / 2, 200, lh), Qt::AlignLeft | Qt::AlignVCenter,
               BarLabel(dbm));
  }
  if (!swatch.isEmpty()) {
    const QRect box = l.swatch.toRect();
    p.fillRect(box, swatchColour);
    p.drawRect(box.adjusted(-1, -1, 0, 0));
    p.drawText(QRectF(box.left() + box.width() + 9, box.top(), 300, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, swatch);
  }
  if (!note.isEmpty()) p.drawText(l.note, Qt::AlignLeft | Qt::AlignTop, note);
  p.restore();
}

MapDrawn DrawMap(QPainter& p, const CoverageGrid& grid, const QImage& cells, const MapFrame& frame,
                 const QFont& font, const std::vector<QRectF>& reserved, double cellsOpacity) {
  MapDrawn drawn;
  p.save();
  p.setClipRect(frame.area);
  p.setFont(font);

  // Only the cells in view are stretched: zoomed far in, the whole grid would be an image of
  // millions of pixels a side.
  if (!cells.isNull() && grid.width > 0 && grid.height > 0) {
    // The grid is placed by its own corner and not the frame's, so it lands rightly inside a
    // larger view such as a whole plan.
    const QPointF corner = frame.Pixel({.east = grid.west, .north = grid.north});
    const double cellPixels = grid.cell / frame.metresPerPixel;
    // First and last cells are rounded outward, so that those cut by the edge are drawn too. With
    // cells of 10 pixels and the grid's corner 95 pixels left of the area, the first column is 9,
    // which starts 5 pixels outside; the clip trims it.
    const int c0 = std::clamp(
        static_cast<int>(std::floor((frame.area.left() - corner.x()) / cellPixels)), 0, grid.width);
    const int c1 = std::clamp(
        static_cast<int>(std::ceil((frame.area.right() - corner.x()) / cellPixels)), 0, grid.width);
    const int r0 = std::clamp(
        static_cast<int>(std::floor((frame.area.top() - corner.y()) / cellPixels)), 0, grid.height);
    const int r1 =
        std::clamp(static_cast<int>(std::ceil((frame.area.bottom() - corner.y()) / cellPixels)), 0,
                   grid.height);
    p.setOpacity(cellsOpacity);
    if (c1 > c0 && r1 > r0)
      p.drawImage(QRectF(corner.x() + c0 * cellPixels, corner.y() + r0 * cellPixels,
                         (c1 - c0) * cellPixels, (r1 - r0) * cellPixels),
                  cells, QRectF(c0, r0, c1 - c0, r1 - r0));
    // Only the cells are translucent; the track, marks and texts that follow must be at full
    // strength.
    p.setOpacity(1.0);
  }

  p.setRenderHint(QPainter::Antialiasing);
  const std::vector<QLineF> lines = TrackLines(grid, frame);
  p.setPen(QPen(kTrackColour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLines(lines.data(), static_cast<int>(lines.size()));

  // Furniture first: the labels go where it leaves room.
  drawn.north = NorthBox(frame.area, font);
  const ScaleBar bar = LayOutScaleBar(frame, font);
  drawn.scaleBar = bar.backing;
  // The caller's reserved places count as furniture, though they are drawn only after this
  // returns.
  std::vector<QRectF> taken = reserved;
  taken.push_back(drawn.north);
  taken.push_back(drawn.scaleBar);
  // Under the marks: a mark in a corner stays in sight.
  DrawNorth(p, drawn.north, font);
  DrawScaleBar(p, bar);

  // Holds only the marks in view, so the `wish` of a returned label is an index into this list and
  // not into the grid's marks.
  std::vector<LabelWish> wishes;
  // Wider than the area, so that a mark centred just outside still shows the part of its triangle
  // that reaches in.
  const QRectF seen = frame.area.adjusted(-12, -12, 12, 12);
  for (const CoverageGrid::Mark& m : grid.marks) {
    const QPointF at = frame.Pixel(m.at);
    if (!seen.contains(at)) continue;
    wishes.push_back({.mark = at, .text = QString::fromStdString(m.label)});
  }
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(Qt::white);
  // All marks come before all labels; PlaceLabels has already been told to keep the backings off
  // them.
  for (const LabelWish& w : wishes) p.drawPolygon(MarkShape(w.mark, font));
  drawn.labels = PlaceLabels(wishes, font, taken, frame.area);
  for (const PlacedLabel& l : drawn.labels) {
    p.fillRect(l.box, kBacking);
    p.drawText(l.box, Qt::AlignCenter, l.text);
  }

  // Undoes the clip, font, pen and antialiasing together, so the caller can draw over the map as
  // if nothing had changed.
  p.restore();
  return drawn;
}

namespace {

// The legend of a band not in dBm, in the legend's column: its title, then the colour bar of a
// scale or one swatch a step or category, the no-data swatch, and the notes.
void DrawBandLegend(QPainter& p, const QuickLookLayout& l, const BandStyle& style,
                    const QColor& noData, const QString& note) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // The legend is written in whatever font the painter holds, so the caller has to put the plain
  // one back before calling.
  QFont font = p.font(), bold = font;
  bold.setBold(true);
  const double lh = LineHeight(font);
  p.setPen(kInk);
  p.setFont(bold);
  p.drawText(QRectF(l.barLeft - 4, l.barTop - lh * 2.5, QuickLookLayout::kLegendWidth, lh * 1.5),
             Qt::AlignLeft | Qt::AlignVCenter, style.title);
  p.setFont(font);
  // `y` is where the next part goes: each swatch moves it down 22 pixels, 16 for the box and 6
  // between.
  double y = l.barTop;
  auto swatch = [&](const QColor& colour, const QString& text) {
    const QRect box(l.barLeft, static_cast<int>(y), l.barWidth, 16);
    p.fillRect(box, colour);
    p.setPen(QPen(kInk, 1));
    p.drawRect(box.adjusted(-1, -1, 0, 0));
    p.drawText(QRectF(box.right() + 9, box.top(), 200, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
    y += 22;
  };
  if (style.kind == BandStyle::Kind::kScale) {
    const QRect bar(l.barLeft, l.barTop, l.barWidth, l.barHeight);
    for (int row = 0; row < bar.height(); ++row) {
      // The best value is on top even where it is the smaller number, as the step is signed.
      const double v =
          style.best - (style.best - style.worst) * row / std::max(bar.height() - 1, 1);
      p.fillRect(QRect(bar.left(), bar.top() + row, bar.width(), 1),
                 style.ColourOf(static_cast<float>(v)));
    }
    p.setPen(QPen(kInk, 1));
    p.drawRect(bar.adjusted(-1, -1, 0, 0));
    // Five ticks at the quarters of the range: for `sir` they stand at 30, 22.5, 15, 7.5 and 0.
    for (int k = 0; k <= 4; ++k) {
      const double v = style.best - (style.best - style.worst) * k / 4.0;
      const int at = bar.top() + static_cast<int>(std::lround(k / 4.0 * (bar.height() - 1)));
      p.drawLine(bar.right() + 1, at, bar.right() + 6, at);
      QString text = QString::number(v, 'g', 3);
      if (k == 0) text = "\u2265 " + text;
      if (k == 4) text = "\u2264 " + text;
      p.drawText(QRectF(bar.right() + 9, at - lh / 2, 200, lh), Qt::AlignLeft | Qt::AlignVCenter,
                 text);
    }
    y = bar.bottom() + 2 * lh;
  } else {
    for (const BandStyle::Entry& e : style.entries) swatch(e.colour, e.text);
    y += lh;
  }
  swatch(noData, "no data");
  QString notes = note;
  // The style's explanation of a special value goes before the cell and radius lines.
  if (!style.note.isEmpty()) notes = style.note + "\n" + notes;
  p.drawText(QRectF(l.barLeft - 4, y + lh * 0.5, QuickLookLayout::kLegendWidth, lh * 4),
             Qt::AlignLeft | Qt::AlignTop, notes);
  p.restore();
}

// One metric's picture: today's quick-look with the band's cells, and its legend.
QImage RenderOne(const CoverageGrid& grid, const GridBand* band, MapDrawn* drawn,
                 const PlanLayer* plan);

}  // namespace

QImage RenderCoverage(const CoverageGrid& grid, MapDrawn* drawn, const PlanLayer* plan) {
  if (grid.bands.empty()) return RenderOne(grid, nullptr, drawn, plan);
  if (grid.bands.size() == 1) return RenderOne(grid, &grid.bands.front(), drawn, plan);
  std::vector<QImage> panels;
  // With several panels `drawn` is left untouched, since no single set of places would describe
  // them.
  for (const GridBand& band : grid.bands) panels.push_back(RenderOne(grid, &band, nullptr, plan));
  const int across = 2;
  // Rounds up: three bands take two rows, and the fourth place stays white.
  const int rows = static_cast<int>((panels.size() + across - 1) / across);
  // The first panel's size serves for all, because each is laid out from the same grid or plan
  // extent.
  const int w = panels.front().width(), h = panels.front().height();
  QImage image(w * across, h * rows, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  for (size_t i = 0; i < panels.size(); ++i)
    p.drawImage(static_cast<int>(i % across) * w, static_cast<int>(i / across) * h, panels[i]);
  p.end();
  return image;
}

namespace {

QImage RenderOne(const CoverageGrid& grid, const GridBand* band, MapDrawn* drawn,
                 const PlanLayer* plan) {
  // Without a band the default style applies, which means the grid's own levels on the dBm scale.
  const BandStyle style = band ? StyleOf(*band) : BandStyle{};
  // Over a plan the picture is of the whole floor, the walked part of it mapped.
  const CoverageGrid& shown = plan ? plan->shown : grid;
  const QuickLookLayout l = QuickLookLayoutOf(shown);
  QImage image(l.width, l.height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font = p.font();
  // Set in pixels and not points, so the layout does not shift with the screen's resolution.
  font.setPixelSize(12);
  p.setFont(font);

  const QRectF map(l.mapLeft, l.mapTop, l.mapWidth, l.mapHeight);
  const MapFrame frame = QuickLookFrame(shown, map);
  DrawPlanUnder(p, map, plan);
  // A panel of several says which metric it is in the map's top right corner.
  std::vector<QRectF> reserved;
  QRectF heading;
  // Empty for a single picture, and an empty name switches off both the reserving here and the
  // drawing further down.
  const QString name = band && grid.bands.size() > 1 ? QString::fromStdString(band->metric) : "";
  if (!name.isEmpty()) {
    QFont bold = font;
    bold.setBold(true);
    const double wide = QFontMetricsF(bold).horizontalAdvance(name) + 12;
    heading = QRectF(map.right() - wide - 8, map.top() + 8, wide, LineHeight(bold) + 6);
    // Reserved before the map is drawn so that labels avoid it, and painted afterwards so that
    // cells and track do not cover it.
    reserved.push_back(heading);
  }
  // Uses the style already worked out; going through CellsImage would sort the band's values a
  // second time.
  const QImage cells = band ? CellsOf(grid, band->values, plan != nullptr,
                                      [&](float v) { return style.ColourOf(v); })
                            : CellsImage(grid, plan != nullptr);
  const MapDrawn made = DrawMap(p, grid, cells, frame, font, reserved, plan ? kCellsOverPlan : 1.0);
  if (!name.isEmpty()) {
    QFont bold = font;
    bold.setBold(true);
    p.fillRect(heading, kBacking);
    p.setFont(bold);
    p.setPen(kInk);
    p.drawText(heading, Qt::AlignCenter, name);
    // DrawBandLegend takes its font from the painter and would otherwise write everything in bold.
    p.setFont(font);
  }
  if (drawn) *drawn = made;
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(map.adjusted(-0.5, -0.5, 0.5, 0.5));

  const QString note =
      QString("cells %1\nradius %2").arg(MetresText(grid.cell), MetresText(grid.radius));
  // Over a plan the cells without data are clear, so the swatch shows the paper's white and not
  // the grey.
  const QColor noData = plan ? QColor(Qt::white) : NoDataColour();
  if (style.kind == BandStyle::Kind::kLevels) {
    const LegendLayout legend =
        LegendAround(QRectF(l.barLeft, l.barTop, l.barWidth, l.barHeight), font, "no data", note);
    DrawLegend(p, legend, noData, "no data", note);
  } else {
    DrawBandLegend(p, l, style, noData, note);
  }
  p.end();
  return image;
}

}  // namespace

QByteArray PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A failed encoding may have left some bytes behind; an empty array is returned in their place.
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

bool WriteNewFile(const std::string& path, const QByteArray& bytes, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = ReasonOf(errno);
    return false;
  }
  const size_t n = static_cast<size_t>(bytes.size());
  // No bytes to write counts as success and leaves an empty file.
  bool ok = std::fwrite(bytes.constData(), 1, n, f) == n;
  int why = ok ? 0 : errno;
  // The reason kept is that of the first call to fail, so a later failure does not replace it.
  if (std::fflush(f) != 0 && ok) {
    ok = false;
    why = errno;
  }
  // Closed whatever happened before, so the handle is not leaked. A file written in part stays on
  // disk for the caller to discard.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    why = errno;
  }
  // A short write need not set errno; the general I/O error then keeps the reason from reading as
  // success.
  if (!ok) error = ReasonOf(why != 0 ? why : EIO);
  return ok;
}

// The handler goes in before the application is made, so that its start is silent too. It holds
// for the whole process, not just for this object's thread.
FontsApplication::FontsApplication()
    : previous_(
          qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {})) {
  // Qt allows one application at a time, so one that already exists is used and is not owned here.
  if (!QGuiApplication::instance()) app_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

// Qt's messages are the caller's again before the application ends, as they were when each
// call kept its own.
FontsApplication::~FontsApplication() {
  // Where several of these overlap they must end in the reverse order of their making, since each
  // puts back the handler it found.
  qInstallMessageHandler(previous_);
}

}  // namespace orvane::survey
