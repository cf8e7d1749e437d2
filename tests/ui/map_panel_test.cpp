// The Survey view's map panel on the offscreen platform: the map drawn at the panel's size, its
// zoom, pan and reset driven with the mouse, the reading under the cursor, and labels that keep
// clear of each other and of the furniture, in the panel and in the quick-look alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/geodesy.h"
#include "survey/coverage_grid.h"
#include "survey/coverage_render.h"
#include "ui/map_panel.h"

namespace orvane::ui {
namespace {

constexpr double kLatitude = 52.5163, kLongitude = 13.3777;  // UTM zone 33 north
const MacAddress kWest = *MacAddress::Parse("00:0A:95:9D:68:16");
const MacAddress kEast = *MacAddress::Parse("00:0C:41:4B:8B:3A");

// A site 40 m by 20 m heard every metre: its western half from kWest at -50 dBm, its eastern
// half from kEast at -70, walked along its middle, with `marks` at their places.
std::shared_ptr<SurveyMap> SiteMap(const std::vector<survey::MapMark>& marks, bool servers) {
  const LocalPlane plane = LocalPlane::At(kLatitude, kLongitude);
  survey::CoverageSamples in;
  for (int east = 0; east <= 40; ++east)
    for (int north = 0; north <= 20; ++north)
      in.samples.push_back({.longitude = plane.Longitude(east),
                            .latitude = plane.Latitude(north),
                            .rssi = east < 20 ? -50 : -70,
                            .server = servers ? (east < 20 ? kWest : kEast) : MacAddress{}});
  for (int east = 0; east < 40; ++east)
    in.track.push_back({.fromLongitude = plane.Longitude(east),
                        .fromLatitude = plane.Latitude(10),
                        .toLongitude = plane.Longitude(east + 1),
                        .toLatitude = plane.Latitude(10)});
  in.marks = marks;
  auto map = std::make_shared<SurveyMap>();
  std::string error;
  EXPECT_TRUE(survey::BuildCoverageGrid(in, survey::GridChoice{}, map->grid, error)) << error;
  map->image = survey::RenderCoverage(map->grid);
  map->made = true;
  return map;
}

survey::MapMark MarkAt(double east, double north, std::string label) {
  const LocalPlane plane = LocalPlane::At(kLatitude, kLongitude);
  return {.longitude = plane.Longitude(east), .latitude = plane.Latitude(north), .label = label};
}

void Wheel(QWidget& w, const QPointF& at, int delta) {
  QWheelEvent e(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &e);
}

void Mouse(QWidget& w, QEvent::Type type, const QPointF& at, Qt::MouseButton button,
           Qt::MouseButtons held) {
  QMouseEvent e(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

void Hover(QWidget& w, const QPointF& at) {
  Mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

TEST(MapPanel, DrawsTheMapFillingThePanelAtEachSize) {
  const std::shared_ptr<SurveyMap> map = SiteMap({}, false);
  const std::array<uint8_t, 3> rgb = survey::LevelColour(-50);
  const QColor west(rgb[0], rgb[1], rgb[2]);
  for (const QSize size : {QSize(420, 260), QSize(1000, 560)}) {
    SCOPED_TRACE(size.width());
    MapPanel panel(nullptr);
    panel.resize(size);
    panel.SetMap(map);
    const QImage shot = panel.grab().toImage();
    ASSERT_EQ(shot.size(), size);
    // The western half of the ground is -50 dBm: about half the panel (less the legend, the
    // track and the no-data rim) is its colour, not the 40 % a scaled picture filled.
    int levelled = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) levelled += shot.pixelColor(x, y) == west;
    EXPECT_GT(levelled, shot.width() * shot.height() * 3 / 10);
    // The whole map spans the panel one way or the other.
    const survey::MapFrame f = panel.Frame();
    const double across = map->grid.width * map->grid.cell / f.metresPerPixel;
    const double down = map->grid.height * map->grid.cell / f.metresPerPixel;
    EXPECT_TRUE(std::abs(across - f.area.width()) < 1 || std::abs(down - f.area.height()) < 1)
        << across << " " << down;
    // The legend in dBm at the panel's font, with its minus signs, inside the panel.
    EXPECT_TRUE(survey::LegendTexts().contains("-70"));
    EXPECT_TRUE(QRectF(panel.rect()).contains(panel.LegendBox()));
    EXPECT_GE(panel.LegendBox().height(), 8 * panel.fontMetrics().height());
  }
}

TEST(MapPanel, WheelZoomsAboutTheCursorDragMovesDoubleClickShowsTheWhole) {
  MapPanel panel(nullptr);
  panel.resize(600, 400);
  panel.SetMap(SiteMap({}, false));
  const survey::MapFrame whole = panel.Frame();

  const QPointF cursor(150, 120);
  const survey::CoverageGrid::Point under = whole.Ground(cursor);
  Wheel(panel, cursor, 240);  // two notches in
  const survey::MapFrame in = panel.Frame();
  EXPECT_NEAR(in.metresPerPixel, whole.metresPerPixel / (1.25 * 1.25), 1e-9);
  EXPECT_NEAR(in.Ground(cursor).east, under.east, 1e-6);
  EXPECT_NEAR(in.Ground(cursor).north, under.north, 1e-6);
  Wheel(panel, cursor, -120);
  EXPECT_NEAR(panel.Frame().metresPerPixel, whole.metresPerPixel / 1.25, 1e-9);

  // Dragged 50 px right and 30 down, the ground under the press follows the cursor.
  const survey::MapFrame before = panel.Frame();
  const QPointF from(300, 200), to(350, 230);
  Mouse(panel, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  Mouse(panel, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  Mouse(panel, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  Mouse(panel, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  const survey::MapFrame moved = panel.Frame();
  EXPECT_EQ(moved.metresPerPixel, before.metresPerPixel);
  EXPECT_NEAR(moved.Ground(to).east, before.Ground(from).east, 1e-6);
  EXPECT_NEAR(moved.Ground(to).north, before.Ground(from).north, 1e-6);

  // A double click, or Home, shows the whole map again; a moved view keeps its scale when the
  // panel is resized, the whole one follows the panel.
  QTest::mouseDClick(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(panel.Frame().metresPerPixel, whole.metresPerPixel);
  EXPECT_EQ(panel.Frame().west, whole.west);
  Wheel(panel, cursor, 120);
  const double zoomed = panel.Frame().metresPerPixel;
  panel.resize(700, 500);
  EXPECT_EQ(panel.Frame().metresPerPixel, zoomed);
  QTest::keyClick(&panel, Qt::Key_Home);
  EXPECT_EQ(panel.Frame().metresPerPixel,
            survey::FitFrame(panel.Map()->grid, panel.Frame().area).metresPerPixel);
}

TEST(MapPanel, HoverReadsTheLevelThePlaceAndTheServer) {
  // The marks stand where the reading's place can be checked against degrees given.
  const std::vector<survey::MapMark> marks = {MarkAt(8, 12, "west"), MarkAt(33, 6, "east")};
  struct Case {
    bool servers;
    const char* west;
    const char* east;
  };
  for (const Case c : {Case{true, "server 00:0A:95:9D:68:16", "server 00:0C:41:4B:8B:3A"},
                       Case{false, nullptr, nullptr}}) {
    SCOPED_TRACE(c.servers);
    MapPanel panel(nullptr);
    panel.resize(800, 500);
    panel.SetMap(SiteMap(marks, c.servers));
    const survey::CoverageGrid& grid = panel.Map()->grid;
    for (size_t i = 0; i < marks.size(); ++i) {
      const QPointF at = panel.Frame().Pixel(grid.marks[i].at);
      const QPoint pixel = at.toPoint();
      Hover(panel, pixel);
      const MapPanel::Reading r = panel.ReadingAt(pixel);
      ASSERT_TRUE(r.hasLevel);
      EXPECT_EQ(std::lround(r.level), i == 0 ? -50 : -70);
      // The place in WGS 84, to within the pixel the cursor rounds to.
      const double slack = panel.Frame().metresPerPixel * 1.5 / kMetresPerDegree;
      ASSERT_TRUE(r.hasPlace);
      EXPECT_NEAR(r.latitude, marks[i].latitude, slack);
      EXPECT_NEAR(r.longitude, marks[i].longitude, slack * 2);
      const QString status = panel.Status();
      EXPECT_TRUE(status.startsWith(i == 0 ? "-50 dBm" : "-70 dBm")) << status.toStdString();
      EXPECT_TRUE(status.contains(QString::number(r.latitude, 'f', 6))) << status.toStdString();
      EXPECT_TRUE(status.contains(QStringLiteral("\u00B0 N"))) << status.toStdString();
      EXPECT_TRUE(status.contains(QStringLiteral("\u00B0 E"))) << status.toStdString();
      const char* server = i == 0 ? c.west : c.east;
      if (server)
        EXPECT_TRUE(status.contains(server)) << status.toStdString();
      else
        EXPECT_FALSE(status.contains("server")) << status.toStdString();
    }
    // Beyond the ground heard there is no level, and under the map no reading.
    Hover(panel, QPoint(2, 2));
    EXPECT_TRUE(panel.Status().startsWith("no data")) << panel.Status().toStdString();
    Hover(panel, QPoint(400, panel.height() - 2));
    EXPECT_FALSE(panel.Status().contains("dBm")) << panel.Status().toStdString();
  }
}

// A map in a floor plan's metres reads the plan's x and y, and no place on the earth: its
// metres are no UTM zone's.
TEST(MapPanel, AMapInPlanMetresReadsXAndY) {
  survey::CoverageSamples in;
  in.planMetres = true;
  for (int x = 0; x <= 30; ++x)
    for (int y = 0; y <= 10; ++y)
      in.samples.push_back({.longitude = PlanMetres::ToDegrees(x),
                            .latitude = PlanMetres::ToDegrees(y),
                            .rssi = -60,
                            .server = {}});
  auto map = std::make_shared<SurveyMap>();
  std::string error;
  ASSERT_TRUE(survey::BuildCoverageGrid(in, survey::GridChoice{}, map->grid, error)) << error;
  ASSERT_EQ(map->grid.epsg, 0);
  map->made = true;
  MapPanel panel(nullptr);
  panel.resize(800, 500);
  panel.SetMap(map);
  const QPoint pixel = panel.Frame().Pixel({.east = 12, .north = 4}).toPoint();
  Hover(panel, pixel);
  const MapPanel::Reading r = panel.ReadingAt(pixel);
  EXPECT_FALSE(r.hasPlace);
  ASSERT_TRUE(r.hasPlanMetres);
  EXPECT_NEAR(r.x, 12, panel.Frame().metresPerPixel);
  EXPECT_NEAR(r.y, 4, panel.Frame().metresPerPixel);
  const std::string status = panel.Status().toStdString();
  EXPECT_EQ(status.rfind("-60 dBm", 0), 0u) << status;
  EXPECT_NE(status.find(" m, y "), std::string::npos) << status;
  EXPECT_EQ(status.find("\u00B0"), std::string::npos) << status;
}

// Every label inside the map, clear of every other and of the furniture.
void ExpectClear(const survey::MapDrawn& drawn, const QRectF& area,
                 const std::vector<QRectF>& furniture, size_t marks) {
  EXPECT_FALSE(drawn.labels.empty());
  EXPECT_LT(drawn.labels.size(), marks);  // fifteen names within metres cannot all be written
  for (size_t i = 0; i < drawn.labels.size(); ++i) {
    const QRectF& a = drawn.labels[i].box;
    EXPECT_TRUE(area.contains(a)) << drawn.labels[i].text.toStdString();
    for (const QRectF& f : furniture) EXPECT_FALSE(a.intersects(f));
    for (size_t j = i + 1; j < drawn.labels.size(); ++j)
      EXPECT_FALSE(a.intersects(drawn.labels[j].box))
          << drawn.labels[i].text.toStdString() << " / " << drawn.labels[j].text.toStdString();
  }
}

TEST(MapPanel, LabelsOfACrowdedMapNeverOverlapEachOtherOrTheFurniture) {
  // Fifteen access points within a few metres, one near the scale bar's corner.
  std::vector<survey::MapMark> marks;
  for (int i = 0; i < 14; ++i)
    marks.push_back(MarkAt(18 + (i % 5) * 1.2, 9 + (i / 5) * 1.5,
                           "Access point number " + std::to_string(i + 1)));
  marks.push_back(MarkAt(1, 1, "By the scale bar"));
  const std::shared_ptr<SurveyMap> map = SiteMap(marks, false);

  MapPanel panel(nullptr);
  panel.resize(640, 400);
  panel.SetMap(map);
  for (int zoom : {0, 360}) {
    SCOPED_TRACE(zoom);
    Wheel(panel, QPointF(320, 180), zoom);
    panel.grab();
    ExpectClear(panel.Drawn(), panel.Frame().area,
                {panel.Drawn().scaleBar, panel.Drawn().north, panel.LegendBox()}, marks.size());
  }

  // The quick-look places them by the same rule.
  survey::MapDrawn drawn;
  const QImage image = survey::RenderCoverage(map->grid, &drawn);
  ASSERT_FALSE(image.isNull());
  const survey::QuickLookLayout l = survey::QuickLookLayoutOf(map->grid);
  ExpectClear(drawn, QRectF(l.mapLeft, l.mapTop, l.mapWidth, l.mapHeight),
              {drawn.scaleBar, drawn.north}, marks.size());
}

// On a floor the access points' labels keep clear of the floor's markers, drawn over the map.
TEST(MapPanel, LabelsKeepClearOfTheFloorsMarkers) {
  survey::CoverageSamples in;
  in.planMetres = true;
  for (int x = 0; x <= 30; ++x)
    for (int y = 0; y <= 10; ++y)
      in.samples.push_back({.longitude = PlanMetres::ToDegrees(x),
                            .latitude = PlanMetres::ToDegrees(y),
                            .rssi = -60,
                            .server = {}});
  std::vector<MapPanel::PlacedMarker> markers;
  for (int i = 0; i < 6; ++i) {
    // Each access point where a marker was pressed: its label's first place is the marker's.
    const double x = 3 + i * 5, y = 5;
    in.marks.push_back({.longitude = PlanMetres::ToDegrees(x),
                        .latitude = PlanMetres::ToDegrees(y),
                        .label = "AP " + std::to_string(i)});
    markers.push_back({.label = QString::number(i + 1), .x = x + 0.3, .y = y});
  }
  auto map = std::make_shared<SurveyMap>();
  std::string error;
  ASSERT_TRUE(survey::BuildCoverageGrid(in, survey::GridChoice{}, map->grid, error)) << error;
  map->made = true;
  MapPanel panel(nullptr);
  panel.resize(800, 400);
  panel.SetMap(map);
  panel.SetMarkers(markers);
  panel.grab();
  const std::vector<QRectF> boxes = panel.MarkerBoxes(panel.Frame());
  ASSERT_EQ(boxes.size(), 2 * markers.size());
  EXPECT_FALSE(panel.Drawn().labels.empty());
  for (const survey::PlacedLabel& label : panel.Drawn().labels)
    for (const QRectF& box : boxes)
      EXPECT_FALSE(label.box.intersects(box)) << label.text.toStdString();
}

}  // namespace
}  // namespace orvane::ui
