/*
 * Folds a survey pass into one LogFacts per log. BeginLog closes the log before it and opens the
 * next; Fix and Sighting count into the newest entry and hand their times to Heard, which ticks
 * either the GPS clock or the receiver's. Both clocks run side by side, and EndCurrent copies out
 * just one. The last log has no BeginLog after it, so Logs closes it.
 */
#include "report/facts.h"

#include <algorithm>
#include <cmath>

#include "base/geodesy.h"

namespace orvane::report {

// The step up to `time` belongs to the state held before it, so `placed` changes only after the
// step is added. A position lost at 100 and back at 145 gives 45 seconds, none of them placed, and
// one gap of 45.
void LogFactsProduct::Clock::Tick(const ObservedTime& time, bool placedFrom) {
  const survey::Stamp stamp{time};
  const int64_t key = stamp.Key();
  if (!any) {
    any = true;
    first = last = stamp;
    lastKey = key;
    placed = placedFrom;
    unplacedSince = key;
    return;
  }
  // A clock set back (a receiver's reset) adds no time.
  if (key > lastKey) {
    const int64_t step = key - lastKey;
    seconds += step;
    if (placed) placedSeconds += step;
    last = stamp;
    lastKey = key;
  }
  if (placed != placedFrom) {
    if (placedFrom) {
      const int64_t gap = lastKey - unplacedSince;
      if (gap >= kGapSeconds) ++gaps;
      // Shorter stretches count here too, so the longest can be under kGapSeconds while `gaps`
      // stays 0.
      longestGap = std::max(longestGap, gap);
    } else {
      unplacedSince = lastKey;
    }
    placed = placedFrom;
  }
}

// Counts the stretch without a position that is still open when the log ends.
void LogFactsProduct::Clock::Close() {
  if (!any || placed) return;
  const int64_t gap = lastKey - unplacedSince;
  if (gap >= kGapSeconds) ++gaps;
  longestGap = std::max(longestGap, gap);
  placed = true;  // closed once
}

survey::SurveyProduct::Start LogFactsProduct::BeginLog(size_t index, const std::string&) {
  if (!logs_.empty()) EndCurrent();
  logs_.resize(index + 1);
  gps_ = {};
  receiver_ = {};
  placedNow_ = false;
  hasWhere_ = false;
  return Start::kRead;
}

void LogFactsProduct::EndCurrent() {
  gps_.Close();
  receiver_.Close();
  LogFacts& log = logs_.back();
  // A single GPS time is enough to set the receiver's clock aside.
  const Clock& c = gps_.any ? gps_ : receiver_;
  if (!c.any) return;
  log.first = c.first;
  log.last = c.last;
  log.seconds = c.seconds;
  log.placedSeconds = c.placedSeconds;
  log.gaps = c.gaps;
  log.longestGap = c.longestGap;
}

void LogFactsProduct::Heard(const ObservedTime& time) {
  if (!time.Valid()) return;
  (time.source == ObservedTime::Source::kGps ? gps_ : receiver_).Tick(time, placedNow_);
}

void LogFactsProduct::Fix(const FixObservation& f) {
  if (logs_.empty()) return;
  LogFacts& log = logs_.back();
  // The time up to this fix had the position that held before it.
  placedNow_ = f.where.valid;
  Heard(f.time);
  if (!f.where.valid) return;
  ++log.fixes;
  if (!log.placed) {
    log.placed = true;
    log.firstLatitude = f.where.latitude;
    log.firstLongitude = f.where.longitude;
  }
  // An invalid fix leaves the last position standing, so the next step spans the loss. If that is
  // too long it is dropped, and the walk goes on from the new position.
  if (hasWhere_) {
    double metres = 0;
    if (planMetres_) {
      metres = std::hypot(PlanMetres::ToMetres(f.where.longitude - lastLongitude_),
                          PlanMetres::ToMetres(f.where.latitude - lastLatitude_));
    } else {
      const LocalPlane plane = LocalPlane::At(lastLatitude_, lastLongitude_);
      metres = std::hypot(plane.East(f.where.longitude), plane.North(f.where.latitude));
    }
    if (metres <= kLongestStepMetres) log.metres += metres;
  }
  hasWhere_ = true;
  lastLatitude_ = f.where.latitude;
  lastLongitude_ = f.where.longitude;
}

void LogFactsProduct::Sighting(const ApSighting& s) {
  if (logs_.empty()) return;
  ++logs_.back().sightings;
  Heard(s.time);
}

const std::vector<LogFacts>& LogFactsProduct::Logs() {
  if (!logs_.empty() && !closed_) {
    EndCurrent();
    closed_ = true;
  }
  return logs_;
}

std::string BandOf(int channel) {
  if (channel >= 1 && channel <= 14) return "2.4 GHz";
  if (channel >= 32 && channel <= 177) return "5 GHz";
  return "other";
}

}  // namespace orvane::report
