// The report's page: what it shows, gathered from the survey's products, and its HTML, one
// text for the browser (pictures inline) and one for the PDF (pictures by name).
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

#include "report/facts.h"
#include "survey/ap_table.h"
#include "survey/pipeline.h"

namespace orvane::report {

// A co-channel neighbour heard at least this strongly interferes: it holds the channel for
// the other.
inline constexpr int kInterferingDbm = -82;

// A map as the report shows it: the coverage quick-look's PNG, or why there is none.
struct MapPicture {
  std::string title, what;
  std::string network;  // the network it is of; empty for the best server
  QByteArray png;
  int width = 0, height = 0;
  std::string problem;
  int64_t sightings = 0;
  double cell = 0, radius = 0;
  int columns = 0, rows = 0;
  bool planMetres = false;
  int epsg = 0;
};

// Access points on one channel heard at the same places.
struct CoChannelGroup {
  int channel = 0;
  std::vector<size_t> members;  // indexes into the inventory's access points
  int64_t places = 0;           // squares where two or more of them are heard
  double squareMetres = 0;      // the squares' side
};

struct ChannelCount {
  std::string band;
  int channel = 0;
  int accessPoints = 0;
};

// A file the report is made of.
struct FileFacts {
  std::string name, role;
  bool read = false;
  int64_t size = 0;
  std::string sha256;
};

// A requirement's verdict over the walked area, and where it fails.
struct RequirementFinding {
  std::string text;  // "best>=-67"
  std::string metric;
  std::string share;  // of the walked area that passes, "94.1"
  int64_t tiles = 0, failedTiles = 0;
  double tileSide = 0;
  // The failing tiles where the fewest cells pass, each as its place and what is heard there.
  std::vector<std::string> worst;
};

struct ReportContent {
  std::string version;
  std::vector<std::string> parameters;
  bool planMetres = false;
  std::string plan, markers;  // base names; empty: none
  bool hasBaseline = false;
  bool networksNamed = false;
  std::vector<survey::AccessPoint> aps;  // with the inventory and, against a baseline, the change
  std::vector<survey::Site> sites;
  std::vector<LogFacts> logFacts;  // one per log, in order
  std::vector<FileFacts> files;    // the logs, then the baseline's, the markers, the plan
  std::vector<MapPicture> maps;
  std::vector<ChannelCount> channels;
  QByteArray channelChart;
  int chartWidth = 0, chartHeight = 0;
  std::vector<CoChannelGroup> groups;
  bool requirementsGiven = false;
  std::string requirementsProblem;  // why they could not be judged (no map to judge)
  std::vector<RequirementFinding> requirements;
  std::string allShare;  // of the walked area passing every requirement, with several
};

// Access points by their most heard channel, in order of band and channel; "gone" ones (heard by
// the baseline only) left out.
std::vector<ChannelCount> ChannelCounts(const std::vector<survey::AccessPoint>& aps);

// The section headings, in order.
inline constexpr const char* kSections[] = {"Summary",      "Maps",     "Access-point inventory",
                                            "Channel plan", "Findings", "Data quality",
                                            "Provenance"};

enum class PictureUse { kInline, kNamed };
// The names pictures go by in the PDF's document.
std::string MapName(size_t index);
inline constexpr const char* kChartName = "channels.png";

std::string ComposeHtml(const ReportContent& c, PictureUse use);

}  // namespace orvane::report
