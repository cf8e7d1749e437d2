// The records an 802.11b survey receiver of the Vantor family logs on a walk through a site
// (logbuild/site.h): each second a GPS fix and a clock stamp, the beacons of the access points
// heard (levels from the site's signal model, more often bad when weak), probe requests and
// responses, data frames with their ACKs, and channel and full spectra. Both framings log the
// same records; only the third generation uses record type 10 for some of its beacons.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "logbuild/dot11.h"
#include "logbuild/gps_message.h"
#include "logbuild/site.h"

namespace orvane::logbuild {

struct SurveyRecord {
  uint8_t type;
  Bytes payload;
};

class VantorSurvey {
 public:
  VantorSurvey(uint64_t seed, bool thirdGeneration, FixLoss loss = {});
  VantorSurvey(uint64_t seed, bool thirdGeneration, const WalkPlan& plan);
  // Appends the records of the next second of the walk.
  void NextSecond(std::vector<SurveyRecord>& out);
  // The access points heard so far: where they stand, how near the walk came.
  std::vector<TrueAccessPoint> Truth() const { return walk_.Truth(); }
  std::vector<TrueLevel> TruthLevels() const { return walk_.TruthLevels(); }

 private:
  struct AccessPoint {
    Mac bssid;
    const char* ssid;
    uint8_t channel;
    bool privacy;
    size_t mounted;  // its number in the walk
    uint16_t sequence;
  };
  // A frame sent from `metres` away at `level` dBm.
  Capture CaptureFor(double metres, int level, uint8_t channel, uint8_t rate);

  SiteWalk walk_;
  bool thirdGeneration_;
  std::vector<AccessPoint> aps_;
  Mac station_;
  uint16_t stationSequence_ = 0;
  uint64_t tsf_ = 0;
  int seconds_ = 0;
  uint8_t scanChannel_ = 1;
  uint8_t marker_ = 0;  // in effect on an indoor walk
};

}  // namespace orvane::logbuild
