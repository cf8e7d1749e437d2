// The preview's track is a surveyor's first look at where a log was heard: it must not colour a
// place with what was heard after the receiver lost its fix there.
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QValueAxis>
#include <cmath>
#include <memory>
#include <string>

#include "core/identify.h"
#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"
#include "logbuild/vt3.h"
#include "readers/registry.h"
#include "scan_end.h"
#include "support/temp_dir.h"
#include "survey/coverage.h"
#include "survey/coverage_render.h"
#include "ui/preview.h"

namespace orvane::ui {
namespace {

namespace dot11 = logbuild::dot11;

TEST(PreviewTrack, WhatIsHeardWhileTheFixIsLostColoursNoPoint) {
  logbuild::VT3Log log;
  log.header();
  dot11::ApBody lab;
  lab.ssid = "lab";
  lab.channel = 6;
  auto beacon = [&](int8_t rssi) {
    logbuild::Capture c;
    c.channel = 6;
    c.rssi = rssi;
    log.record(6, logbuild::CapturePayload(
                      c, dot11::BeaconFrame({0x00, 0x40, 0x96, 0x3A, 0x11, 0x07}, 1, lab)));
  };
  auto gps = [&](double latitude, uint8_t status) {
    logbuild::GpsFix fix;
    fix.latitude = static_cast<int32_t>(latitude * 3600000);
    fix.longitude = -446400;  // -0.124 degrees
    fix.status = status;
    const logbuild::GpsMessage m = logbuild::BuildGpsMessage(fix);
    log.record(7, logbuild::Bytes(m.begin(), m.end()));
  };
  gps(51.5000, 0xE0);
  beacon(-60);
  gps(51.5000, 0x60);  // Acquiring Satellites, the last position repeated
  beacon(-30);
  gps(51.5010, 0xE0);
  beacon(-58);
  testing::TempDir dir;
  const std::string path = dir.Write("walk.vt3", log.bytes());

  std::optional<Identified> found = Identify(path, Formats());
  ASSERT_TRUE(found);
  std::shared_ptr<Product> product = std::move(found->product);
  int ap = -1, rssi = -1;
  for (int t = 0; t < product->TypeCount(); ++t)
    if (product->TypeName(t) == "AP/Sta Data") ap = t;
  ASSERT_GE(ap, 0);
  for (int f = 0; f < product->FieldCount(ap); ++f)
    if (product->FieldName(ap, f) == "RSSI") rssi = f;
  ASSERT_GE(rssi, 0);
  Selection selection = Selection::Nothing(product->TypeCount());
  selection.Select(ap, 0);
  selection.Check(ap, rssi);

  PreviewScan scan(product, selection);
  ASSERT_TRUE(RunScanToEnd(scan));
  ASSERT_EQ(scan.Track().size(), 2u);
  ASSERT_TRUE(scan.Track()[0].rssi);
  EXPECT_EQ(*scan.Track()[0].rssi, -60);
  ASSERT_TRUE(scan.Track()[1].rssi);
  EXPECT_EQ(*scan.Track()[1].rssi, -58);
}

// The track in metres, a metre as long across as up, each place in the colour the maps give its
// level: -55 dBm is the maps' -55 dBm whatever else the log heard.
TEST(PreviewTrack, IsDrawnInMetresOnTheMapsColourScale) {
  logbuild::VT3Log log;
  log.header();
  dot11::ApBody lab;
  lab.ssid = "lab";
  lab.channel = 6;
  struct Stop {
    int32_t latitude, longitude;  // milliarcseconds
    int8_t rssi;
  };
  // 51.5 N: a degree east is 0.62 of a degree north. The walk goes about 100 m north and
  // 100 m east.
  const Stop stops[] = {
      {185400000, -446400, -55}, {185403240, -446400, -85}, {185403240, -441380, -61}};
  for (const Stop& stop : stops) {
    logbuild::GpsFix fix;
    fix.latitude = stop.latitude;
    fix.longitude = stop.longitude;
    fix.status = 0xE0;
    const logbuild::GpsMessage m = logbuild::BuildGpsMessage(fix);
    log.record(7, logbuild::Bytes(m.begin(), m.end()));
    logbuild::Capture c;
    c.channel = 6;
    c.rssi = stop.rssi;
    log.record(6, logbuild::CapturePayload(
                      c, dot11::BeaconFrame({0x00, 0x40, 0x96, 0x3A, 0x11, 0x07}, 1, lab)));
  }
  testing::TempDir dir;
  const std::string path = dir.Write("walk.vt3", log.bytes());
  std::optional<Identified> found = Identify(path, Formats());
  ASSERT_TRUE(found);
  std::shared_ptr<Product> product = std::move(found->product);
  int ap = -1, rssi = -1;
  for (int t = 0; t < product->TypeCount(); ++t)
    if (product->TypeName(t) == "AP/Sta Data") ap = t;
  ASSERT_GE(ap, 0);
  for (int f = 0; f < product->FieldCount(ap); ++f)
    if (product->FieldName(ap, f) == "RSSI") rssi = f;
  Selection selection = Selection::Nothing(product->TypeCount());
  selection.Select(ap, 0);
  selection.Check(ap, rssi);

  auto* preview = new PreviewDialog(product, selection, "walk");
  QSignalSpy ended(preview, &PreviewDialog::scanEnded);
  preview->show();
  ASSERT_TRUE(ended.wait(60000));
  auto* view = preview->findChild<QChartView*>("PreviewTrack");
  ASSERT_NE(view, nullptr);
  QChart* chart = view->chart();
  QScatterSeries* heard = nullptr;
  for (QAbstractSeries* s : chart->series())
    if (s->name() == "RSSI (dBm)") heard = qobject_cast<QScatterSeries*>(s);
  ASSERT_NE(heard, nullptr);
  ASSERT_EQ(heard->count(), 3);

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::array<uint8_t, 3> rgb = survey::LevelColour(stops[i].rssi);
    EXPECT_EQ(
        heard->pointConfiguration(i).value(QXYSeries::PointConfiguration::Color).value<QColor>(),
        QColor(rgb[0], rgb[1], rgb[2]));
  }
  // East and north of the first fix.
  EXPECT_NEAR(heard->at(0).x(), 0, 1e-9);
  EXPECT_NEAR(heard->at(0).y(), 0, 1e-9);
  EXPECT_NEAR(heard->at(1).y(), 100, 1);
  EXPECT_NEAR(heard->at(2).x(), 97, 2);
  const auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->titleText(), "East (m)");

  // Equal aspect once the plot has its shape: 100 m across is as many pixels as 100 m up.
  auto pixels = [&](QPointF to) {
    const QPointF a = chart->mapToPosition(QPointF(0, 0), heard);
    const QPointF b = chart->mapToPosition(to, heard);
    return std::hypot(b.x() - a.x(), b.y() - a.y());
  };
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return std::abs(pixels({100, 0}) - pixels({0, 100})) < 0.01 * pixels({0, 100});
  })) << pixels({100, 0})
      << " " << pixels({0, 100});
  EXPECT_GT(pixels({100, 0}), 20);

  // The scale beside the plot is the maps' legend, in dBm.
  QWidget* scale = preview->findChild<QWidget*>("PreviewScale");
  ASSERT_NE(scale, nullptr);
  EXPECT_TRUE(scale->isVisible());
  EXPECT_TRUE(survey::LegendTexts().front().contains("dBm"));
  preview->close();
}

}  // namespace
}  // namespace orvane::ui
