// The Survey view's map: the coverage map chosen, drawn at the panel's size from its grid, or a
// sentence where there is none. The wheel zooms about the cursor, a drag moves the map, a double
// click (or Home) shows the whole of it again; the line under the map reads the level, the place
// and the serving access point under the cursor.
//
// On a floor the panel shows the floor's plan (under the map, or alone while there is none) and
// the floor's markers on it: a drag of a marker moves it, a right click on one removes it, and
// while placing a click puts the marker chosen there; the view is told the plan metres.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "survey/coverage_grid.h"
#include "survey/coverage_render.h"
#include "survey/plan.h"
#include "ui/survey_map.h"

namespace orvane::ui {

class MapPanel : public QWidget {
 public:
  explicit MapPanel(QWidget* parent);
  ~MapPanel() override;

  // The map drawn from its grid; a map not made shows why.
  void SetMap(std::shared_ptr<const SurveyMap> map);
  // A picture shown as it is, scaled to fit.
  void SetImage(const QImage& image);
  // A sentence: in the middle, or under the floor's plan when there is one.
  void SetText(const QString& text);

  // The floor's plan alone in its metres (PlanPicture), shown while there is no map; null off a
  // floor.
  void SetFloorPlan(std::shared_ptr<const survey::PlanLayer> plan);
  // A marker on the plan: its value and place in plan metres.
  struct PlacedMarker {
    QString label;
    double x = 0, y = 0;
  };
  void SetMarkers(std::vector<PlacedMarker> markers);
  const std::vector<PlacedMarker>& Markers() const { return markers_; }
  // Each marker's glyph and label in the panel (two boxes a marker, in the markers' order) as
  // drawn in `frame`; none off a plan.
  std::vector<QRectF> MarkerBoxes(const survey::MapFrame& frame) const;
  // While placing, a click on the plan is told to `placed` instead of doing nothing.
  void SetPlacing(bool placing);
  bool Placing() const { return placing_; }
  std::function<void(double x, double y)> placed;
  // A marker dragged to a new place, by its index in SetMarkers' list.
  std::function<void(size_t index, double x, double y)> moved;
  // A marker to remove (a right click on it).
  std::function<void(size_t index)> removed;
  // The quick-look of the map shown (or the picture); null with a sentence.
  const QImage& Image() const { return image_; }
  const QString& Text() const { return text_; }
  const SurveyMap* Map() const { return map_.get(); }

  // Where the map's ground stands in the panel now.
  survey::MapFrame Frame() const;
  // The whole map, as when it was shown.
  void ResetView();
  // Zooms in by `factor` (out below 1), the ground under `pixel` staying there.
  void ZoomAt(const QPointF& pixel, double factor);
  // Moves the map by `pixels`.
  void Pan(const QPointF& pixels);

  // What the map reads at a pixel of the panel.
  struct Reading {
    bool onMap = false;  // within the map's part of the panel
    bool hasLevel = false;
    float level = 0;  // dBm
    bool hasPlace = false;
    double latitude = 0, longitude = 0;  // WGS 84
    // A map in a floor plan's metres has no place on the earth: the plan's x and y instead.
    bool hasPlanMetres = false;
    double x = 0, y = 0;
    bool hasServer = false;
    MacAddress server;
    // A map of one metric reads that metric's value (and its unit) instead of the level.
    QString metric, unit;
    bool hasValue = false;
    float value = 0;
  };
  Reading ReadingAt(const QPointF& pixel) const;
  static QString ReadingText(const Reading& reading);
  // The line under the map.
  const QString& Status() const { return status_; }
  // Where the last drawing put north, the scale bar, the labels and the legend.
  const survey::MapDrawn& Drawn() const { return drawn_; }
  const QRectF& LegendBox() const { return legendBox_; }
  // The colours and legend of the map's metric; kLevels for a map of levels.
  const survey::BandStyle& Style() const { return style_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRectF MapArea() const;
  // The ground the panel shows: the map's (with its plan's extent), or the floor's plan alone.
  const survey::CoverageGrid* Ground() const;
  // Whether the ground is a floor plan's metres, where markers stand.
  bool PlanGround() const;
  // The band of the map's one metric; null for a map of levels.
  const survey::GridBand* Band() const;
  // The marker drawn under `pixel`, or -1.
  int MarkerAt(const QPointF& pixel) const;
  void DrawMarkers(QPainter& painter, const survey::MapFrame& frame) const;
  void DrawStatus(QPainter& painter, const QRectF& strip) const;
  QString Hint() const;
  void ShowReading(const QPointF& pixel);

  std::shared_ptr<const SurveyMap> map_;
  QImage cells_;
  survey::BandStyle style_;
  std::unique_ptr<survey::GridDegrees> degrees_;
  QImage image_;
  QString text_;
  // The view: the ground at the map area's centre and its scale. Until the user zooms or moves
  // it, the view follows the panel's size and shows the whole map.
  double centreEast_ = 0, centreNorth_ = 0, metresPerPixel_ = 1;
  bool whole_ = true;
  bool dragging_ = false;
  QPointF dragFrom_;
  // Whether the press being dragged has moved far enough to be a drag, not a click.
  QPointF pressedAt_;
  bool moved_ = false;
  std::shared_ptr<const survey::PlanLayer> floorPlan_;
  QImage floorImage_, mapPlanImage_;  // over the layers' pixels
  std::vector<PlacedMarker> markers_;
  bool placing_ = false;
  int draggedMarker_ = -1;
  QString status_;
  survey::MapDrawn drawn_;
  QRectF legendBox_;
};

}  // namespace orvane::ui
