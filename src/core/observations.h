// What a record was, beside the line it gives: a GPS fix, an access point heard, a frame
// captured, a spectrum swept. Consumers that need meaning rather than cells (an access-point
// table, coverage maps, capture files) listen for these; a reader tells whoever listens and
// knows nothing of them, and with nobody listening it tells nothing at all.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/address.h"
#include "base/calendar.h"

namespace orvane {

// Where a line or an observation was taken: the latest GPS message read before it, while that
// message reports a 2D or 3D fix on the globe. After a message without one there is no position
// until the next fix.
struct Position {
  bool valid = false;        // no fix now (none yet, or lost): no geometry
  bool hasAltitude = false;  // the latest fix is 3D
  double longitude = 0.0;    // WGS 84, decimal degrees, east positive
  double latitude = 0.0;     // WGS 84, decimal degrees, north positive
  double altitude = 0.0;     // metres
};

// A date and time of day, from the GPS receiver (UTC) or, in a log without one yet, from the
// receiver's own clock.
struct ObservedTime {
  enum class Source : uint8_t { kNone, kGps, kReceiverClock };
  Source source = Source::kNone;
  int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool Valid() const { return source != Source::kNone; }

  // The time a clock gave, or none where its numbers are not a real instant (a damaged record).
  static ObservedTime Of(Source source, int year, int month, int day, int hour, int minute,
                         int second) {
    if (!IsRealInstant(year, month, day, hour, minute, second)) return {};
    return {source,
            static_cast<int16_t>(year),
            static_cast<int16_t>(month),
            static_cast<int16_t>(day),
            static_cast<int16_t>(hour),
            static_cast<int16_t>(minute),
            static_cast<int16_t>(second)};
  }
};

// Told when the receiver reports a position, and when it stops reporting one (`where` not
// valid): from then on, nothing heard has a position until the next fix. Listeners take the
// position they are told, valid or not.
struct FixObservation {
  Position where;
  ObservedTime time;
  int dilution = 0;  // the receiver's dilution of precision, in its tenths
};

enum class Privacy : uint8_t { kUnknown, kOpen, kEncrypted };

// What kind of network an address belongs to: an access point's (infrastructure) or stations
// talking among themselves (ad hoc).
enum class BssKind : uint8_t { kUnknown, kInfrastructure, kAdHoc };

// An access point (or station) heard: from a beacon, a probe response, a survey entry.
struct ApSighting {
  MacAddress bssid;
  std::string_view ssid;  // empty when the record names none; valid during the call only
  bool hasSsid = false;
  int channel = 0;  // 0: the record gives none
  bool hasRssi = false;
  int rssi = 0;  // dBm
  Privacy privacy = Privacy::kUnknown;
  BssKind kind = BssKind::kUnknown;
  ObservedTime time;
  // The receiver's own clock as its latest stamp gave it, where the format keeps one, even once
  // the GPS tells `time`: a marker's clock is told in it, and a GPS without a fix may tell a
  // time that stands still.
  ObservedTime clock;
};

// A received 802.11 frame, its bytes exactly as captured.
struct CapturedFrame {
  std::span<const uint8_t> bytes;  // valid during the call only
  int rate = 0;                    // in 100 kbit/s; 0: unknown
  int channel = 0;
  int rssi = 0;  // dBm
  bool good = false;
  ObservedTime time;
  ObservedTime clock;  // as a sighting's
};

// One sweep of a spectrum: levels over channels or frequency points.
struct SpectrumSweep {
  int channel = 0;                 // the channel swept; 0 for a sweep over the whole band
  std::span<const double> levels;  // dBm; valid during the call only
  ObservedTime time;
  ObservedTime clock;  // as a sighting's
};

// The surveyor pressed the receiver's marker key, or the record carries the marker it set: a
// known spot on the walk. Told for each record that carries one, also while the same marker stays
// in effect; whoever listens decides when a marker begins.
struct MarkerObservation {
  // As the log records it (a byte as its decimal text); valid during the call only.
  std::string_view value;
  ObservedTime clock;  // the receiver's clock where the format keeps one, else the GPS time
};

// The receiver's own measure of the frames it lost: its packet error rate, on a channel.
struct PerObservation {
  int channel = 0;       // 0: the record gives none
  double percent = 0.0;  // of the frames expected, those lost or received in error
  ObservedTime time;
};

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void Fix(const FixObservation&) {}
  virtual void Sighting(const ApSighting&) {}
  virtual void Frame(const CapturedFrame&) {}
  virtual void Sweep(const SpectrumSweep&) {}
  virtual void Marker(const MarkerObservation&) {}
  virtual void Per(const PerObservation&) {}
};

}  // namespace orvane
