// The records an 802.11b survey receiver of the Vantor family logs on a walk: each second a GPS
// fix and a clock stamp, the beacons of the access points in range (weaker and more often bad
// further away), probe requests and responses, data frames with their ACKs, and channel and
// full spectra. Both framings log the same records; only the third generation uses record type
// 10 for some of its beacons.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"

namespace orvane::logbuild {

struct SurveyRecord {
  uint8_t type;
  Bytes payload;
};

class VantorSurvey {
 public:
  VantorSurvey(uint64_t seed, bool thirdGeneration);
  // Appends the records of the next second of the walk.
  void NextSecond(std::vector<SurveyRecord>& out);

 private:
  struct AccessPoint {
    Mac bssid;
    const char* ssid;
    uint8_t channel;
    bool privacy;
    double north, east;  // metres from the start of the walk
    uint16_t sequence;
  };
  Capture CaptureFor(double metres, uint8_t channel, uint8_t rate);
  double DistanceTo(const AccessPoint& ap) const;

  SurveyWalk walk_;
  bool thirdGeneration_;
  GpsFix start_;
  std::vector<AccessPoint> aps_;
  Mac station_;
  uint16_t stationSequence_ = 0;
  uint64_t tsf_ = 0;
  int seconds_ = 0;
  uint8_t scanChannel_ = 1;
};

}  // namespace orvane::logbuild
