// What the logs hold, log by log, for the report's summary and its data quality: when each was
// walked, for how long and how far, how much of that time had a position (a GPS fix, or one
// placed between marker presses), the gaps without one, and where its first position was. A
// product of the survey's pass: its memory is a few numbers a log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/observations.h"
#include "survey/ap_table.h"
#include "survey/pipeline.h"

namespace orvane::report {

// A stretch longer than this without a position is a gap: a walker covers tens of metres in it.
inline constexpr int64_t kGapSeconds = 30;
// Steps between two positions longer than this are no walk (a jump after a lost fix).
inline constexpr double kLongestStepMetres = 50.0;

struct LogFacts {
  survey::Stamp first, last;  // the earliest and latest time heard in the log; invalid: none
  int64_t sightings = 0;
  int64_t fixes = 0;          // positions told
  int64_t seconds = 0;        // from the first time to the last
  int64_t placedSeconds = 0;  // of those, with a position
  int64_t gaps = 0;           // stretches of kGapSeconds or more without a position
  int64_t longestGap = 0;     // seconds
  double metres = 0;          // walked, position to position
  bool placed = false;        // a position was told
  double firstLatitude = 0, firstLongitude = 0;
  // Bytes the reader took, of the file's bytes: what is left is the unconverted tail (filled in
  // from the walk's outcome and the file's size).
  int64_t done = 0, total = 0;
};

class LogFactsProduct final : public survey::SurveyProduct {
 public:
  // Positions in a floor plan's metres (carried as degrees) walk their distance in those.
  explicit LogFactsProduct(bool planMetres) : planMetres_(planMetres) {}
  Start BeginLog(size_t index, const std::string& path) override;
  void Fix(const FixObservation& f) override;
  void Sighting(const ApSighting& s) override;
  // Once the pass has ended.
  const std::vector<LogFacts>& Logs();

 private:
  // The times of one clock in a log: the GPS's, or the receiver's own where no GPS time came.
  struct Clock {
    survey::Stamp first, last;
    bool any = false;
    int64_t lastKey = 0;
    bool placed = false;  // a position held at the latest time
    int64_t seconds = 0, placedSeconds = 0, gaps = 0, longestGap = 0;
    int64_t unplacedSince = 0;
    void Tick(const ObservedTime& time, bool placedFrom);
    void Close();
  };
  void Heard(const ObservedTime& time);
  void EndCurrent();

  bool planMetres_ = false;
  std::vector<LogFacts> logs_;
  Clock gps_, receiver_;
  bool placedNow_ = false;
  bool hasWhere_ = false;
  bool closed_ = false;
  double lastLatitude_ = 0, lastLongitude_ = 0;
};

// A channel's band as people name it: "2.4 GHz" for 1 to 14, "5 GHz" for 32 to 177, else
// "other" (a number the logs give without a band).
std::string BandOf(int channel);

}  // namespace orvane::report
