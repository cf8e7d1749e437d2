// Coverage maps: how strong an access point, a network, or the strongest of them all (the best
// server) was across a walked site.
//
// The collector listens to a run's observations (core/observations.h) and keeps, for each small
// square of ground the walk passed over (kBinMetres on a side, in metres east and north of the
// walk's first fix), the strongest level heard there. Memory grows with the ground walked,
// never with the length of the logs: standing still for an hour adds nothing. The walked track
// is kept the same way, as the distinct steps between coarser squares. A walk so long that the
// squares would pass kMostSquares (or the steps kMostSteps) has its squares doubled in size,
// the strongest level of the four kept: the map's cells are coarser still on such a site, and
// memory stays bounded whatever the walk.
//
// The map itself is a grid of square cells in the UTM zone of the site's centre (WGS 84), each
// holding the strongest level interpolated from the squares near it (inverse distance within a
// radius); cells farther than the radius from every sighting hold kNoData. Building it needs
// GDAL (survey/coverage_grid.h) and drawing it Qt (survey/coverage_render.h); this header needs
// neither, so the collection can run anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/address.h"
#include "base/geodesy.h"
#include "core/observations.h"

namespace orvane::survey {

// The side of the squares the collector keeps the strongest level of, in metres, to begin with:
// finer than any cell a map is drawn with, coarser than a GPS receiver's own steps.
inline constexpr double kBinMetres = 0.5;
// The side of the squares the track is kept in, in metres, to begin with.
inline constexpr double kTrackMetres = 1.0;
// Beyond these the squares of levels or of the track double in size.
inline constexpr size_t kMostSquares = size_t{1} << 20;
inline constexpr size_t kMostSteps = size_t{1} << 16;
// Two fixes farther apart than this are not joined by the track (the receiver lost the sky in
// between, or another log begins).
inline constexpr double kTrackGapMetres = 50.0;

// A cell with no sighting within the radius.
inline constexpr float kNoData = -9999.0f;

// The colour scale of the quick-look: kWorstDbm and weaker red, kBestDbm and stronger green,
// through yellow half way.
inline constexpr int kWorstDbm = -90;
inline constexpr int kBestDbm = -40;

// What a map shows.
struct CoverageChoice {
  enum class Kind { kBestServer, kAccessPoint, kNetwork };
  Kind kind = Kind::kBestServer;
  MacAddress bssid;  // kAccessPoint
  std::string ssid;  // kNetwork
};

// A place the map shows a level at: a square's centre and the strongest level heard there.
struct CoverageSample {
  double longitude = 0, latitude = 0;  // WGS 84, decimal degrees
  int rssi = 0;                        // dBm
  // The access point heard at that level there (the serving one, on a map of several); all
  // zeros when not kept.
  MacAddress server;
  // Where the square's metrics are in CoverageSamples::metrics' values (a sample keeps it
  // whatever the samples are sorted or filtered by).
  uint32_t index = 0;
};

// The quantities a map can show beside (or instead of) the strongest level, each one band.
enum class Metric : uint8_t {
  kBest,     // the strongest access point's level
  kSecond,   // the second strongest's
  kThird,    // the third strongest's
  kCount,    // access points at or above the threshold
  kChannel,  // the best server's channel
  kOverlap,  // access points on the best server's channel at or above kOverlapDbm
  kSir,      // the best server over the strongest other access point on its channel
  kRate,     // the highest data rate a captured frame was received at
  kPer,      // the packet error rate the receiver measured
};

// Of several sightings of an access point in one square, the one its level is: the strongest
// (the maps' own), the median, or the tenth percentile (the level it keeps 90 % of the time).
enum class Statistic : uint8_t { kMax, kMedian, kP10 };

inline constexpr int kCountThresholdDbm = -75;
// The metrics take an access point's level at a square as the mean of its squares' levels
// within this many metres: one sighting's fading is not the level of a place, and a count or a
// best server from single sightings flickers from square to square.
inline constexpr double kMetricSmoothingMetres = 2.5;
// Co-channel neighbours weaker than this defer no airtime worth counting.
inline constexpr int kOverlapDbm = -85;
// The SIR of a best server no other access point on its channel was heard beside: far above any
// requirement, so such cells pass `sir>=N` and a filter on the band keeps them apart.
inline constexpr float kNoCoChannelSir = 100.0f;

struct MetricChoice {
  std::vector<Metric> metrics;         // in the order asked for; none: today's single map of levels
  int threshold = kCountThresholdDbm;  // dBm, of `count`
  Statistic statistic = Statistic::kMax;
};

// Metric names as the command line and the bands give them.
std::string_view MetricName(Metric metric);
std::optional<Metric> MetricNamed(std::string_view name);
// "best,count": the metrics in order, each once. False with `error` naming the unknown one.
bool ParseMetrics(std::string_view text, std::vector<Metric>& out, std::string& error);
std::string_view StatisticName(Statistic statistic);
std::optional<Statistic> StatisticNamed(std::string_view name);
// A square's levels for a Statistic other than the strongest: a histogram of 2 dB bins, so a
// median or a tenth percentile is the sightings' own or at most 1 dB below it.
inline constexpr int kHistogramLowDbm = -110;
inline constexpr int kHistogramStepDb = 2;
inline constexpr int kHistogramBins = 48;  // up to -14 dBm

// The levels of one access point in one square: enough to give any Statistic in bounded room.
struct LevelHistogram {
  std::array<uint8_t, kHistogramBins> counts{};
  void Add(int dbm);
  // The level `share` of the sightings are at or below (the median at 0.5), at most `strongest`.
  int Quantile(double share, int strongest) const;
  // Two squares become one (the cache's squares doubling).
  void Merge(const LevelHistogram& other);
};

// One metric's value at each sample, by CoverageSample::index; kNoData where it has none (the
// second strongest where one access point was heard).
struct MetricValues {
  Metric metric = Metric::kBest;
  std::vector<float> values;
};

// A step of the walked track.
struct TrackStep {
  double fromLongitude = 0, fromLatitude = 0, toLongitude = 0, toLatitude = 0;
};

// A point marked on the map: an access point's estimated position.
struct MapMark {
  double longitude = 0, latitude = 0;
  std::string label;
};

// Everything a map is made of, in WGS 84, or in a floor plan's metres carried as degrees
// (PlanMetres) when `planMetres` is set: the map is then made in the plan's own metres.
struct CoverageSamples {
  std::vector<CoverageSample> samples;
  std::vector<TrackStep> track;
  std::vector<MapMark> marks;
  bool planMetres = false;
  // The metrics asked for, in order; empty for a map of levels alone.
  MetricChoice choice;
  std::vector<MetricValues> metrics;
};

// The squares of `size` metres of a plane, keyed: the one holding a point, its centre, the
// square of twice the size holding it. The collector and the pass's cache share them, so their
// maps of the same logs have the same squares.
uint64_t SquareKey(double east, double north, double size);
void SquareCentre(uint64_t key, double size, double& east, double& north);
uint64_t DoubledSquare(uint64_t key);
// A square's key from its column and row, and back.
uint64_t SquareOf(int32_t column, int32_t row);
void SquarePlace(uint64_t key, int32_t& column, int32_t& row);

class CoverageCollector final : public Observer {
 public:
  explicit CoverageCollector(CoverageChoice choice);

  // Starts a log: its first fix is not joined to the previous log's last.
  void BeginLog();

  void Fix(const FixObservation& fix) override;
  void Sighting(const ApSighting& sighting) override;

  // Sightings of the chosen access point or network with a level and a position so far.
  int64_t Counted() const { return counted_; }
  // The squares with a level, each at its centre, and the track. For a network, the sightings
  // of an access point count from wherever it was heard, also before the record that named it.
  CoverageSamples Samples() const;

 private:
  using Bins = std::unordered_map<uint64_t, int16_t>;
  // The square of the latest fix in `bins`, made on first use.
  void Keep(Bins& bins, int rssi);
  uint64_t SquareKey(double size) const;
  void CoarserSquares();
  void CoarserTrack();
  void LocalToDegrees(double east, double north, double& longitude, double& latitude) const;

  CoverageChoice choice_;
  double binSize_ = kBinMetres, trackSize_ = kTrackMetres;
  // The walk's first fix, which local metres are measured from.
  bool hasOrigin_ = false;
  LocalPlane plane_;
  // The latest fix, in local metres; none yet in this log.
  bool hasFix_ = false;
  double east_ = 0, north_ = 0;
  uint64_t binKey_ = 0;
  int16_t* bin_ = nullptr;  // the latest fix's square in bins_, when it has one
  Bins bins_;
  // A network's access points not (yet) heard under its name: their squares wait apart until a
  // record names them. An access point heard under several names belongs to each, as the
  // table lists them all.
  std::set<MacAddress> members_;
  // The squares of bins_ and of every waiting access point: the bound is over all of them.
  size_t squares_ = 0;
  struct Waiting {
    Bins bins;
    int64_t counted = 0;
  };
  std::unordered_map<uint64_t, Waiting> waiting_;  // by address
  // The track: the distinct steps between track squares, each once whichever way walked.
  bool hasTrackSquare_ = false;
  uint64_t trackSquare_ = 0;
  struct StepHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& s) const {
      return std::hash<uint64_t>()(s.first * 0x9E3779B97F4A7C15ull ^ s.second);
    }
  };
  std::unordered_set<std::pair<uint64_t, uint64_t>, StepHash> steps_;
  int64_t counted_ = 0;
};

// The cell side a map of a site `extent` metres across (its longer side) gets by default: an
// extent/512 rounded up to 1, 2 or 5 times a power of ten, at least 1 m. A building (up to
// about 500 m) gets 1 m cells, a campus of 2 km 5 m; the map never has much more than 512 cells
// across.
double DefaultCellMetres(double extent);
// The interpolation radius by default: 10 m, or three cells where cells are coarser than that.
double DefaultRadiusMetres(double cell);

// One quantity of a map beyond its levels, cell for cell with them: a metric (`--metric`) or a
// requirement's verdict. Its GeoTIFF band's description is `description`, which begins with
// `metric`.
struct GridBand {
  std::string metric;       // as the user names it: "best", "second", "count", "pass"...
  std::string description;  // e.g. "count (access points at or above -75 dBm)"
  std::string unit;         // "dBm", "dB", "access points", "channel", "Mbit/s", "%", ""
  // Counts, channels and verdicts: never interpolated or averaged, a cell takes the nearest
  // walked square's value; its legend lists values rather than a colour bar.
  bool categorical = false;
  std::vector<float> values;  // row by row from the north; kNoData where none
};

// The band a metric becomes, values empty: its description (beginning with its name), unit and
// whether it is categorical.
GridBand BandOf(Metric metric, const MetricChoice& choice);

// A finished map: levels on a grid of square cells of a UTM zone, the track and marks in the
// same metres.
struct CoverageGrid {
  int epsg = 0;       // 326zz (north) or 327zz (south); 0: a floor plan's metres (x, y)
  double west = 0;    // the grid's western edge, UTM easting
  double north = 0;   // its northern edge, UTM northing
  double cell = 0;    // metres
  double radius = 0;  // metres, what the gridding searched within
  int width = 0, height = 0;
  std::vector<float> levels;  // dBm, row by row from the north; kNoData where none
  struct Point {
    double east = 0, north = 0;
  };
  std::vector<std::pair<Point, Point>> track;
  struct Mark {
    Point at;
    std::string label;
  };
  std::vector<Mark> marks;
  // The access point of the sample nearest each cell's centre, where the samples name one: an
  // index into `servers` plus one, 0 for none (or no level there); empty when no sample names
  // its server.
  std::vector<MacAddress> servers;
  std::vector<uint32_t> serverOf;
  // The map's metrics, in the order asked for, when more than today's levels were asked for;
  // the pass/fail verdict of requirements (1 pass, 0 fail, kNoData no data) is one of them.
  std::vector<GridBand> bands;
  // 1 where a cell holds one of the map's samples (a place heard at) or the track crosses it
  // (a step no longer than the radius): the area walked through, as against the cells filled
  // from it out to the radius. Empty: not known (a grid made by hand), every cell with a value
  // counts as walked.
  std::vector<uint8_t> walked;

  float At(int column, int row) const {
    return levels[static_cast<size_t>(row) * static_cast<size_t>(width) +
                  static_cast<size_t>(column)];
  }
  const MacAddress* ServerAt(int column, int row) const {
    if (serverOf.empty()) return nullptr;
    const uint32_t index = serverOf[static_cast<size_t>(row) * static_cast<size_t>(width) +
                                    static_cast<size_t>(column)];
    return index == 0 ? nullptr : &servers[index - 1];
  }
};

// The colour of a level on the quick-look's scale, as red, green and blue: kWorstDbm and weaker
// red, half way yellow, kBestDbm and stronger green, in straight steps between.
std::array<uint8_t, 3> LevelColour(double dbm);

// Where the quick-look puts things, in pixels from its top left corner. The map's longer side
// is kMapPixels; the legend stands to its right: a title, then the colour bar from kBestDbm
// (top) to kWorstDbm (bottom) with a label every 10 dB, then the no-data swatch.
struct QuickLookLayout {
  static constexpr int kMapPixels = 800;
  static constexpr int kMargin = 12;
  static constexpr int kLegendWidth = 150;
  static constexpr int kLegendHeight = 400;
  int width = 0, height = 0;
  int mapLeft = 0, mapTop = 0, mapWidth = 0, mapHeight = 0;
  int barLeft = 0, barTop = 0, barWidth = 0, barHeight = 0;
  int swatchTop = 0;  // the no-data swatch, as wide as the bar and kSwatchHeight high
  static constexpr int kSwatchHeight = 16;
  // The pixel row of a level on the bar.
  int BarRow(double dbm) const;
};
QuickLookLayout QuickLookLayoutOf(const CoverageGrid& grid);

}  // namespace orvane::survey
