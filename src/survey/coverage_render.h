// Coverage maps drawn with Qt: the levels in the colour scale of LevelColour, the walked track
// over them, the marked access points and their labels, north, a scale bar, and the legend in
// dBm. One drawing serves the quick-look (a fixed image the command line saves beside the
// GeoTIFF, QuickLookLayoutOf says where each part goes) and the window's map, which draws the
// same ground at its own size, zoom and pan, with its own font.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "survey/coverage.h"
#include "survey/plan.h"

namespace orvane::survey {

// A view of a map's ground: the pixels it is drawn into and the metres they show, north up.
struct MapFrame {
  QRectF area;
  double west = 0, north = 0;  // the zone's metres at the area's top left corner
  double metresPerPixel = 1;

  QPointF Pixel(const CoverageGrid::Point& ground) const {
    return {area.left() + (ground.east - west) / metresPerPixel,
            area.top() + (north - ground.north) / metresPerPixel};
  }
  CoverageGrid::Point Ground(const QPointF& pixel) const {
    return {.east = west + (pixel.x() - area.left()) * metresPerPixel,
            .north = north - (pixel.y() - area.top()) * metresPerPixel};
  }
};

// The frame that shows the whole grid in `area`, centred, its cells square.
MapFrame FitFrame(const CoverageGrid& grid, const QRectF& area);

// The grid's levels as an image of one pixel a cell (no-data cells grey, or clear over a plan),
// to be stretched without smoothing: a cell stays a square.
QImage CellsImage(const CoverageGrid& grid, bool overPlan = false);
// The same of one metric's band, in its BandStyle's colours.
QImage CellsImage(const CoverageGrid& grid, const GridBand& band, bool overPlan = false);
// The same of any values of the grid's cells, each in `colour`'s; no data where they are not
// one a cell.
QImage CellsOf(const CoverageGrid& grid, const std::vector<float>& values, bool overPlan,
               const std::function<QColor(float)>& colour);

// How a metric's band is coloured and its legend drawn: levels on the dBm scale of LevelColour;
// other measures (sir, rate, per) on the same colours over their own range; counts in steps;
// channels in colours of their own, one a channel.
struct BandStyle {
  enum class Kind { kLevels, kScale, kSteps, kCategories };
  Kind kind = Kind::kLevels;
  QString title;               // "sir (dB)"
  double worst = 0, best = 0;  // kScale, kSteps: the values coloured red and green
  QString note;                // under the legend: what a special value means
  // kSteps and kCategories: each value's colour and text, in the legend's order.
  struct Entry {
    float value = 0;
    QColor colour;
    QString text;
  };
  std::vector<Entry> entries;
  QColor ColourOf(float value) const;
};
// The style of `band`, its categories those its values hold.
BandStyle StyleOf(const GridBand& band);

// A mark's triangle around its place, sized to the labels' font.
QPolygonF MarkShape(const QPointF& at, const QFont& font);

// A label wanted beside a mark, and where it went.
struct LabelWish {
  QPointF mark;
  QString text;
};
struct PlacedLabel {
  size_t wish = 0;  // its index among the wishes
  QRectF box;       // the text with its backing
  QString text;     // the text written, shortened when the whole would not fit
};

// Places labels in their order: each in the first of a few places around its mark (right, left,
// above, below, then the corners) that lies within `bounds` and clear of `taken` (furniture,
// every mark's triangle, the labels placed before it). A label that fits nowhere is tried
// shortened, then left out; its mark is drawn anyway.
std::vector<PlacedLabel> PlaceLabels(const std::vector<LabelWish>& wishes, const QFont& font,
                                     std::vector<QRectF> taken, const QRectF& bounds);

// The legend of the colour scale: a title, the bar from kBestDbm (top) to kWorstDbm with a label
// every 10 dB, a swatch under it, and a note under that.
struct LegendLayout {
  QRectF box;  // all of it, with a margin
  QRectF title, bar, swatch, note;
  QFont font, titleFont;
};
// The legend about a bar already placed (the quick-look's), or sized to `font` at `topLeft`.
LegendLayout LegendAround(const QRectF& bar, const QFont& font, const QString& swatch,
                          const QString& note);
LegendLayout LegendAt(const QPointF& topLeft, const QFont& font, const QString& swatch,
                      const QString& note);
// `swatch` names the colour under the bar (none when empty), `note` any words under it.
void DrawLegend(QPainter& p, const LegendLayout& l, const QColor& swatchColour,
                const QString& swatch, const QString& note);
// The texts the legend writes, top to bottom: the title, then the bar's labels.
QStringList LegendTexts();

// The colour the maps give cells without a level.
QColor NoDataColour();

// The frame of a quick-look's map: `shown` (the grid, or the plan's whole extent over a plan)
// from the top left of `map`, its longer side over the map's pixels.
MapFrame QuickLookFrame(const CoverageGrid& shown, const QRectF& map);

// The plan, lightened, where a quick-look's map goes; nothing without one.
void DrawPlanUnder(QPainter& p, const QRectF& map, const PlanLayer* plan);
// How opaque a map's cells are drawn over a plan: the plan's walls show through them.
inline constexpr double kCellsOverPlan = 0.65;

// What a drawing of a map put where.
struct MapDrawn {
  QRectF scaleBar, north;
  std::vector<PlacedLabel> labels;
};

// Draws the ground of `frame.area`: the cells (CellsImage of the grid), the track, the marks and
// their labels, north and the scale bar, at the size of `font`. Labels keep clear of `reserved`
// too (what the caller draws over the map afterwards).
// `cellsOpacity` below 1 lets what the caller drew first (a plan) show through the levels.
MapDrawn DrawMap(QPainter& p, const CoverageGrid& grid, const QImage& cells, const MapFrame& frame,
                 const QFont& font, const std::vector<QRectF>& reserved, double cellsOpacity = 1.0);

// Text needs fonts, fonts a GUI application: one without a display for as long as this lives,
// unless the program has one of its own. Qt's notes on a display-less start (no runtime folder
// and the like) are not the user's concern meanwhile: a picture either draws or its call fails.
class FontsApplication {
 public:
  FontsApplication();
  ~FontsApplication();
  FontsApplication(const FontsApplication&) = delete;
  FontsApplication& operator=(const FontsApplication&) = delete;

 private:
  // The application's arguments outlive it.
  char name_[7] = "orvane", option_[10] = "-platform", platform_[10] = "offscreen";
  char* argv_[4] = {name_, option_, platform_, nullptr};
  int argc_ = 3;
  QtMessageHandler previous_ = nullptr;
  std::unique_ptr<QGuiApplication> app_;
};

// The quick-look. Needs a QGuiApplication (fonts); safe on any thread once it exists. `drawn`,
// when given, receives where its furniture and labels went. Over a plan (PlanUnder) the picture
// shows the plan's whole extent, lightened, under levels that let it show through. A grid of
// several metrics' bands gives one panel per band, two across, each the picture of one metric
// with its own legend; a grid of one band is that band's picture alone.
QImage RenderCoverage(const CoverageGrid& grid, MapDrawn* drawn = nullptr,
                      const PlanLayer* plan = nullptr);

// The image as PNG bytes; empty when it cannot be encoded.
QByteArray PngBytes(const QImage& image);

// The bytes into a new file (a staged output's), every call checked and the data flushed: the
// quick-look's and the report's files are whole or told as not written.
bool WriteNewFile(const std::string& path, const QByteArray& bytes, std::string& error);

}  // namespace orvane::survey
