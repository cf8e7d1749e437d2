// Positions from the marker key: indoors the receivers log no fix, so the surveyor presses the
// marker key at known spots and a markers file says where each spot is on the floor plan (and,
// where known, on the globe). Between two presses the receiver is taken to have walked a straight
// line at a steady pace.
//
// The presses' times must be known before the records between them are placed, so each log is
// read twice: ScanMarkers (survey/pipeline.h) collects its presses (one entry per press of a listed
// marker, and one per break of the track), then the survey's pass places every sighting through a
// MarkerPlacer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/observations.h"

namespace orvane::survey {

// One row of a markers file: the marker's value as the log records it, its place on the plan in
// metres (x to the right, y up) and, in a file with the two columns, its place on the globe.
struct MarkerPlace {
  std::string value;
  double x = 0, y = 0;
  double latitude = 0, longitude = 0;
  int line = 0;  // in the file, counted from 1
};

// A marker's value as the file and the log are matched by: surrounding blanks are no part of it
// (a VTA unit pads its texts, a spreadsheet its cells).
std::string_view MarkerValue(std::string_view recorded);

struct MarkerFile {
  std::vector<MarkerPlace> rows;
  bool geographic = false;  // every row gives latitude and longitude
};

// Reads a markers file: the header "marker,x,y" or "marker,x,y,latitude,longitude" and a row per
// marker. False with `error` naming the file, and the line where one is at fault.
bool ReadMarkers(const std::string& path, MarkerFile& file, std::string& error);

// The file's text as ReadMarkers reads it back: the header with latitude and longitude when the
// file is geographic, a row per marker in order, metres to the centimetre and degrees to the
// ten-millionth (about a centimetre), a value quoted where it holds a comma or a quote.
std::string MarkersFileText(const MarkerFile& file);

// A marker becoming a value: the start of a stretch of the walk (`row` of the file), or a break
// of the track (`row` kNoRow: a value the file does not list, or lists fewer times).
struct MarkerEvent {
  static constexpr size_t kNoRow = static_cast<size_t>(-1);
  size_t row = kNoRow;
  int64_t ordinal = 0;  // the observation that began it, counted from 1 in the log
  ObservedTime clock;
};

struct LogMarkers {
  std::vector<MarkerEvent> events;  // in the log's order
  int64_t fixes = 0;                // GPS fixes with a position
};

struct MarkerScan {
  std::vector<LogMarkers> logs;  // one per log given, in order
  // Why the survey cannot be placed from these markers (a listed marker no log records, no
  // press in any log, fixes beside markers without geographic positions); empty when it can.
  std::string problem;
  bool stopped = false;
};

// Relays one log's observations to `to`, a position told before every observation (a sighting,
// a frame, a sweep, a press) made between two listed presses while the GPS has no fix, and the
// loss of it before the first made outside them, so each line of a conversion has its own:
// interpolated by the log's clock (the receiver's where the format keeps one, else the GPS time)
// where both presses and the observation have one of the same kind, else by the place of the
// observation between the presses. A clock of whole seconds gives every record of one second the
// same place: one position a second, as the walk's truth has it. The positions of a file without
// geographic ones are plan metres carried as degrees (PlanMetres).
class MarkerPlacer final : public Observer {
 public:
  MarkerPlacer(const MarkerFile& file, const LogMarkers& log, Observer& to)
      : file_(file), log_(log), to_(to) {}
  void Fix(const FixObservation& f) override;
  void Sighting(const ApSighting& s) override;
  void Frame(const CapturedFrame& f) override;
  void Sweep(const SpectrumSweep& s) override;
  void Marker(const MarkerObservation& m) override;
  // Not counted among the records a place is interpolated by: the scan of the presses does not
  // count it either. It takes the place told before it.
  void Per(const PerObservation& p) override { to_.Per(p); }

 private:
  // Tells `to_` where the observation next told was made, by its pacing clock; `time` goes
  // with the position told.
  void Place(const ObservedTime& clock, const ObservedTime& time);

  const MarkerFile& file_;
  const LogMarkers& log_;
  Observer& to_;
  int64_t ordinal_ = 0;
  size_t next_ = 0;    // the first event not yet begun
  bool gps_ = false;   // the GPS has a fix now
  bool told_ = false;  // the position last told to `to_` is one of ours
  double toldLatitude_ = 0, toldLongitude_ = 0;
};

}  // namespace orvane::survey
