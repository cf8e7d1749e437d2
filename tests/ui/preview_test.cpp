// The preview's track is a surveyor's first look at where a log was heard: it must not colour a
// place with what was heard after the receiver lost its fix there.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/identify.h"
#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"
#include "logbuild/vt3.h"
#include "readers/registry.h"
#include "scan_end.h"
#include "support/temp_dir.h"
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

}  // namespace
}  // namespace orvane::ui
