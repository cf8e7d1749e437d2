// orvane-synth: writes sample logs of each receiver format for tests, benchmarks and examples.
//
//   orvane-synth FORMAT -o FILE [--seed N] [--size BYTES] [--walk lanes|drive|line|indoor]
//                [--field] [--fix-loss START,SECONDS] [--truth CSV] [--truth-levels CSV]
//                [--markers-out CSV] [--track-out CSV] [--plan-out PNG]   (indoor walks)
//   orvane-synth --list
//   orvane-synth --model
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "readers/registry.h"
#include "synth/formats.h"

namespace orvane::synth {

// The item size is 1, so fwrite's result counts bytes and any short write differs from n; with n
// of 0 both are 0 and the call succeeds. True means the stream took the bytes, which may still sit
// in its buffer, so a full disk can first show when the file is closed.
bool Put(std::FILE* out, const void* data, size_t n, std::string& error) {
  if (std::fwrite(data, 1, n, out) == n) return true;
  error = std::strerror(errno);
  return false;
}

// Takes over the stream: it is closed on every path, also after a failed write, so the caller must
// not use it again. The WriteTruth functions here and the indoor writers all end with this call,
// which gives them one rule: a file is either complete or gone.
bool CloseWritten(std::FILE* out, const std::string& path, bool ok, std::string& error) {
  // Read before fclose, which can set errno itself and hide why the write failed.
  if (!ok) error = std::strerror(errno);
  // fclose stands first in the condition so that it runs whatever ok says. It flushes the last
  // buffered bytes and can be the first call to fail; its reason is kept only when no earlier one
  // was recorded.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) std::remove(path.c_str());
  return ok;
}

namespace {

// The true places and parameters of the access points a walk heard, for measuring estimates
// against: a CSV with a titles line, one access point a line. Readers take the first four
// columns by position, so new ones go at the end. An indoor walk's places are plan metres.
bool WriteTruth(const std::string& path, const std::vector<logbuild::TrueAccessPoint>& truth,
                bool plan, std::string& error) {
  // A failed open returns without CloseWritten, as there is no stream to close and nothing was
  // written that would need removing.
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = std::fputs(plan ? "BSSID,X (m),Y (m),Closest (m),Level at 1 m,Exponent\n"
                            : "BSSID,Latitude,Longitude,Closest (m),Level at 1 m,Exponent\n",
                       out) >= 0;
  for (const logbuild::TrueAccessPoint& ap : truth) {
    const auto& b = ap.bssid;
    // Once ok is false the && skips fprintf, so no further row follows a failed one and the loop
    // just runs out. Both format strings must take the same arguments in the same order: six
    // bytes, then five floating-point values. Seven decimals of a degree of latitude are about 1
    // cm, which matches the two decimals used for plan metres.
    ok = ok && std::fprintf(out,
                            plan ? "%02X:%02X:%02X:%02X:%02X:%02X,%.2f,%.2f,%.1f,%.2f,%.3f\n"
                                 : "%02X:%02X:%02X:%02X:%02X:%02X,%.7f,%.7f,%.1f,%.2f,%.3f\n",
                            b[0], b[1], b[2], b[3], b[4], b[5], plan ? ap.x : ap.latitude,
                            plan ? ap.y : ap.longitude, ap.closest, ap.p0, ap.exponent) > 0;
  }
  return CloseWritten(out, path, ok, error);
}

// The levels the world gives each access point along the walked track, for measuring maps
// against: one row per metre square walked and access point reaching the sensitivity there.
bool WriteTruthLevels(const std::string& path, const std::vector<logbuild::TrueLevel>& levels,
                      bool plan, std::string& error) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    error = std::strerror(errno);
    return false;
  }
  // The titles and the row format below are both chosen by plan and must change together, or the
  // columns no longer fit their names.
  bool ok = std::fputs(plan ? "X (m),Y (m),BSSID,Level (dBm),Shadowing (dB)\n"
                            : "Latitude,Longitude,BSSID,Level (dBm),Shadowing (dB)\n",
                       out) >= 0;
  for (const logbuild::TrueLevel& l : levels) {
    const auto& b = l.bssid;
    // The place comes before the BSSID here, the reverse of WriteTruth's order. As there, a
    // failure stops further output and CloseWritten reports it.
    ok = ok && std::fprintf(out,
                            plan ? "%.1f,%.1f,%02X:%02X:%02X:%02X:%02X:%02X,%.2f,%.2f\n"
                                 : "%.8f,%.8f,%02X:%02X:%02X:%02X:%02X:%02X,%.2f,%.2f\n",
                            plan ? l.x : l.latitude, plan ? l.y : l.longitude, b[0], b[1], b[2],
                            b[3], b[4], b[5], l.level, l.shadowing) > 0;
  }
  return CloseWritten(out, path, ok, error);
}

}  // namespace

}  // namespace orvane::synth

// Runs in a fixed order: parse and check the options, answer --list or --model, write the log,
// then the files beside it, whose contents the log's writer gathers on the way. Exit codes are 0
// for success, 2 for a bad command line and 4 for a file that could not be written.
int main(int argc, char** argv) {
  using namespace orvane::synth;
  // The sample writer of each format, by the format's key.
  const std::map<std::string, Writer, std::less<>> writers = {
      {"tovrel", WriteTovrel}, {"quastrel", WriteQuastrel}, {"vt3", WriteVT3},
      {"vta", WriteVTA},       {"pernix", WritePernix},
  };
  CLI::App app{"Writes a realistic, deterministic sample log of a receiver format.",
               "orvane-synth"};
  std::string format, output, truthPath, levelsPath;
  Options options;
  std::vector<std::string> names;
  // Offers only formats that are both registered and have a writer above, in the registry's order.
  // The check on FORMAT uses this list, so the later writers.at(format) finds its entry.
  for (const orvane::LogFormat* f : orvane::Formats())
    if (writers.contains(f->key)) names.emplace_back(f->key);
  bool list = false, model = false;
  // FORMAT and --output are not marked as required because --list and --model must work without
  // them; the check after parsing asks for them otherwise.
  auto* formatOption = app.add_option("FORMAT", format, "Log format")->check(CLI::IsMember(names));
  auto* outputOption =
      app.add_option("-o,--output", output, "File to write ('-' for standard output)");
  app.add_flag("--list", list, "Print the formats, one per line, and write nothing")
      ->excludes(formatOption)
      ->excludes(outputOption);
  app.add_flag("--model", model,
               "Print the signal model the walks' levels are drawn from, and write nothing")
      ->excludes(formatOption)
      ->excludes(outputOption);
  app.add_option("--seed", options.seed, "Seed of the walk")->capture_default_str();
  app.add_option("--size", options.size, "Write records until the log holds this many bytes")
      ->capture_default_str();
  // The keys must match the names --walk accepts below: a name accepted there but absent here
  // would make shapes.at(shape) throw outside the try block.
  const std::map<std::string, orvane::logbuild::WalkShape, std::less<>> shapes = {
      {"lanes", orvane::logbuild::WalkShape::kLanes},
      {"drive", orvane::logbuild::WalkShape::kDrive},
      {"line", orvane::logbuild::WalkShape::kLine},
      {"indoor", orvane::logbuild::WalkShape::kIndoor},
  };
  std::string shape = "lanes";
  app.add_option("--walk", shape,
                 "How the site is walked: lanes (a building walked in corridors), drive (a car "
                 "along two streets past a block, access points 10 to 150 m off the road) or line "
                 "(one straight walk with access points on both sides) or indoor (an office "
                 "floor without GPS: a corridor loop and a few rooms, the marker key pressed at "
                 "every corner, door and room, straight from one press to the next)")
      ->check(CLI::IsMember({"lanes", "drive", "line", "indoor"}))
      ->capture_default_str();
  app.add_flag("--field", options.walk.field,
               "Field conditions: each access point its own level at 1 m and exponent, shadowing "
               "that holds over metres, fading per frame, GPS fixes a few metres off, and a few "
               "losses of the fix");
  // After parsing this is either empty or holds the pair: "--fix-loss 60,10" gives loss[0] = 60,
  // the start, and loss[1] = 10, the duration.
  std::vector<uint64_t> loss;
  app.add_option("--fix-loss", loss,
                 "Lose the GPS fix for a while: START,SECONDS (the walk's second it starts at, and "
                 "how long it lasts); the receiver then repeats its last position")
      ->delimiter(',')
      ->expected(2);
  app.add_option("--truth", truthPath,
                 "Also write the true places of the access points the walk heard to this CSV file "
                 "(BSSID, Latitude, Longitude, Closest (m): how near the walk came, Level at 1 m, "
                 "Exponent); an indoor walk's places are X (m), Y (m) on its floor plan");
  app.add_option("--truth-levels", levelsPath,
                 "Also write each access point's level along the walked track to this CSV file: "
                 "for every metre square the walker passed through and every access point "
                 "reaching the sensitivity there, Latitude, Longitude (an indoor walk's X (m), "
                 "Y (m)) of the square's centre, BSSID, Level (dBm): the path loss and, with "
                 "--field, the shadowing there, without the per-frame draw; Shadowing (dB): the "
                 "shadowing's part of it");
  std::string markersPath, trackPath, planPath;
  // The option pointers are kept so that the check after parsing can tell whether each option was
  // given, which is what *markersOption tests.
  auto* markersOption = app.add_option(
      "--markers-out", markersPath,
      "Indoor walks: write the markers file a surveyor would (marker,x,y in plan metres, one row "
      "per press in the order pressed)");
  auto* trackOption = app.add_option(
      "--track-out", trackPath,
      "Indoor walks: write the walker's true place every second (Second, Time, X (m), Y (m), "
      "Marker: the value pressed that second)");
  auto* planOption = app.add_option(
      "--plan-out", planPath,
      "Indoor walks: write the floor plan as a PNG, walls dark on white and doors as gaps, 20 "
      "pixels per metre with the plan's (0, 0) at its bottom left corner");
  // Rules that span several options are thrown as CLI11 errors inside the same try, so they are
  // reported just like a mistake the parser finds itself.
  try {
    app.parse(argc, argv);
    if (!list && !model && (format.empty() || output.empty()))
      throw CLI::RequiredError("FORMAT and --output");
    if (shape != "indoor" && (*markersOption || *trackOption || *planOption))
      throw CLI::ValidationError("--markers-out, --track-out and --plan-out", "need --walk indoor");
    if (shape == "indoor" && !loss.empty())
      throw CLI::ValidationError("--fix-loss", "an indoor walk has no fix to lose");
  } catch (const CLI::ParseError& e) {
    // Asking for help also arrives as a ParseError, for which exit returns 0; CLI11's various
    // non-zero codes are folded into 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (loss.size() == 2) options.walk.loss = {.from = loss[0], .seconds = loss[1]};
  options.walk.shape = shapes.at(shape);
  // Both information modes return before the output is opened, so they create no file. If both
  // flags are given, the list wins.
  if (list) {
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return 0;
  }
  // The values come from the model's constants, so the text follows a change to them. In the
  // formula, d = 10 m makes the log term 10 n: an exponent of 3 takes 30 dB off P0.
  if (model) {
    const orvane::logbuild::PathLoss& m = orvane::logbuild::kPathLoss;
    std::printf(
        "RSSI = P0 - 10 n log10(d / 1 m) + X, X ~ Normal(0, sigma), drawn for every frame or "
        "report\nP0 %g dBm\nn %g\nsigma %g dB\nsensitivity %g dBm\n",
        m.p0, m.exponent, m.shadowing, m.sensitivity);
    const orvane::logbuild::FieldModel& f = orvane::logbuild::kField;
    // The sixteen %g take the arguments strictly in order, mostly as low and high ends of a range;
    // a new value needs its place in both the text and the list.
    std::printf(
        "With --field: RSSI = P0 - 10 n log10(d / 1 m) + S(x) + F\n"
        "P0 %g to %g dBm and n %g to %g, drawn for each access point\n"
        "S: a Gaussian field over the ground for each access point, sigma %g dB, its correlation "
        "falling to 1/e over %g to %g m (drawn for each walk)\n"
        "F ~ Normal(0, %g dB), drawn for every frame or report\n"
        "GPS fixes off the walker's path by %g to %g m (root mean square, drawn for each walk), "
        "the error wandering with a time constant of %g to %g s\n"
        "the fix lost for %g to %g s every %g to %g s, in turn: the last position repeated, no "
        "position, no message\n",
        f.lowestP0, f.highestP0, f.lowestExponent, f.highestExponent, f.shadowing,
        f.nearestDecorrelation, f.farthestDecorrelation, f.fading, f.leastGpsError, f.mostGpsError,
        f.shortestGpsMemory, f.longestGpsMemory, f.shortestLoss, f.longestLoss, f.shortestGap,
        f.longestGap);
    std::printf(
        "Indoors (--walk indoor) there is no fix, so no GPS error or loss: the levels are the "
        "model's, with --field its shadowing field and fading\n");
    return 0;
  }
  // An existing file is emptied at this point, before the writer has produced anything.
  std::FILE* out = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "orvane-synth: cannot create '%s': %s\n", output.c_str(),
                 std::strerror(errno));
    return 4;
  }
  std::string error;
  std::vector<orvane::logbuild::TrueAccessPoint> truth;
  // Each pointer is set only when its file was asked for and stays null otherwise. The vectors
  // live in main because they are filled during the writer's call and read after it.
  if (!truthPath.empty()) options.truth = &truth;
  std::vector<orvane::logbuild::TrueLevel> levels;
  if (!levelsPath.empty()) {
    options.levels = &levels;
    // The levels are gathered along the walked track, so the pointer alone is not enough: this
    // flag has to go with it.
    options.walk.walked = true;
  }
  std::vector<orvane::logbuild::TrackPoint> track;
  // One track serves both the markers file and the track file. The plan needs none, since it is
  // drawn from the floor alone.
  if (!markersPath.empty() || !trackPath.empty()) options.walk.track = &track;
  bool ok = writers.at(format)(options, out, error);
  // Standard output is left open. A file is closed before success is judged, because its last
  // bytes may be written only now; an error from the writer itself takes precedence over one from
  // closing.
  if (out != stdout && std::fclose(out) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  // A partial log is removed and the run ends here, so no side file is written for a log that
  // failed.
  if (!ok) {
    std::fprintf(stderr, "orvane-synth: %s: %s\n", output.c_str(), error.c_str());
    if (out != stdout) std::remove(output.c_str());
    return 4;
  }
  const bool indoor = options.walk.shape == orvane::logbuild::WalkShape::kIndoor;
  // From here on the log is complete. A side file that fails ends the run with 4 but leaves the
  // log and the side files already written in place.
  if (!truthPath.empty() && !WriteTruth(truthPath, truth, indoor, error)) {
    std::fprintf(stderr, "orvane-synth: %s: %s\n", truthPath.c_str(), error.c_str());
    return 4;
  }
  if (!levelsPath.empty() && !WriteTruthLevels(levelsPath, levels, indoor, error)) {
    std::fprintf(stderr, "orvane-synth: %s: %s\n", levelsPath.c_str(), error.c_str());
    return 4;
  }
  if (indoor) {
    // The floor is drawn from the seed before anything else, so a walk of its own has it.
    const orvane::logbuild::SiteWalk floor(options.seed, options.walk);
    // Selects how marker values are written beside the log: Text() for vta, the plain number for
    // the other formats.
    const bool texts = format == "vta";
    // The markers and track writers share a signature, so one loop handles both; WritePlan takes
    // neither track nor texts and is called separately.
    const struct {
      const std::string& path;
      bool (*write)(const std::string&, const orvane::logbuild::SiteWalk&,
                    const std::vector<orvane::logbuild::TrackPoint>&, bool, std::string&);
    } files[] = {{markersPath, WriteMarkers}, {trackPath, WriteTrack}};
    for (const auto& f : files) {
      if (!f.path.empty() && !f.write(f.path, floor, track, texts, error)) {
        std::fprintf(stderr, "orvane-synth: %s: %s\n", f.path.c_str(), error.c_str());
        return 4;
      }
    }
    // An empty path means the plan was not asked for, as with the other side files.
    if (!planPath.empty() && !WritePlan(planPath, floor, error)) {
      std::fprintf(stderr, "orvane-synth: %s: %s\n", planPath.c_str(), error.c_str());
      return 4;
    }
  }
  return 0;
}
