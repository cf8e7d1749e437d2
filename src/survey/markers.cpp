/*
 * Reads and writes markers files, and gives observations made between two marker presses a
 * position. ReadMarkers splits each line into cells and checks them, stopping at the first fault.
 * MarkerPlacer numbers the observations as they pass and compares the number with the presses
 * scanned earlier from the same log. Where a listed press lies on either side and the GPS has no
 * fix, it interpolates between their two places and sends that as a fix before the observation
 * itself. The events must therefore come from a scan that counts the same kinds of observation.
 */
#include "survey/markers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

#include "base/geodesy.h"

namespace orvane::survey {

namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The cells of one CSV line; a quoted cell may hold commas and doubled quotes. False for a quote
// left open.
bool SplitCells(std::string_view line, std::vector<std::string>& cells) {
  // The line "A, ""B""",1.5,2 gives three cells: A, "B" with its quotes, then 1.5 and 2. The comma
  // inside the quotes does not split, and each doubled quote becomes one.
  cells.clear();
  std::string cell;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && Trim(cell).empty()) {
      // Blanks before the opening quote are dropped. A quote after other text does not get here
      // and is kept as a plain character.
      cell.clear();
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back(Trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  if (quoted) return false;
  cells.emplace_back(Trim(cell));
  return true;
}

// The whole text must be a number: 1.5m fails because characters are left over. from_chars takes
// no leading plus, so it is removed first, and it does read inf and nan, which the finite test
// turns away.
std::optional<double> Number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Seconds on one scale for any instant a log gives; only differences are used.
int64_t Seconds(const ObservedTime& t) {
  using namespace std::chrono;
  // Counting whole days lets a difference cross midnight or a month's end: 23:59:50 to 00:00:10 on
  // the next day is 20 seconds.
  const sys_days day = year{t.year} / month{static_cast<unsigned>(t.month)} /
                       std::chrono::day{static_cast<unsigned>(t.day)};
  return day.time_since_epoch().count() * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// A marker's value as a CSV cell the markers reader takes back unchanged: quoted when it holds
// a comma or a quote.
std::string CsvCell(const std::string& value) {
  const bool quote = value.find_first_of(",\"") != std::string::npos;
  if (!quote) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A place a hair west of the origin is still at 0.00, not at -0.00.
  if (std::string_view(text).find_first_not_of("-0.") == std::string_view::npos && text[0] == '-')
    return text + 1;
  return text;
}

}  // namespace

std::string_view MarkerValue(std::string_view recorded) {
  return Trim(recorded);
}

bool ReadMarkers(const std::string& path, MarkerFile& file, std::string& error) {
  // The file is emptied first, and after a failure it may hold the rows read before the fault, so
  // only a true result makes it usable.
  file = {};
  // Cleared so that a failed open does not report an error left by some earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  // A stream can open on a directory on some systems and fail only when read, so directories are
  // tested for by themselves.
  if (!in || std::filesystem::is_directory(path)) {
    const int why = in ? EISDIR : errno;
    error = path + ": cannot be read" + (why ? std::string(": ") + std::strerror(why) : "");
    return false;
  }
  const auto fail = [&](int line, const std::string& why) {
    error = path + ":" + std::to_string(line) + ": " + why;
    return false;
  };
  std::string text;
  std::vector<std::string> cells;
  size_t columns = 0;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    std::string_view view(text);
    // A UTF-8 byte order mark would otherwise become part of the first header cell, and the header
    // would not match.
    if (line == 1 && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    if (Trim(view).empty()) continue;
    if (!SplitCells(view, cells)) return fail(line, "a quote is not closed");
    // Zero columns means no header yet: the first line that is not blank must be it. Blank lines
    // are passed over but still counted, so the line numbers in errors match the file.
    if (columns == 0) {
      std::string header;
      for (const auto& c : cells) header += (header.empty() ? "" : ",") + Lower(c);
      if (header == "marker,x,y") {
        columns = 3;
      } else if (header == "marker,x,y,latitude,longitude") {
        columns = 5;
        file.geographic = true;
      } else {
        return fail(line, "the header must be \"marker,x,y\" or \"marker,x,y,latitude,longitude\"");
      }
      continue;
    }
    if (cells.size() != columns)
      return fail(line, "expected " + std::to_string(columns) + " cells, found " +
                            std::to_string(cells.size()));
    MarkerPlace place;
    place.line = line;
    place.value = cells[0];
    if (place.value.empty()) return fail(line, "the marker is empty");
    const auto x = Number(cells[1]), y = Number(cells[2]);
    if (!x) return fail(line, "x is not a number: \"" + cells[1] + "\"");
    if (!y) return fail(line, "y is not a number: \"" + cells[2] + "\"");
    place.x = *x;
    place.y = *y;
    if (columns == 5) {
      if (cells[3].empty() || cells[4].empty())
        return fail(line, "a position needs both latitude and longitude");
      const auto lat = Number(cells[3]), lon = Number(cells[4]);
      if (!lat || *lat < -90 || *lat > 90)
        return fail(line, "latitude is not a number from -90 to 90: \"" + cells[3] + "\"");
      if (!lon || *lon < -180 || *lon > 180)
        return fail(line, "longitude is not a number from -180 to 180: \"" + cells[4] + "\"");
      place.latitude = *lat;
      place.longitude = *lon;
    }
    file.rows.push_back(std::move(place));
  }
  // getline ends the loop both at the end of the file and on a read error; bad() tells the second
  // apart, so a file cut short is not taken for a complete one.
  if (in.bad()) return fail(line, "cannot be read further");
  if (columns == 0) return fail(line, "no header \"marker,x,y\"");
  if (file.rows.empty()) return fail(line, "no marker is listed");
  return true;
}

void MarkerPlacer::Fix(const FixObservation& f) {
  ++ordinal_;
  gps_ = f.where.valid;
  // The receiver of these calls now holds the log's own fix, so the next interpolated place has to
  // be told even if it equals the last one told.
  told_ = false;
  to_.Fix(f);
}

void MarkerPlacer::Sighting(const ApSighting& s) {
  ++ordinal_;
  Place(s.clock.Valid() ? s.clock : s.time, s.time);
  to_.Sighting(s);
}

void MarkerPlacer::Frame(const CapturedFrame& f) {
  ++ordinal_;
  Place(f.clock.Valid() ? f.clock : f.time, f.time);
  to_.Frame(f);
}

void MarkerPlacer::Sweep(const SpectrumSweep& s) {
  ++ordinal_;
  Place(s.clock.Valid() ? s.clock : s.time, s.time);
  to_.Sweep(s);
}

void MarkerPlacer::Marker(const MarkerObservation& m) {
  ++ordinal_;
  Place(m.clock, m.clock);
  to_.Marker(m);
}

void MarkerPlacer::Place(const ObservedTime& clock, const ObservedTime& time) {
  // Events are in ordinal order, so next_ only moves forward. A press counts as begun at its own
  // observation, which puts that observation exactly on the marker.
  const auto& events = log_.events;
  while (next_ < events.size() && events[next_].ordinal <= ordinal_) ++next_;
  if (gps_) return;
  std::optional<Position> where;
  if (next_ > 0 && next_ < events.size() && events[next_ - 1].row != MarkerEvent::kNoRow &&
      events[next_].row != MarkerEvent::kNoRow) {
    // The share of the way by count: with presses at observations 10 and 30, observation 15 is at
    // 0.25, and x going from 2 to 6 gives 3. Each event has its own ordinal, so the divisor is
    // above zero.
    const MarkerEvent &a = events[next_ - 1], &b = events[next_];
    double f =
        static_cast<double>(ordinal_ - a.ordinal) / static_cast<double>(b.ordinal - a.ordinal);
    // The presses are told in the receiver's clock where the format keeps one, and the
    // observation is paced by the same clock, whatever its `time` comes from.
    if (a.clock.Valid() && b.clock.Valid() && clock.Valid() && a.clock.source == b.clock.source &&
        clock.source == a.clock.source) {
      // The clock replaces the count where it can: presses at 100 s and 120 s put 105 s at 0.25.
      // If both presses fall in one second or the clock runs backwards, the share by count stays;
      // the clamp holds stray times between the two markers.
      const int64_t ta = Seconds(a.clock), tb = Seconds(b.clock), t = Seconds(clock);
      if (tb > ta)
        f = std::clamp(static_cast<double>(t - ta) / static_cast<double>(tb - ta), 0.0, 1.0);
    }
    const MarkerPlace &pa = file_.rows[a.row], &pb = file_.rows[b.row];
    Position p;
    p.valid = true;
    if (file_.geographic) {
      p.latitude = pa.latitude + f * (pb.latitude - pa.latitude);
      p.longitude = pa.longitude + f * (pb.longitude - pa.longitude);
    } else {
      p.latitude = PlanMetres::ToDegrees(pa.y + f * (pb.y - pa.y));
      p.longitude = PlanMetres::ToDegrees(pa.x + f * (pb.x - pa.x));
    }
    where = p;
  }
  if (where) {
    // A fix is sent only when the place changes, so a run of observations at one place costs one.
    if (!told_ || where->latitude != toldLatitude_ || where->longitude != toldLongitude_) {
      to_.Fix({.where = *where, .time = time});
      told_ = true;
      toldLatitude_ = where->latitude;
      toldLongitude_ = where->longitude;
    }
  } else if (told_) {
    // Leaving the stretch sends one invalid fix, so later observations are not put at the last
    // place; clearing told_ keeps it from being repeated.
    to_.Fix({.where = {}, .time = time});
    told_ = false;
  }
}

std::string MarkersFileText(const MarkerFile& file) {
  std::string text = file.geographic ? "marker,x,y,latitude,longitude\n" : "marker,x,y\n";
  for (const MarkerPlace& m : file.rows) {
    text += CsvCell(m.value) + ',' + Fixed(m.x, 2) + ',' + Fixed(m.y, 2);
    if (file.geographic) text += ',' + Fixed(m.latitude, 7) + ',' + Fixed(m.longitude, 7);
    text += '\n';
  }
  return text;
}

}  // namespace orvane::survey
