// What the writer tests share: columns made in one line.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "core/rows.h"
#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"
#include "logbuild/vt3.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace orvane::testing {

inline Column Col(std::string title, FieldKind kind, uint8_t decimals = 0) {
  Column c;
  c.title = std::move(title);
  c.kind = kind;
  c.decimals = decimals;
  return c;
}

// The column of a field its log format pads to a width.
inline Column Padded(Column c, Padding padding = Padding::kTrailing) {
  c.padding = padding;
  return c;
}

// A GPS message of 2 May 2004, 13:30 and `second`, at the place given, 43.21 m up, with the
// status byte given (0xE0 a 3D fix, 0xC0 a 2D fix, 0x60 acquiring satellites).
inline logbuild::GpsFix SurveyFix(uint8_t second, double latitude, double longitude,
                                  uint8_t status) {
  logbuild::GpsFix f;
  f.year = 2004;
  f.month = 5;
  f.day = 2;
  f.hour = 13;
  f.minute = 30;
  f.second = second;
  f.latitude = static_cast<int32_t>(std::lround(latitude * 3600000.0));
  f.longitude = static_cast<int32_t>(std::lround(longitude * 3600000.0));
  f.height = 4321;
  f.dop = 17;
  f.status = status;
  return f;
}

// The address of the one access point of FixLossLog.
inline constexpr logbuild::Mac kFixLossAp = {0x02, 0x4F, 0x52, 0x00, 0x00, 0x01};

// A VT3 walk of four beacons of kFixLossAp on 2 May 2004: -60 dBm after a 3D fix at 13:30:10
// (51.5007, -0.1246); -40 while the fix is lost (the receiver repeats that position with
// "Acquiring Satellites"); -45 after a damaged message, lost too, whose date and hour are
// impossible (month 154, hour 71); -58 after a 2D fix at 13:30:30 (51.5020, -0.1230). Only the
// first and the last are heard at a position, and only those two have a time.
inline logbuild::Bytes FixLossLog() {
  logbuild::VT3Log log;
  log.header();
  logbuild::dot11::ApBody lab;
  lab.ssid = "lab";
  lab.channel = 6;
  auto beacon = [&](int8_t rssi, uint16_t sequence) {
    logbuild::Capture c;
    c.channel = 6;
    c.rssi = rssi;
    log.record(
        6, logbuild::CapturePayload(c, logbuild::dot11::BeaconFrame(kFixLossAp, sequence, lab)));
  };
  auto gps = [&](uint8_t second, double latitude, double longitude, uint8_t status) {
    logbuild::GpsFix f = SurveyFix(second, latitude, longitude, status);
    if (second == 12) {
      f.month = 154;
      f.hour = 71;
    }
    const logbuild::GpsMessage m = logbuild::BuildGpsMessage(f);
    log.record(7, logbuild::Bytes(m.begin(), m.end()));
  };
  gps(10, 51.5007, -0.1246, 0xE0);
  beacon(-60, 1);
  gps(11, 51.5007, -0.1246, 0x60);  // Acquiring Satellites
  beacon(-40, 2);
  gps(12, 51.5007, -0.1246, 0x60);  // damaged: no real date or time
  beacon(-45, 3);
  gps(30, 51.5020, -0.1230, 0xC0);  // a 2D fix
  beacon(-58, 4);
  return log.bytes();
}

}  // namespace orvane::testing
