#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "base/platform.h"
#include "cli/cancellation.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/survey_steps.h"
#include "core/convert.h"
#include "core/file.h"
#include "core/target.h"
#include "survey/ap_table.h"
#include "survey/coverage.h"
#include "survey/coverage_marks.h"
#include "survey/coverage_module.h"
#include "survey/pipeline.h"
#include "survey/requirements.h"

namespace orvane::cli {

namespace {

constexpr std::string_view kQuickLookExtension = ".png";
constexpr std::string_view kTilesExtension = ".gpkg";
const std::string_view kCompanions[] = {kQuickLookExtension};
// A map judged by requirements has its tiles beside it too.
const std::string_view kJudgedCompanions[] = {kQuickLookExtension, kTilesExtension};

std::string Metres(double m) {
  char text[32];
  std::snprintf(text, sizeof text, "%g m", m);
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The quick-look's name as the user would write it: MAP.png for MAP.tif (MAP.PNG for MAP.TIF),
// in the folder the user named.
std::string QuickLookName(const std::string& output, const std::string& quickLook) {
  const size_t slash = output.rfind('/');
  return output.substr(0, slash == std::string::npos ? 0 : slash + 1) +
         quickLook.substr(quickLook.rfind('/') + 1);
}

// What the map is of, as messages name it.
std::string Subject(const CoverageOptions& o) {
  if (!o.ap.empty()) return "access point " + o.ap;
  if (!o.ssid.empty()) return "network " + Quoted(o.ssid);
  return "any access point";
}

// "the log 'a'", "the logs 'a', 'b'": what a failure of the map's data names. A site's hundreds
// of logs are named by the first few.
std::string LogsNamed(const std::vector<std::string>& inputs) {
  constexpr size_t kNamed = 5;
  std::string named = inputs.size() == 1 ? "the log " : "the logs ";
  for (size_t i = 0; i < inputs.size() && i < kNamed; ++i)
    named += (i > 0 ? ", " : "") + Quoted(inputs[i]);
  if (inputs.size() > kNamed) named += " and " + std::to_string(inputs.size() - kNamed) + " more";
  return named;
}

}  // namespace

int Coverage(const CoverageOptions& o) {
  // Not repeated: it may hold a password.
  if (IsConnectionString(o.output)) {
    std::fprintf(stderr,
                 "orvane: refusing output: -o gives a database connection string, and a coverage "
                 "map is a GeoTIFF file (such as -o site.tif)\n");
    return kUsage;
  }
  survey::CoverageChoice choice;
  if (!o.ap.empty()) {
    const auto bssid = MacAddress::Parse(o.ap);
    if (!bssid) {
      std::fprintf(stderr,
                   "orvane: --ap: %s is not an access point's address (such as "
                   "00:0A:95:9D:68:16)\n",
                   Quoted(o.ap).c_str());
      return kUsage;
    }
    choice.kind = survey::CoverageChoice::Kind::kAccessPoint;
    choice.bssid = *bssid;
  } else if (!o.ssid.empty()) {
    choice.kind = survey::CoverageChoice::Kind::kNetwork;
    choice.ssid = o.ssid;
  }
  // The metrics are looked at before anything is read. A statistic alone maps the levels by it.
  survey::MetricChoice metrics;
  if (!o.metrics.empty()) {
    std::string error;
    if (!survey::ParseMetrics(o.metrics, metrics.metrics, error)) {
      std::fprintf(stderr, "orvane: --metric: %s\n", error.c_str());
      return kUsage;
    }
  }
  metrics.threshold = o.threshold;
  if (!o.statistic.empty()) metrics.statistic = *survey::StatisticNamed(o.statistic);
  if (metrics.metrics.empty() && metrics.statistic != survey::Statistic::kMax)
    metrics.metrics.push_back(survey::Metric::kBest);
  // So are the requirements: each metric they name is mapped, after those asked for (the map
  // of levels first when none were), so that a cell's verdict can be read off its values.
  std::vector<survey::Requirement> requirements;
  if (!o.require.empty()) {
    if (const int checked = CheckRequirements(o.require, requirements); checked != kOk)
      return checked;
    if (metrics.metrics.empty()) metrics.metrics.push_back(survey::Metric::kBest);
    // A place passes by the level it keeps, not by its luckiest frame: the strongest of a
    // square's sightings overstates it by several dB where a walker lingers.
    if (o.statistic.empty()) metrics.statistic = survey::Statistic::kMedian;
    for (const std::string& name : survey::RequiredMetrics(requirements)) {
      const survey::Metric m = *survey::MetricNamed(name);
      if (std::find(metrics.metrics.begin(), metrics.metrics.end(), m) == metrics.metrics.end())
        metrics.metrics.push_back(m);
    }
  }
  const bool judged = !requirements.empty();
  const bool metricMode = !metrics.metrics.empty();
  if (IsStandardOutput(o.output)) {
    std::fprintf(stderr, "orvane: a coverage map cannot be written to standard output\n");
    return kUsage;
  }
  const TargetRules rules{.companions = judged
                                            ? std::span<const std::string_view>(kJudgedCompanions)
                                            : std::span<const std::string_view>(kCompanions)};
  const std::vector<std::string> files = TargetFiles(o.output, rules);
  if (const size_t dot = files[0].rfind('.');
      dot != std::string::npos && files[0].find('/', dot) == std::string::npos) {
    const std::string extension = Lower(files[0].substr(dot));
    if (extension == kQuickLookExtension) {
      std::fprintf(stderr,
                   "orvane: -o names the GeoTIFF (such as site.tif); its quick-look goes beside "
                   "it as a .png\n");
      return kUsage;
    }
    if (judged && extension == kTilesExtension) {
      std::fprintf(stderr,
                   "orvane: -o names the GeoTIFF (such as site.tif); the requirements' tiles go "
                   "beside it as a .gpkg\n");
      return kUsage;
    }
  }

  // Every input is looked at before anything is read through or written.
  if (const int checked = CheckInputs(o.inputs); checked != kOk) return checked;
  // The plan too is looked at before the logs are read.
  survey::PlanChoice plan;
  if (!o.plan.empty())
    if (const int checked = CheckPlan(o.plan, o.planScale, o.planOrigin, "the coverage map", plan);
        checked != kOk)
      return checked;
  if (const auto clash = FindInputAmongOutputs(o.output, rules, o.inputs)) {
    std::fprintf(stderr, "orvane: refusing to write output %s: it is the input file %s\n",
                 Quoted(clash->fileName).c_str(), Quoted(o.inputs[clash->input]).c_str());
    return kFileError;
  }
  survey::MarkerFile markerFile;
  survey::MarkerScan markerScan;
  if (!o.markers.empty())
    if (const int read = ReadMarkersFile(o.markers, markerFile); read != kOk) return read;
  OutputTarget target;
  if (!StageOutput(target, o.output, rules)) return kFileError;

  InterruptStop interrupt;
  std::atomic<bool>& stop = interrupt.Flag();
  auto stopped = [&] { return interrupt.Stopped(Quoted(o.output)); };

  if (!o.markers.empty()) {
    const int loaded = LoadMarkers(o.markers, o.inputs, &stop, markerFile, markerScan);
    if (loaded < 0) return stopped();
    if (loaded != kOk) return loaded;
  }

  Console console;
  console.StartBar(o.inputs.size(), !o.quiet && platform::IsTerminal(stderr));
  survey::MapProduct map(choice);
  // Every metric comes from the levels of every access point per square: the cache keeps them.
  survey::CoverageCache cache(metrics);
  survey::TableProduct table;
  survey::SiteFinder sites;
  survey::PassHooks hooks;
  hooks.stop = &stop;
  if (!o.markers.empty()) {
    hooks.markerFile = &markerFile;
    hooks.markers = &markerScan;
  }
  BarPercent bar(console);
  hooks.progress = [&](size_t i, int64_t done, int64_t total) { bar.Show(i, done, total); };
  int failed = kOk;
  hooks.ended = [&](size_t i, const survey::WalkResult& r, bool) {
    bar.Reset();
    // A log that is no longer one changed since it was looked at.
    failed = WalkStatus(r, o.inputs[i], console, "; the output was left as it was");
    if (failed != kOk || r.status != survey::WalkResult::Status::kDone) return false;
    console.Progress(i, 100);
    return true;
  };
  const survey::PassResult pass = survey::RunSurveyPass(
      o.inputs, {metricMode ? static_cast<survey::SurveyProduct*>(&cache) : &map, &table, &sites},
      hooks);
  if (pass.stopped) {
    console.EndBar();
    return stopped();
  }
  if (failed != kOk) return failed;
  console.EndBar();

  survey::CoverageSamples samples;
  if (metricMode) {
    // An access point's channel is the one the table heard it on most.
    std::map<MacAddress, int> channels;
    for (const survey::AccessPoint& ap : table.table.AccessPoints())
      if (!ap.channels.empty()) channels.emplace(ap.bssid, ap.channels.front());
    samples = cache.MetricSamples(choice, metrics, channels);
    // A requirement on what the logs do not hold would fail everywhere, and say nothing.
    for (const survey::Requirement& r : requirements) {
      const survey::Metric m = *survey::MetricNamed(r.metric);
      if (cache.Holds(m)) continue;
      std::fprintf(stderr, "orvane: --require %s: %s holds no %s\n", r.text.c_str(),
                   LogsNamed(o.inputs).c_str(),
                   m == survey::Metric::kRate ? "frames received at a known data rate"
                                              : "packet error rates this map can read");
      return kUsage;
    }
    std::string missing;
    for (survey::Metric m : metrics.metrics) {
      if (cache.Holds(m)) continue;
      const char* what = m == survey::Metric::kRate ? "frames received at a known data rate"
                                                    : "packet error rates";
      std::fprintf(
          stderr, "orvane: %s--metric %s: %s holds no %s%s\n",
          samples.metrics.empty() ? "" : "warning: ", std::string(survey::MetricName(m)).c_str(),
          LogsNamed(o.inputs).c_str(), what, samples.metrics.empty() ? "" : ": no band for it");
    }
    if (samples.metrics.empty()) return kUsage;
  } else {
    samples = map.collector.Samples();
  }
  // Markers without latitudes placed the survey in the plan's metres.
  samples.planMetres = !o.markers.empty() && !markerFile.geographic;
  samples.marks = survey::MarksFor(choice, table.table.AccessPoints());
  // Sites far apart are mapped one at a time: one map of them all would be mostly cells far
  // too coarse for any.
  const std::vector<survey::Site>& found = sites.Sites();
  if (o.site > found.size() || (o.site > 1 && found.size() <= 1)) {
    std::fprintf(
        stderr, "orvane: --site %zu: %s walked %s\n", o.site, LogsNamed(o.inputs).c_str(),
        found.size() <= 1 ? "one site" : (std::to_string(found.size()) + " sites").c_str());
    return kUsage;
  }
  if (found.size() > 1) {
    const std::vector<int64_t> heard = survey::SamplesBySite(samples, found);
    const size_t site = o.site > 0 ? o.site - 1 : survey::BusiestSite(samples, found);
    if (o.site == 0) {
      std::string list;
      for (size_t k = 0; k < found.size(); ++k) {
        char line[160];
        std::snprintf(line, sizeof line, "\n  site %zu: from %.5f, %.5f: heard at %s", k + 1,
                      found[k].latitude, found[k].longitude, Counted(heard[k], "place").c_str());
        list += line;
      }
      std::fprintf(stderr,
                   "orvane: warning: %s walked %zu sites more than %g km apart; mapping site %zu, "
                   "where %s was heard at the most places (--site N maps another):%s\n",
                   LogsNamed(o.inputs).c_str(), found.size(), survey::kSiteMetres / 1000, site + 1,
                   Subject(o).c_str(), list.c_str());
    }
    samples = survey::AtSite(samples, found, site);
  }
  if (samples.samples.empty()) {
    std::fprintf(stderr,
                 "orvane: no sighting of %s with a signal level and a GPS position in %s: "
                 "nothing to map\n",
                 Subject(o).c_str(), LogsNamed(o.inputs).c_str());
    return kUsage;
  }

  std::string error;
  const survey::MakeCoverageFn make = survey::LoadCoverageModule(error);
  if (!make) {
    std::fprintf(stderr, "orvane: cannot make the coverage map: %s\n", error.c_str());
    return kFileError;
  }
  survey::CoverageWork work;
  work.samples = &samples;
  work.choice = {.cell = o.cell, .radius = o.radius};
  work.plan = plan;
  work.tifPath = target.StagedMain();
  work.pngPath = StagedBeside(target, kQuickLookExtension);
  if (judged) {
    work.requirements = requirements;
    work.tileMetres = o.grid > 0 ? o.grid : survey::kDefaultTileMetres;
    work.tilesPath = StagedBeside(target, kTilesExtension);
  }
  if (!make(&work)) {
    target.Abort();
    if (stop.load()) return stopped();
    using Failure = survey::CoverageWork::Failure;
    switch (work.failure) {
      case Failure::kChoice:
        // A grid too large for the site is the user's choice of cell to change.
        std::fprintf(stderr, "orvane: cannot make %s: %s\n", Quoted(o.output).c_str(),
                     work.error.c_str());
        return kUsage;
      case Failure::kData:
      case Failure::kNone: {
        // The samples of every log are one map: whatever breaks it came from the logs.
        std::fprintf(stderr, "orvane: cannot map %s: %s; the output was left as it was\n",
                     LogsNamed(o.inputs).c_str(), work.error.c_str());
        return kFileError;
      }
      case Failure::kPlan:
        // A plan that cannot go under this map (placed in plan metres under GPS positions, or
        // elsewhere on the earth) is the user's to change.
        std::fprintf(stderr, "orvane: --plan: %s\n", work.error.c_str());
        return kUsage;
      case Failure::kOutput:
        break;
    }
    std::fprintf(stderr, "orvane: cannot write output %s: %s\n", Quoted(o.output).c_str(),
                 work.error.c_str());
    return kFileError;
  }
  if (const int committed = CommitOutput(target, o.output, stop); committed != kOk)
    return committed < 0 ? stopped() : committed;
  if (!o.quiet) {
    const survey::CoverageGrid& g = work.made;
    const std::string written =
        judged ? Shown(o.output) + ", " + Shown(QuickLookName(o.output, files[1])) + " and " +
                     Shown(QuickLookName(o.output, files[2]))
               : Shown(o.output) + " and " + Shown(QuickLookName(o.output, files[1]));
    std::fprintf(
        stderr, "orvane: %s: %s, %lld sightings, %d x %d cells of %s (%s), radius %s\n",
        written.c_str(), Subject(o).c_str(),
        static_cast<long long>(metricMode ? cache.Counted(choice) : map.collector.Counted()),
        g.width, g.height, Metres(g.cell).c_str(),
        g.epsg == 0 ? "plan metres" : ("EPSG:" + std::to_string(g.epsg)).c_str(),
        Metres(g.radius).c_str());
    if (!g.bands.empty()) {
      std::string names;
      for (const survey::GridBand& b : g.bands) names += (names.empty() ? "" : ", ") + b.metric;
      std::fprintf(stderr, "orvane: bands: %s\n", names.c_str());
    }
    if (judged) {
      const survey::RequirementResult& j = work.judged;
      const char* by = metrics.statistic == survey::Statistic::kMax      ? "strongest"
                       : metrics.statistic == survey::Statistic::kMedian ? "median"
                                                                         : "10th percentile";
      std::fprintf(stderr,
                   "orvane: %s: %zu tiles of %s over the walked area (%.0f m² in cells walked "
                   "through), judged by each access point's %s level\n",
                   Shown(QuickLookName(o.output, files[2])).c_str(), work.tiles,
                   Metres(work.tileSide).c_str(), static_cast<double>(j.walked) * g.cell * g.cell,
                   by);
      for (size_t k = 0; k < requirements.size(); ++k)
        std::fprintf(stderr, "orvane: %s: %s %% of the walked area passes\n",
                     requirements[k].text.c_str(),
                     survey::SharePercent(j.passed[k], j.walked).c_str());
      if (requirements.size() > 1)
        std::fprintf(stderr, "orvane: all requirements: %s %% of the walked area passes\n",
                     survey::SharePercent(j.passedAll, j.walked).c_str());
    }
  }
  return kOk;
}

}  // namespace orvane::cli
