/*
 * Draws one of four contents in a widget: a coverage map, a floor plan alone, a plain image or a
 * text. Ground() picks between them and decides whether zooming, panning and the status line are
 * available. Conversions between pixels and ground go through Frame(), which either fits the whole
 * ground or uses the stored scale and centre, as whole_ says. The setters replace the content,
 * while the mouse and key handlers change the view or the markers and ask for a repaint. Marker
 * moves, removals and placements are reported through the callbacks moved, removed and placed.
 */
#include "ui/map_panel.h"

#include <QFontMetricsF>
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
// A plan alone zooms in until its whole is this many times the panel.
constexpr double kMostPlanZoom = 32;
constexpr double kFarthestOut = 4;
// One notch of a wheel.
constexpr double kNotch = 1.25;
// A press that moves less than this is a click; within this of a marker it takes the marker.
constexpr double kClickPixels = 4;
constexpr double kMarkerPixels = 8;
// The plan under a map lightened to half its ink, the levels over it letting it show through,
// as the quick-look draws them.
constexpr double kPlanOpacity = 0.5, kLevelsOverPlan = 0.65;

// The QImage borrows the layer's pixels without copying them, so the layer has to outlive any
// drawing of the image. The panel therefore holds the shared pointer to the map or plan beside it.
// A layer without pixels gives a null image.
QImage LayerImage(const survey::PlanLayer& layer) {
  if (layer.rgba.empty()) return {};
  return QImage(layer.rgba.data(), layer.width, layer.height, layer.width * 4,
                QImage::Format_RGBA8888);
}

// The rectangle of the panel a layer's ground covers.
QRectF LayerRect(const survey::PlanLayer& layer, const survey::MapFrame& f) {
  // North decreases down the panel, so the bottom edge is north minus the height. With west 10,
  // 200 cells of 0.5 m put the right edge at east 110.
  const survey::CoverageGrid& g = layer.shown;
  return QRectF(f.Pixel({.east = g.west, .north = g.north}),
                f.Pixel({.east = g.west + g.width * g.cell, .north = g.north - g.height * g.cell}));
}

// The sign becomes the letter: -0.5 with 'E' and 'W' reads "0.500000° W". Zero takes the positive
// letter.
QString Degrees(double value, char positive, char negative) {
  return QStringLiteral("%1\u00B0 %2")
      .arg(std::abs(value), 0, 'f', 6)
      .arg(QLatin1Char(value < 0 ? negative : positive));
}

// The legend of a metric not in dBm, in the panel's font: its title, then a colour bar with five
// labels for a scale or a swatch for each step or category, the no-data swatch and its note.
struct BandLegend {
  QRectF box;
  // Height of one text row: the font's height plus 4 pixels.
  double line = 0;
  int rows = 0;  // the bar's (in lines) or the swatches'
};

// Measures without painting, so the caller can lay the legend out once to learn its width and
// again at its final corner. The margins, swatch width and row count here must match what
// DrawBandLegend paints, or text runs out of the box.
BandLegend LayOutBandLegend(const QPointF& topLeft, const QFont& font,
                            const survey::BandStyle& style) {
  QFont bold = font;
  bold.setBold(true);
  const QFontMetricsF m(font);
  BandLegend l;
  l.line = m.height() + 4;
  double wide = QFontMetricsF(bold).horizontalAdvance(style.title);
  // A swatch of 16 pixels and a gap of 8, the same 24 by which DrawBandLegend indents its labels.
  const double swatch = 16 + 8;
  auto widen = [&](const QString& text) {
    wide = std::max(wide, swatch + m.horizontalAdvance(text));
  };
  if (style.kind == survey::BandStyle::Kind::kScale) {
    // The bar takes five lines; the sixth is split into half a line above and below it, for the
    // labels centred on its two ends.
    l.rows = 6;
    widen(QStringLiteral("\u2265 ") + QString::number(std::max(style.best, style.worst), 'g', 3));
  } else {
    l.rows = static_cast<int>(style.entries.size());
    for (const survey::BandStyle::Entry& e : style.entries) widen(e.text);
  }
  widen(QStringLiteral("no data"));
  // The note starts at the left margin with no swatch before it, so its width is compared on its
  // own.
  if (!style.note.isEmpty()) wide = std::max(wide, m.horizontalAdvance(style.note));
  // Title, rows, the no-data swatch and, if present, the note: three entries without a note make 1
  // + 3 + 1 = 5 lines.
  const int lines = 1 + l.rows + 1 + (style.note.isEmpty() ? 0 : 1);
  // The extra 16 and 12 pixels are margins of 8 at each side and 6 above and below.
  l.box = QRectF(topLeft, QSizeF(wide + 16, lines * l.line + 12));
  return l;
}

// Works down the box with y, one line per row, in the order LayOutBandLegend counted them. The
// painter's state is saved and restored, so the caller's pen and font survive.
void DrawBandLegend(QPainter& p, const BandLegend& l, const QFont& font,
                    const survey::BandStyle& style, const QColor& noData) {
  p.save();
  p.fillRect(l.box, QColor(255, 255, 255, 220));
  QFont bold = font;
  bold.setBold(true);
  const double left = l.box.left() + 8;
  double y = l.box.top() + 6;
  p.setPen(QColor(20, 20, 20));
  p.setFont(bold);
  p.drawText(QRectF(left, y, l.box.width() - 16, l.line), Qt::AlignLeft | Qt::AlignVCenter,
             style.title);
  p.setFont(font);
  y += l.line;
  auto swatch = [&](const QColor& colour, const QString& text) {
    const QRectF box(left, y + 2, 16, l.line - 4);
    p.fillRect(box, colour);
    p.drawRect(box);
    p.drawText(QRectF(left + 24, y, l.box.width() - 32, l.line), Qt::AlignLeft | Qt::AlignVCenter,
               text);
    y += l.line;
  };
  if (style.kind == survey::BandStyle::Kind::kScale) {
    // Starts half a line down so that the top label, centred on the bar's end, stays below the
    // title. With lines of 20 pixels the bar begins 10 down and is 100 tall.
    const QRectF bar(left, y + l.line / 2, 16, (l.rows - 1) * l.line);
    // Paints the bar one pixel row at a time, from the best value at the top to the worst at the
    // bottom. The lower limit of 1 on the divisor avoids a division by zero for a bar one pixel
    // high.
    for (int row = 0; row < bar.height(); ++row) {
      const double v =
          style.best - (style.best - style.worst) * row / std::max(bar.height() - 1, 1.0);
      p.fillRect(QRectF(bar.left(), bar.top() + row, bar.width(), 1),
                 style.ColourOf(static_cast<float>(v)));
    }
    p.drawRect(bar);
    for (int k = 0; k <= 4; ++k) {
      // Five evenly spaced values: best 40 and worst 0 give "≥ 40", 30, 20, 10 and "≤ 0". The end
      // labels carry the signs because they also stand for values beyond the scale.
      const double v = style.best - (style.best - style.worst) * k / 4.0;
      QString text = QString::number(v, 'g', 3);
      if (k == 0) text = QStringLiteral("\u2265 ") + text;
      if (k == 4) text = QStringLiteral("\u2264 ") + text;
      const double at = bar.top() + bar.height() * k / 4.0;
      p.drawText(QRectF(left + 24, at - l.line / 2, l.box.width() - 32, l.line),
                 Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // Skips all six lines, including the half lines around the bar, so the no-data swatch lands
    // where the layout counted it.
    y += l.rows * l.line;
  } else {
    for (const survey::BandStyle::Entry& e : style.entries) swatch(e.colour, e.text);
  }
  swatch(noData, QStringLiteral("no data"));
  if (!style.note.isEmpty())
    p.drawText(QRectF(left, y, l.box.width() - 16, l.line), Qt::AlignLeft | Qt::AlignVCenter,
               style.note);
  p.restore();
}

// A metric's value as the reading under the cursor gives it: whole numbers for levels, counts
// and channels, a decimal for rates and error rates.
QString ValueText(const QString& metric, const QString& unit, float value) {
  if (metric == QLatin1String(survey::kPassMetric.data()))
    return value >= 1 ? QStringLiteral("passes every requirement") : QStringLiteral("fails");
  // Values from this threshold up mean that there is no co-channel access point to compare with,
  // so words replace the number.
  if (metric == QLatin1String("sir") && value >= survey::kNoCoChannelSir)
    return QStringLiteral("sir: no co-channel access point");
  const bool decimal = metric == QLatin1String("rate") || metric == QLatin1String("per");
  // A rate of 1.26 shows as 1.3, while a level of -67.5 shows as -68, since lround takes halves
  // away from zero.
  const QString number =
      decimal ? QString::number(value, 'f', 1) : QString::number(std::lround(value));
  return metric + QLatin1Char(' ') + number +
         (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
}

}  // namespace

MapPanel::MapPanel(QWidget* parent) : QWidget(parent) {
  setMinimumSize(240, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Without tracking, Qt sends move events only while a button is held, and the reading would not
  // follow a hovering cursor.
  setMouseTracking(true);
  // Lets the panel take the keyboard by click or Tab, which keyPressEvent needs.
  setFocusPolicy(Qt::StrongFocus);
}

MapPanel::~MapPanel() = default;

// Shows a finished map whole, dropping any earlier zoom. A map that was not made turns into a text
// with its error, and a null pointer clears the text; both go through SetText.
void MapPanel::SetMap(std::shared_ptr<const SurveyMap> map) {
  if (!map || !map->made) {
    SetText(map ? QStringLiteral("No map: %1.").arg(QString::fromStdString(map->error))
                : QString());
    return;
  }
  // Has to come before Band(), which reads map_. Without a usable band, the default style and the
  // grid's own levels are used.
  map_ = std::move(map);
  const survey::GridBand* band = Band();
  style_ = band ? survey::StyleOf(*band) : survey::BandStyle{};
  cells_ = band ? survey::CellsImage(map_->grid, *band, map_->plan != nullptr)
                : survey::CellsImage(map_->grid, map_->plan != nullptr);
  mapPlanImage_ = map_->plan ? LayerImage(*map_->plan) : QImage();
  // Converts this grid's coordinates to degrees for the readings, so it is rebuilt with each map.
  degrees_ = std::make_unique<survey::GridDegrees>(map_->grid.epsg);
  image_ = map_->image;
  text_.clear();
  status_ = Hint();
  ResetView();
}

// Replaces the map but keeps the floor plan. A non-null image hides that plan, since Ground() then
// returns null and zooming and panning stop; a null image lets the plan show again.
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
  // Taken before the content is dropped, to compare with the state afterwards. The view is reset
  // only if ground appears or goes, so a new text beside a floor plan keeps the user's zoom and
  // position.
  const bool hadGround = Ground() != nullptr;
  map_.reset();
  cells_ = QImage();
  mapPlanImage_ = QImage();
  degrees_.reset();
  image_ = QImage();
  text_ = text;
  // Over a floor plan the text goes to the status line; without one, paintEvent writes it in the
  // middle of the panel.
  status_ = floorPlan_ ? text_ : QString();
  if (hadGround != (Ground() != nullptr)) ResetView();
  update();
}

// A map on show keeps precedence and its status line; the plan then waits until the map is
// dropped. The view is reset in either case.
void MapPanel::SetFloorPlan(std::shared_ptr<const survey::PlanLayer> plan) {
  floorPlan_ = std::move(plan);
  floorImage_ = floorPlan_ ? LayerImage(*floorPlan_) : QImage();
  if (!map_) status_ = floorPlan_ ? text_ : QString();
  ResetView();
}

void MapPanel::SetMarkers(std::vector<PlacedMarker> markers) {
  markers_ = std::move(markers);
  // The index referred to the old list, so a drag under way must not carry on with whatever marker
  // now has that number.
  draggedMarker_ = -1;
  update();
}

// Also called with the unchanged value by mouseReleaseEvent, to put back the right cursor after a
// drag.
void MapPanel::SetPlacing(bool placing) {
  placing_ = placing;
  if (placing_)
    setCursor(Qt::CrossCursor);
  else
    unsetCursor();
}

// Order of precedence: the map's plan, the map's grid, then the floor plan if no image covers it.
// Null means there is nothing to zoom, pan or read. The pointer belongs to map_ or floorPlan_ and
// is good only until that one is replaced.
const survey::CoverageGrid* MapPanel::Ground() const {
  if (map_) return map_->plan ? &map_->plan->shown : &map_->grid;
  if (floorPlan_ && image_.isNull()) return &floorPlan_->shown;
  return nullptr;
}

// An EPSG code of 0 marks ground measured in plan metres. Marker positions are in those metres, so
// on other ground they are neither drawn nor hit.
bool MapPanel::PlanGround() const {
  const survey::CoverageGrid* g = Ground();
  return g && g->epsg == 0;
}

// Returns the index of the nearest marker within reach, or -1. The distance is in screen pixels,
// so the reach is the same at every zoom.
int MapPanel::MarkerAt(const QPointF& pixel) const {
  if (!PlanGround()) return -1;
  const survey::MapFrame f = Frame();
  int best = -1;
  double nearest = kMarkerPixels;
  for (size_t i = 0; i < markers_.size(); ++i) {
    const QPointF at = f.Pixel({.east = markers_[i].x, .north = markers_[i].y});
    const double d = std::hypot(at.x() - pixel.x(), at.y() - pixel.y());
    // On a tie the later marker wins, which is also the one drawn on top when two share a spot.
    if (d <= nearest) {
      nearest = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Gives two boxes per marker, the glyph at 2i and its label at 2i + 1. DrawMarkers relies on this
// order, and paintEvent passes the same boxes to DrawMap as reserved space.
std::vector<QRectF> MapPanel::MarkerBoxes(const survey::MapFrame& f) const {
  std::vector<QRectF> boxes;
  if (!PlanGround()) return boxes;
  const QFontMetricsF metrics(font());
  for (const PlacedMarker& m : markers_) {
    const QPointF at = f.Pixel({.east = m.x, .north = m.y});
    const QRectF text = metrics.boundingRect(m.label).adjusted(-2, -1, 2, 1);
    boxes.push_back(QRectF(at - QPointF(6, 6), QSizeF(12, 12)));
    // The text's rectangle is relative to its baseline, so its top is taken off first; half the
    // height then centres the label on the marker's level.
    boxes.push_back(text.translated(at + QPointF(8, -text.top() - text.height() / 2)));
  }
  return boxes;
}

void MapPanel::DrawMarkers(QPainter& p, const survey::MapFrame& f) const {
  const std::vector<QRectF> boxes = MarkerBoxes(f);
  // The boxes are also empty when markers exist but the ground is not a plan, and the loop below
  // would then index past the end.
  if (boxes.empty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  for (size_t i = 0; i < markers_.size(); ++i) {
    const QRectF& glyph = boxes[2 * i];
    const QRectF& label = boxes[2 * i + 1];
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(20, 60, 160));
    p.drawEllipse(glyph.center(), 5.0, 5.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawRect(label);
    p.setPen(QColor(20, 60, 160));
    p.drawText(label, Qt::AlignCenter, markers_[i].label);
  }
  p.restore();
}

// The band that colours the map and gives the readings, or null to fall back on the grid's levels.
// Of several bands only the last counts, and only if it holds the verdicts.
const survey::GridBand* MapPanel::Band() const {
  if (!map_ || map_->grid.bands.empty()) return nullptr;
  // A judged map shows its verdicts; the metrics they were read from are its export's.
  const survey::GridBand& band = map_->grid.bands.back();
  if (map_->grid.bands.size() > 1 && band.metric != survey::kPassMetric) return nullptr;
  const size_t cells =
      static_cast<size_t>(map_->grid.width) * static_cast<size_t>(map_->grid.height);
  // A band with a wrong number of values is refused, which lets ReadingAt index into it without a
  // check of its own.
  return band.values.size() == cells ? &band : nullptr;
}

void MapPanel::DrawStatus(QPainter& painter, const QRectF& strip) const {
  painter.fillRect(strip, palette().window());
  painter.setPen(palette().windowText().color());
  painter.drawText(strip.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, status_);
}

QRectF MapPanel::MapArea() const {
  // The status line's strip under the map.
  const int strip = Ground() ? fontMetrics().height() + 8 : 0;
  // At least one pixel high, so a panel shorter than its status line still has an area to fit the
  // ground into.
  return QRectF(0, 0, width(), std::max(1, height() - strip));
}

// The one source of the pixel-to-ground mapping, so painting, hit tests and readings agree.
// Without ground only the area is filled in.
survey::MapFrame MapPanel::Frame() const {
  survey::MapFrame f;
  f.area = MapArea();
  const survey::CoverageGrid* ground = Ground();
  if (!ground) return f;
  if (whole_) return survey::FitFrame(*ground, f.area);
  f.metresPerPixel = metresPerPixel_;
  // The stored centre is turned into the top left corner: centre east 100, 800 pixels wide at 0.5
  // m each gives west -100. North is added because y grows downwards.
  f.west = centreEast_ - f.area.width() / 2 * metresPerPixel_;
  f.north = centreNorth_ + f.area.height() / 2 * metresPerPixel_;
  return f;
}

void MapPanel::ResetView() {
  // Set before Frame(), which then returns the fitted view. Its scale and centre are stored as the
  // state a later zoom or pan continues from.
  whole_ = true;
  if (Ground()) {
    const survey::MapFrame f = Frame();
    metresPerPixel_ = f.metresPerPixel;
    const survey::CoverageGrid::Point centre = f.Ground(f.area.center());
    centreEast_ = centre.east;
    centreNorth_ = centre.north;
  }
  update();
}

// Changes the scale while the ground under the given pixel stays there; a factor above 1 zooms in.
void MapPanel::ZoomAt(const QPointF& pixel, double factor) {
  const survey::CoverageGrid* ground = Ground();
  // Written as a negation so that NaN is refused along with zero and negative factors.
  if (!ground || !(factor > 0)) return;
  const survey::MapFrame before = Frame();
  const survey::CoverageGrid::Point held = before.Ground(pixel);
  const double whole = survey::FitFrame(*ground, before.area).metresPerPixel;
  // Cells of 10 m allow down to 10 / 64 = 0.15625 m per pixel. A small map may be finer than that
  // when fitted; the minimum then keeps the lower limit from exceeding the upper one, which
  // std::clamp requires.
  const double finest =
      map_ ? std::min(map_->grid.cell / kMostCellPixels, whole) : whole / kMostPlanZoom;
  metresPerPixel_ = std::clamp(before.metresPerPixel / factor, finest, whole * kFarthestOut);
  const QPointF fromCentre = pixel - before.area.center();
  // With east 250 held 100 pixels right of the centre at 0.5 m per pixel, the new centre is 250 -
  // 50 = 200.
  centreEast_ = held.east - fromCentre.x() * metresPerPixel_;
  centreNorth_ = held.north + fromCentre.y() * metresPerPixel_;
  whole_ = false;
  update();
}

// Moves the ground with the hand: 20 pixels to the right at 0.5 m each shift the centre 10 m west.
// Scale and centre come from Frame(), so leaving the fitted view causes no jump.
void MapPanel::Pan(const QPointF& pixels) {
  if (!Ground()) return;
  const survey::MapFrame f = Frame();
  metresPerPixel_ = f.metresPerPixel;
  const survey::CoverageGrid::Point centre = f.Ground(f.area.center());
  centreEast_ = centre.east - pixels.x() * metresPerPixel_;
  centreNorth_ = centre.north + pixels.y() * metresPerPixel_;
  whole_ = false;
  update();
}

// Fills the reading in stages and returns as soon as nothing more is known; the has flags tell
// which fields count. onMap means inside the map's area, which may reach beyond the grid.
MapPanel::Reading MapPanel::ReadingAt(const QPointF& pixel) const {
  Reading r;
  if (!Ground()) return r;
  const survey::MapFrame f = Frame();
  if (!f.area.contains(pixel)) return r;
  r.onMap = true;
  const survey::CoverageGrid::Point ground = f.Ground(pixel);
  if (!map_) {
    r.hasPlanMetres = true;
    r.x = ground.east;
    r.y = ground.north;
    return r;
  }
  const survey::CoverageGrid& g = map_->grid;
  if (g.epsg == 0) {
    r.hasPlanMetres = true;
    r.x = ground.east;
    r.y = ground.north;
  } else {
    r.hasPlace =
        degrees_ && degrees_->ToDegrees(ground.east, ground.north, r.longitude, r.latitude);
  }
  // Floor rather than a cast: a point 0.3 cells west of the grid gives -1 and is rejected, while
  // truncation would put it in column 0.
  const double column = std::floor((ground.east - g.west) / g.cell);
  const double row = std::floor((g.north - ground.north) / g.cell);
  // Checked while still floating point, so a far-off place is not converted to an int that cannot
  // hold it.
  if (column < 0 || row < 0 || column >= g.width || row >= g.height) return r;
  const int x = static_cast<int>(column), y = static_cast<int>(row);
  if (const survey::GridBand* band = Band()) {
    r.metric = QString::fromStdString(band->metric);
    r.unit = QString::fromStdString(band->unit);
    // Values run row by row from the north-west corner; in a grid 100 wide, x 3 and y 2 is value
    // 203.
    const float v = band->values[static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                                 static_cast<size_t>(x)];
    r.hasValue = v != survey::kNoData && !std::isnan(v);
    r.value = v;
  }
  // The level is read apart from the band, and the server is filled in only where there is a
  // level.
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

// A band's metric takes the place of the level. Beyond the grid no metric was filled in, so the
// text says "no data" followed by the place.
QString MapPanel::ReadingText(const Reading& r) {
  QStringList parts;
  if (!r.metric.isEmpty())
    parts << (r.hasValue ? ValueText(r.metric, r.unit, r.value)
                         : r.metric + QStringLiteral(": no data"));
  else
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
  if (!map_) return text_;
  return QStringLiteral("Wheel: zoom. Drag: move. Double click or Home: the whole map.");
}

void MapPanel::ShowReading(const QPointF& pixel) {
  const Reading r = ReadingAt(pixel);
  // The plan alone has no levels to read: its place is all there is.
  const QString text =
      !r.onMap ? Hint()
      : map_   ? ReadingText(r)
               : QStringLiteral("x %1 m, y %2 m").arg(r.x, 0, 'f', 2).arg(r.y, 0, 'f', 2);
  // Mouse moves that leave the text unchanged cost no repaint.
  if (text == status_) return;
  status_ = text;
  // Only the strip is invalidated; paintEvent sees that the rectangle misses the map and redraws
  // the line alone.
  update(QRect(0, static_cast<int>(MapArea().bottom()), width(), height()));
}

// Tries the contents in order: map, floor plan, text, image. The first two agree with Ground(),
// whose frame they draw in.
void MapPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (map_) {
    const survey::MapFrame f = Frame();
    const QRectF strip(0, f.area.bottom(), width(), height() - f.area.bottom());
    auto status = [&] { DrawStatus(painter, strip); };
    // The cursor's reading changes the line alone: the map stays as drawn.
    if (!event->rect().intersects(f.area.toAlignedRect())) return status();
    painter.fillRect(rect(), palette().base());
    if (map_->plan && !mapPlanImage_.isNull()) {
      painter.save();
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.setOpacity(kPlanOpacity);
      painter.drawImage(LayerRect(*map_->plan, f), mapPlanImage_);
      painter.restore();
    }
    // The legend stands over the map's top right corner; the labels keep clear of it.
    const QColor noData = map_->plan ? QColor(Qt::white) : survey::NoDataColour();
    const bool levels = style_.kind == survey::BandStyle::Kind::kLevels;
    // Laid out at the origin just for its width, which is needed to place it 8 pixels from the
    // right edge; the second layout below has the final position.
    const survey::LegendLayout legend =
        survey::LegendAt(QPointF(), font(), QStringLiteral("no data"), QString());
    const BandLegend bandLegend = LayOutBandLegend(QPointF(), font(), style_);
    const double legendWidth = levels ? legend.box.width() : bandLegend.box.width();
    const QPointF at(f.area.right() - legendWidth - 8, f.area.top() + 8);
    const survey::LegendLayout placed =
        survey::LegendAt(at, font(), QStringLiteral("no data"), QString());
    const BandLegend bandPlaced = LayOutBandLegend(at, font(), style_);
    legendBox_ = levels ? placed.box : bandPlaced.box;
    // The access points' labels keep clear of the markers, drawn over the map afterwards.
    std::vector<QRectF> reserved = MarkerBoxes(f);
    reserved.push_back(legendBox_);
    drawn_ = survey::DrawMap(painter, map_->grid, cells_, f, font(), reserved,
                             map_->plan ? kLevelsOverPlan : 1.0);
    // Later drawing covers earlier: the markers lie over the map and its labels, and the legend
    // over both.
    DrawMarkers(painter, f);
    if (levels) {
      painter.fillRect(legendBox_, QColor(255, 255, 255, 220));
      survey::DrawLegend(painter, placed, noData, QStringLiteral("no data"), QString());
    } else {
      DrawBandLegend(painter, bandPlaced, font(), style_, noData);
    }
    return status();
  }
  if (Ground()) {
    // The floor's plan alone, as drawn: the markers are placed on its walls and doors.
    const survey::MapFrame f = Frame();
    const QRectF strip(0, f.area.bottom(), width(), height() - f.area.bottom());
    painter.fillRect(rect(), palette().base());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(LayerRect(*floorPlan_, f), floorImage_);
    painter.restore();
    DrawMarkers(painter, f);
    DrawStatus(painter, strip);
    return;
  }
  painter.fillRect(rect(), palette().base());
  if (image_.isNull()) {
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text_);
    return;
  }
  // The largest size with the image's proportions, centred: 800 by 400 in a panel of 400 by 400
  // becomes 400 by 200, starting 100 down.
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
  if (!Ground()) return QWidget::wheelEvent(event);
  // Qt reports 120 for a standard notch and less for finer devices; 60 is half a notch and zooms
  // by the square root of kNotch, about 1.12.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches != 0) ZoomAt(event->position(), std::pow(kNotch, notches));
  // Read after the zoom, so the status line matches the new view.
  ShowReading(event->position());
  event->accept();
}

void MapPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && !dragging_ && draggedMarker_ < 0) {
    // The panel reports the marker's index and leaves markers_ as it is. Nothing is read after the
    // call, so the callback may set a new list.
    if (const int marker = MarkerAt(event->position()); marker >= 0 && removed) {
      event->accept();
      removed(static_cast<size_t>(marker));
      return;
    }
  }
  if (Ground() && event->button() == Qt::LeftButton) {
    // A left press takes either a marker or the ground, so draggedMarker_ and dragging_ are not
    // both set by it.
    draggedMarker_ = MarkerAt(event->position());
    pressedAt_ = event->position();
    moved_ = false;
    if (draggedMarker_ < 0) {
      dragging_ = true;
      dragFrom_ = event->position();
    }
    setCursor(draggedMarker_ >= 0 ? Qt::SizeAllCursor : Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void MapPanel::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  // Stays set until the next press, so a drag that returns to its start is still no click.
  if (std::hypot(at.x() - pressedAt_.x(), at.y() - pressedAt_.y()) >= kClickPixels) moved_ = true;
  if (draggedMarker_ >= 0 && static_cast<size_t>(draggedMarker_) < markers_.size()) {
    const survey::CoverageGrid::Point ground = Frame().Ground(at);
    markers_[static_cast<size_t>(draggedMarker_)].x = ground.east;
    markers_[static_cast<size_t>(draggedMarker_)].y = ground.north;
    update();
  } else if (dragging_ && (!placing_ || moved_)) {
    // While placing, a hand's tremor on a click does not move the plan.
    Pan(at - dragFrom_);
    // Not reached while the threshold holds the plan still, so the first pan afterwards covers the
    // whole distance since the press.
    dragFrom_ = at;
  }
  if (Ground()) ShowReading(at);
  QWidget::mouseMoveEvent(event);
}

void MapPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && (dragging_ || draggedMarker_ >= 0)) {
    // The drag's state is copied and cleared before any callback runs, so a callback finds the
    // panel at rest.
    const int marker = draggedMarker_;
    const bool click = dragging_ && !moved_;
    dragging_ = false;
    draggedMarker_ = -1;
    SetPlacing(placing_);
    if (marker >= 0 && moved_ && static_cast<size_t>(marker) < markers_.size()) {
      const PlacedMarker& m = markers_[static_cast<size_t>(marker)];
      if (moved) moved(static_cast<size_t>(marker), m.x, m.y);
    } else if ((click || marker >= 0) && placing_ && PlanGround()) {
      // A click on a marker while placing puts the chosen marker there too: markers may share
      // a spot.
      const survey::CoverageGrid::Point ground = Frame().Ground(event->position());
      // Reports the spot in plan metres; adding or moving a marker there is left to the callback.
      if (placed) placed(ground.east, ground.north);
    }
  }
  QWidget::mouseReleaseEvent(event);
}

// QWidget's own handler passes the event to mousePressEvent, so the second press can also start a
// drag. The view is reset first, and that press is then judged in the whole view.
void MapPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (Ground()) ResetView();
  QWidget::mouseDoubleClickEvent(event);
}

void MapPanel::keyPressEvent(QKeyEvent* event) {
  if (Ground()) {
    // Keys have no cursor position, so they zoom about the middle of the map.
    const QPointF centre = MapArea().center();
    switch (event->key()) {
      case Qt::Key_Home:
      case Qt::Key_0:
        ResetView();
        return;
      case Qt::Key_Plus:
      // Accepts the equals sign too, since many keyboards have plus on that key with Shift.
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
  // A reading belongs to a cursor on the panel; once it leaves, the line returns to the hint, or
  // to the text when there is no map.
  if (Ground() && status_ != Hint()) {
    status_ = Hint();
    update();
  }
  QWidget::leaveEvent(event);
}

}  // namespace orvane::ui
