// The report's making: the pass, the maps from its cache, the charts, the HTML and the PDF.
#include <openssl/evp.h>
#include <QBuffer>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>

#include "core/convert.h"
#include "core/file.h"
#include "core/target.h"
#include "report/facts.h"
#include "report/html.h"
#include "report/report.h"
#include "report/report_job.h"
#include "report/report_maps.h"
#include "report/report_page.h"
#include "survey/ap_rows.h"
#include "survey/baseline.h"
#include "survey/coverage_grid.h"
#include "survey/coverage_marks.h"
#include "survey/coverage_render.h"
#include "survey/devices.h"

namespace orvane::report {

namespace {

using survey::AccessPoint;
using survey::CoverageChoice;

// Failing tiles named in a finding, at most: where it fails worst.
constexpr size_t kWorstTiles = 5;

// A file's name without its folders: the report reads the same from any folder it is made in
// and tells nothing of the machine's layout.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The SHA-256 of a file's bytes, read through the buffered reader, and its size; false when it
// cannot be read or `quit` or `stop` was raised. libcrypto's digest uses the processor's SHA
// instructions, several times as fast as a portable one: a log's digest costs less than its walk.
bool Digest(const std::string& path, std::string& hex, int64_t& size, const std::atomic<bool>& quit,
            const std::atomic<bool>* stop) {
  const auto ended = [&] {
    return quit.load(std::memory_order_relaxed) || (stop && stop->load(std::memory_order_relaxed));
  };
  InputFile in;
  if (!in.Open(path)) return false;
  size = in.Size();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  std::vector<unsigned char> block(1 << 18);
  for (size_t n; !ended() && (n = in.Read(block.data(), block.size())) > 0;)
    if (EVP_DigestUpdate(context.get(), block.data(), n) != 1) return false;
  if (ended() || !in.ReadError().empty()) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return false;
  hex = QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
            .toHex()
            .toStdString();
  return true;
}

// Every file the report is made of, with its size and digest.
std::vector<FileFacts> Provenance(const ReportRequest& r, const std::atomic<bool>& quit,
                                  const std::atomic<bool>* stop) {
  std::vector<FileFacts> files;
  auto add = [&](const std::string& path, const char* role) {
    FileFacts f;
    f.name = BaseName(path);
    f.role = role;
    f.read = Digest(path, f.sha256, f.size, quit, stop);
    files.push_back(f);
  };
  for (const std::string& log : r.logs) add(log, "log");
  for (const std::string& log : r.baseline) add(log, "baseline log");
  if (!r.markers.empty()) add(r.markers, "markers");
  if (!r.plan.path.empty()) add(r.plan.path, "floor plan");
  return files;
}

CoverageChoice OfNetwork(const std::string& name) {
  CoverageChoice c;
  c.kind = CoverageChoice::Kind::kNetwork;
  c.ssid = name;
  return c;
}

CoverageChoice OfAp(const MacAddress& bssid) {
  CoverageChoice c;
  c.kind = CoverageChoice::Kind::kAccessPoint;
  c.bssid = bssid;
  return c;
}

// The networks by sightings, the most heard first (ties by name).
std::vector<std::string> MostHeard(const std::vector<AccessPoint>& aps) {
  std::map<std::string, int64_t> heard;
  for (const AccessPoint& ap : aps)
    for (const std::string& name : ap.names) heard[name] += ap.sightings;
  std::vector<std::pair<std::string, int64_t>> order(heard.begin(), heard.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> names;
  for (const auto& [name, count] : order) names.push_back(name);
  return names;
}

// A map of `choice` from the cache, as `orvane coverage` makes it of the same logs: its marks,
// the busiest site of several, the grid with the default cell and radius, the quick-look over
// the plan.
MapPicture MakeMap(const survey::CoverageCache& cache, const CoverageChoice& choice,
                   const std::vector<AccessPoint>& table, const std::vector<survey::Site>& sites,
                   bool planMetres, const survey::PlanChoice& plan) {
  MapPicture m;
  survey::CoverageSamples samples = cache.Samples(choice);
  samples.planMetres = planMetres;
  samples.marks = survey::MarksFor(choice, table);
  m.sightings = cache.Counted(choice);
  if (sites.size() > 1)
    samples = survey::AtSite(samples, sites, survey::BusiestSite(samples, sites));
  if (samples.samples.empty()) {
    m.problem = "no sighting with a signal level and a position";
    return m;
  }
  survey::CoverageGrid grid;
  if (!survey::BuildCoverageGrid(samples, {}, grid, m.problem)) return m;
  survey::PlanLayer layer;
  const bool hasPlan = !plan.path.empty();
  if (hasPlan &&
      !survey::PlanUnder(plan, grid, survey::QuickLookLayout::kMapPixels, layer, m.problem))
    return m;
  const QImage image = survey::RenderCoverage(grid, nullptr, hasPlan ? &layer : nullptr);
  m.png = survey::PngBytes(image);
  if (m.png.isEmpty()) {
    m.problem = "the picture cannot be encoded";
    return m;
  }
  m.width = image.width();
  m.height = image.height();
  m.cell = grid.cell;
  m.radius = grid.radius;
  m.columns = grid.width;
  m.rows = grid.height;
  m.planMetres = grid.epsg == 0;
  m.epsg = grid.epsg;
  return m;
}

// The maps of the best server's other quantities, each a band of one grid made from the cache
// as `orvane coverage --metric` makes it, and the requirements judged on the same grid.
// A grid of `choice`'s metrics for the best server, from `cache` as `orvane coverage --metric`
// makes it of the same logs (the busiest of several sites), with the plan placed under it;
// `problem` says why there is none.
struct MetricGrid {
  survey::CoverageGrid grid;
  survey::PlanLayer layer;
  bool hasPlan = false;
  std::string problem;
};
void BuildMetricGrid(const survey::CoverageCache& cache, const survey::MetricChoice& choice,
                     const std::vector<AccessPoint>& table, const std::vector<survey::Site>& sites,
                     bool planMetres, const survey::PlanChoice& plan, MetricGrid& g) {
  std::map<MacAddress, int> channels;
  for (const AccessPoint& ap : table)
    if (!ap.channels.empty()) channels.emplace(ap.bssid, ap.channels.front());
  survey::CoverageSamples samples = cache.MetricSamples({}, choice, channels);
  samples.planMetres = planMetres;
  samples.marks = survey::MarksFor({}, table);
  if (sites.size() > 1)
    samples = survey::AtSite(samples, sites, survey::BusiestSite(samples, sites));
  g.hasPlan = !plan.path.empty();
  if (samples.samples.empty())
    g.problem = "no sighting with a signal level and a position";
  else if (survey::BuildCoverageGrid(samples, {}, g.grid, g.problem) &&
           (!g.hasPlan || survey::PlanUnder(plan, g.grid, survey::QuickLookLayout::kMapPixels,
                                            g.layer, g.problem)))
    g.problem.clear();
  else if (g.problem.empty())
    g.problem = "the map cannot be made";
}

// A band of `g` as the report's picture.
MapPicture BandPicture(const MetricGrid& g, const survey::GridBand& band, std::string title,
                       std::string what, int64_t sightings) {
  MapPicture m;
  m.title = std::move(title);
  m.what = std::move(what);
  const QImage image = RenderBand(g.grid, band, g.hasPlan ? &g.layer : nullptr);
  m.png = survey::PngBytes(image);
  m.width = image.width();
  m.height = image.height();
  m.cell = g.grid.cell;
  m.radius = g.grid.radius;
  m.columns = g.grid.width;
  m.rows = g.grid.height;
  m.planMetres = g.grid.epsg == 0;
  m.epsg = g.grid.epsg;
  m.sightings = sightings;
  return m;
}

// The maps of the best server's other quantities, each a band of one grid made from the cache,
// and the requirements judged on a grid of their own, made from `judging` (a cache of each
// access point's median level per square, as `orvane coverage --require` judges by).
void MetricMaps(const survey::CoverageCache& cache, const survey::MetricChoice& mapped,
                const survey::CoverageCache* judging, const survey::MetricChoice& judgedChoice,
                const std::vector<AccessPoint>& table, const std::vector<survey::Site>& sites,
                bool planMetres, const survey::PlanChoice& plan,
                const std::vector<survey::Requirement>& requirements, ReportContent& c) {
  using survey::Metric;
  // The maps' titles, as a client reads them.
  auto title = [](Metric m) -> const char* {
    switch (m) {
      case Metric::kBest:
        return "Best server";
      case Metric::kSecond:
        return "Second server";
      case Metric::kThird:
        return "Third server";
      case Metric::kCount:
        return "Access points heard";
      case Metric::kChannel:
        return "Best server's channel";
      case Metric::kOverlap:
        return "Overlap";
      case Metric::kSir:
        return "Signal over co-channel interference";
      case Metric::kRate:
        return "Highest data rate";
      case Metric::kPer:
        return "Packet error rate";
    }
    return "";
  };
  survey::MetricChoice choice = mapped;
  choice.metrics.insert(choice.metrics.begin(), Metric::kBest);
  MetricGrid levels;
  BuildMetricGrid(cache, choice, table, sites, planMetres, plan, levels);
  for (const Metric metric : mapped.metrics) {
    const std::string name(survey::MetricName(metric));
    const auto& bands = levels.grid.bands;
    const auto band = std::find_if(bands.begin(), bands.end(),
                                   [&](const survey::GridBand& b) { return b.metric == name; });
    if (!levels.problem.empty() || band == bands.end()) {
      MapPicture none;
      none.title = title(metric);
      none.problem =
          levels.problem.empty() ? "the logs hold nothing it is made of" : levels.problem;
      c.maps.push_back(std::move(none));
      continue;
    }
    c.maps.push_back(
        BandPicture(levels, *band, title(metric), band->description, cache.Counted({})));
  }

  c.requirementsGiven = !requirements.empty();
  if (requirements.empty() || !judging) return;
  MetricGrid g;
  BuildMetricGrid(*judging, judgedChoice, table, sites, planMetres, plan, g);
  const survey::CoverageGrid& grid = g.grid;
  survey::RequirementResult judged;
  for (const survey::Requirement& r : requirements)
    if (const auto m = survey::MetricNamed(r.metric); g.problem.empty() && m && !judging->Holds(*m))
      g.problem = "the logs hold nothing " + r.text + " is made of";
  if (g.problem.empty()) survey::EvaluateRequirements(grid, requirements, judged, g.problem);
  if (!g.problem.empty()) {
    c.requirementsProblem = g.problem;
    return;
  }
  const survey::TileGrid tiles = survey::MakeTiles(grid, requirements, survey::kDefaultTileMetres);
  const survey::GridDegrees degrees(grid.epsg);
  for (size_t k = 0; k < requirements.size(); ++k) {
    RequirementFinding f;
    f.text = requirements[k].text;
    f.metric = requirements[k].metric;
    f.share = survey::SharePercent(judged.passed[k], judged.walked);
    f.tiles = static_cast<int64_t>(tiles.tiles.size());
    f.tileSide = tiles.side;
    std::vector<const survey::Tile*> failing;
    for (const survey::Tile& t : tiles.tiles)
      if (t.verdicts[k] == survey::Verdict::kFail) failing.push_back(&t);
    f.failedTiles = static_cast<int64_t>(failing.size());
    std::stable_sort(failing.begin(), failing.end(),
                     [](const auto* a, const auto* b) { return a->passPercent < b->passPercent; });
    if (failing.size() > kWorstTiles) failing.resize(kWorstTiles);
    for (const survey::Tile* t : failing) {
      const double east = t->west + tiles.side / 2, north = t->north - tiles.side / 2;
      double longitude = 0, latitude = 0;
      std::string place;
      if (grid.epsg == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "x %.1f m, y %.1f m", east, north);
        place = text;
      } else if (degrees.ToDegrees(east, north, longitude, latitude)) {
        place = Degrees(latitude, longitude);
      }
      std::string heard;
      for (size_t m = 0; m < tiles.metrics.size() && m < t->statistics.size(); ++m) {
        const survey::TileStatistic& st = t->statistics[m];
        const std::string& name = tiles.metrics[m].name;
        if (name != "best" && name != f.metric) continue;
        char text[160];
        if (st.median == survey::kNoData)
          std::snprintf(text, sizeof text, "%s: none", name.c_str());
        else
          std::snprintf(text, sizeof text, "%s %.0f %s (from %.0f to %.0f)", name.c_str(),
                        st.median, tiles.metrics[m].unit.c_str(), st.min, st.max);
        heard += (heard.empty() ? "" : "; ") + std::string(text);
      }
      f.worst.push_back("the tile at " + place + ", " + std::to_string(t->samples) +
                        " cells walked: " + heard);
    }
    c.requirements.push_back(std::move(f));
  }
  if (requirements.size() > 1) c.allShare = survey::SharePercent(judged.passedAll, judged.walked);
  c.maps.push_back(
      BandPicture(g, judged.pass, "Requirements",
                  "where the walked cells pass every requirement (" + judged.pass.description + ")",
                  judging->Counted({})));
}

// Access points sharing a channel and heard at the same places at a level that interferes.
std::vector<CoChannelGroup> CoChannelGroups(const survey::CoverageCache& cache,
                                            const std::vector<AccessPoint>& aps) {
  std::map<int, std::vector<size_t>> byChannel;
  for (size_t i = 0; i < aps.size(); ++i)
    if (!aps[i].channels.empty() && aps[i].change != "gone")
      byChannel[aps[i].channels.front()].push_back(i);
  std::vector<CoChannelGroup> groups;
  for (const auto& [channel, members] : byChannel) {
    if (members.size() < 2) continue;
    using Square = std::pair<double, double>;
    std::vector<std::set<Square>> heard(members.size());
    for (size_t k = 0; k < members.size(); ++k)
      for (const survey::CoverageSample& s : cache.Samples(OfAp(aps[members[k]].bssid)).samples)
        if (s.rssi >= kInterferingDbm) heard[k].insert({s.latitude, s.longitude});
    // Joined when they share a square: the groups are what is heard together anywhere.
    std::vector<size_t> root(members.size());
    for (size_t k = 0; k < root.size(); ++k) root[k] = k;
    const auto find = [&](size_t k) {
      while (root[k] != k) k = root[k] = root[root[k]];
      return k;
    };
    std::vector<int64_t> shared(members.size(), 0);
    for (size_t a = 0; a < members.size(); ++a)
      for (size_t b = a + 1; b < members.size(); ++b) {
        int64_t both = 0;
        const auto& small = heard[a].size() < heard[b].size() ? heard[a] : heard[b];
        const auto& large = heard[a].size() < heard[b].size() ? heard[b] : heard[a];
        for (const Square& s : small) both += large.count(s) ? 1 : 0;
        if (both == 0) continue;
        shared[a] += both;
        shared[b] += both;
        root[find(a)] = find(b);
      }
    std::map<size_t, CoChannelGroup> byRoot;
    for (size_t k = 0; k < members.size(); ++k) {
      if (shared[k] == 0) continue;
      CoChannelGroup& g = byRoot[find(k)];
      g.channel = channel;
      g.members.push_back(members[k]);
    }
    for (auto& [r, g] : byRoot) {
      // The places heard by two or more of the group.
      std::map<Square, int> count;
      for (size_t k = 0; k < members.size(); ++k)
        if (find(k) == r)
          for (const Square& s : heard[k]) ++count[s];
      for (const auto& [s, n] : count) g.places += n > 1 ? 1 : 0;
      g.squareMetres = cache.SquareMetres();
      groups.push_back(std::move(g));
    }
  }
  return groups;
}

// The number of access points per channel, in bars grouped by band.
QImage ChannelChart(const std::vector<ChannelCount>& counts) {
  constexpr int kBar = 22, kGap = 6, kBandGap = 24, kHeight = 220, kTop = 24, kBottom = 44,
                kLeft = 40;
  int width = kLeft + 12;
  std::string band;
  for (const ChannelCount& c : counts) {
    if (c.band != band && !band.empty()) width += kBandGap;
    band = c.band;
    width += kBar + kGap;
  }
  width = std::max(width, 240);
  int most = 1;
  for (const ChannelCount& c : counts) most = std::max(most, c.accessPoints);
  QImage image(width, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font = p.font();
  font.setPixelSize(11);
  p.setFont(font);
  const int base = kHeight - kBottom, span = base - kTop;
  p.setPen(QColor(90, 90, 90));
  p.drawLine(kLeft - 4, base, width - 4, base);
  p.drawLine(kLeft - 4, kTop, kLeft - 4, base);
  for (int tick = 0; tick <= 4; ++tick) {
    const int value = (most * tick + 3) / 4;
    const int y = base - span * value / most;
    p.drawText(QRect(0, y - 7, kLeft - 8, 14), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(value));
  }
  int x = kLeft;
  band.clear();
  int bandStart = x;
  auto bandLabel = [&](int end) {
    if (band.empty()) return;
    p.drawText(QRect(bandStart, base + 20, std::max(end - bandStart, 60), 16), Qt::AlignLeft,
               QString::fromStdString(band));
  };
  for (const ChannelCount& c : counts) {
    if (c.band != band) {
      bandLabel(x);
      if (!band.empty()) x += kBandGap;
      band = c.band;
      bandStart = x;
    }
    const int h = span * c.accessPoints / most;
    p.fillRect(QRect(x, base - h, kBar, h), c.band == "2.4 GHz" ? QColor(52, 120, 198)
                                            : c.band == "5 GHz" ? QColor(46, 160, 90)
                                                                : QColor(150, 150, 150));
    p.drawText(QRect(x - 4, base + 2, kBar + 8, 16), Qt::AlignHCenter, QString::number(c.channel));
    x += kBar + kGap;
  }
  bandLabel(x);
  p.drawText(QRect(kLeft, 2, width - kLeft, 18), Qt::AlignLeft, "access points per channel");
  p.end();
  return image;
}

// The PDF's bytes: Qt stamps its documents with the moment they are written; the stamp is
// written here from the logs' last time instead, so the same logs give the same bytes. It is
// replaced by a text of the same length, so the offsets the file's index holds stay true.
QByteArray FixedPdf(QByteArray pdf, const std::string& date) {
  const QByteArray created = "/CreationDate (D:";
  if (const qsizetype at = pdf.indexOf(created); at >= 0) {
    const qsizetype from = at + created.size();
    const qsizetype end = pdf.indexOf(')', from);
    if (end > from) {
      // UTC as the logs' times are, in the form the writer chose: a "Z" or an offset.
      QByteArray stamp = QByteArray::fromStdString(date);
      const qsizetype length = end - from;
      if (length == stamp.size() + 1)
        stamp += 'Z';
      else if (length == stamp.size() + 7)
        stamp += "+00'00'";
      if (stamp.size() == length) pdf.replace(from, length, stamp);
    }
  }
  return pdf;
}

}  // namespace

bool MakeReport(ReportJob& job) {
  const ReportRequest& r = job.request;
  const bool planMetres = job.hooks.markerFile && !job.hooks.markerFile->geographic;

  // The digests are read beside the pass, on a thread of their own: hashing a log takes about
  // as long as walking it. Whatever ends the job ends them too.
  std::atomic<bool> quit{false};
  std::future<std::vector<FileFacts>> digests = std::async(
      std::launch::async, [&r, &quit, stop = job.hooks.stop] { return Provenance(r, quit, stop); });
  struct Ending {
    std::atomic<bool>& quit;
    ~Ending() { quit = true; }
  } ending{quit};

  // The maps' metrics, by the strongest level in a square as `orvane coverage --metric` maps
  // them; the cache keeps what they need (frames' rates, error rates) when asked at its start.
  survey::MetricChoice mapped;
  for (const survey::Metric m : r.metrics)
    if (m != survey::Metric::kBest &&
        std::find(mapped.metrics.begin(), mapped.metrics.end(), m) == mapped.metrics.end())
      mapped.metrics.push_back(m);
  if (r.metrics.empty())
    mapped.metrics.assign(std::begin(kDefaultMetricMaps), std::end(kDefaultMetricMaps));
  survey::TableProduct table;
  survey::CoverageCache cache(mapped);
  survey::SiteFinder sites;
  LogFactsProduct facts(planMetres);
  std::vector<survey::SurveyProduct*> products = {&table, &cache, &sites, &facts};
  // Requirements are judged by each access point's median level in a square, as the coverage
  // map judges them: a place passes by the level it keeps, not by its luckiest frame. That
  // cache keeps more per square; it is made only when there is something to judge.
  survey::MetricChoice judgedChoice;
  judgedChoice.statistic = survey::Statistic::kMedian;
  judgedChoice.metrics = {survey::Metric::kBest};
  for (const std::string& name : survey::RequiredMetrics(r.requirements))
    if (const auto m = survey::MetricNamed(name);
        m && std::find(judgedChoice.metrics.begin(), judgedChoice.metrics.end(), *m) ==
                 judgedChoice.metrics.end())
      judgedChoice.metrics.push_back(*m);
  std::optional<survey::CoverageCache> judging;
  if (!r.requirements.empty()) products.push_back(&judging.emplace(judgedChoice));
  const survey::PassResult pass = survey::RunSurveyPass(r.logs, products, job.hooks);
  job.walked = pass.logs;
  if (pass.stopped) {
    job.failure = ReportJob::Failure::kStopped;
    return false;
  }
  auto failed = [](const survey::PassResult& p, size_t expected) {
    if (p.logs.size() < expected) return true;
    for (const survey::WalkResult& w : p.logs)
      if (w.status != survey::WalkResult::Status::kDone) return true;
    return false;
  };
  if (failed(pass, r.logs.size())) {
    job.failure = ReportJob::Failure::kLogs;
    return false;
  }
  survey::TableProduct before;
  if (!r.baseline.empty()) {
    survey::PassHooks then;
    then.stop = job.hooks.stop;
    const size_t first = r.logs.size();
    if (job.hooks.progress)
      then.progress = [&](size_t i, int64_t done, int64_t total) {
        job.hooks.progress(first + i, done, total);
      };
    if (job.hooks.ended)
      then.ended = [&](size_t i, const survey::WalkResult& w, bool skipped) {
        return job.hooks.ended(first + i, w, skipped);
      };
    const survey::PassResult old = survey::RunSurveyPass(r.baseline, {&before}, then);
    job.walked.insert(job.walked.end(), old.logs.begin(), old.logs.end());
    if (old.stopped) {
      job.failure = ReportJob::Failure::kStopped;
      return false;
    }
    if (failed(old, r.baseline.size())) {
      job.failure = ReportJob::Failure::kLogs;
      return false;
    }
  }

  ReportContent c;
  c.version = r.version;
  c.parameters = r.parameters;
  c.planMetres = planMetres;
  c.plan = r.plan.path.empty() ? "" : BaseName(r.plan.path);
  c.markers = r.markers.empty() ? "" : BaseName(r.markers);
  c.hasBaseline = !r.baseline.empty();
  const std::vector<AccessPoint> heard = table.table.AccessPoints();
  c.aps = heard;
  if (c.hasBaseline) survey::MarkChanges(c.aps, before.table.AccessPoints());
  survey::AddInventory(c.aps);
  c.sites = sites.Sites();
  c.logFacts = facts.Logs();

  c.files = digests.get();
  for (size_t i = 0; i < c.logFacts.size() && i < c.files.size() && i < pass.logs.size(); ++i) {
    c.logFacts[i].done = pass.logs[i].done;
    c.logFacts[i].total = std::max(pass.logs[i].total, c.files[i].size);
  }
  if (job.hooks.stop && job.hooks.stop->load()) {
    job.failure = ReportJob::Failure::kStopped;
    return false;
  }

  // Qt's hashes are seeded at random in each process, and the order of the fonts' objects in
  // the PDF follows one: a fixed seed keeps the file the same for the same logs.
  QHashSeed::setDeterministicGlobalSeed();
  const survey::FontsApplication fonts;

  // The maps: the best server, then each network asked for or the most heard.
  c.networksNamed = !r.networks.empty();
  std::vector<std::string> networks = r.networks;
  if (networks.empty()) {
    networks = MostHeard(heard);
    if (networks.size() > kDefaultNetworkMaps) networks.resize(kDefaultNetworkMaps);
  }
  {
    MapPicture best = MakeMap(cache, {}, heard, c.sites, planMetres, r.plan);
    best.title = "Best server";
    best.what = "the strongest access point heard in each cell";
    c.maps.push_back(std::move(best));
  }
  MetricMaps(cache, mapped, judging ? &*judging : nullptr, judgedChoice, heard, c.sites, planMetres,
             r.plan, r.requirements, c);
  for (const std::string& network : networks) {
    MapPicture m = MakeMap(cache, OfNetwork(network), heard, c.sites, planMetres, r.plan);
    m.title = "Network " + network;
    m.what = "the strongest access point of the network in each cell";
    m.network = network;
    c.maps.push_back(std::move(m));
  }
  for (const MapPicture& m : c.maps) job.maps += m.png.isEmpty() ? 0 : 1;

  c.groups = CoChannelGroups(cache, c.aps);
  c.channels = ChannelCounts(c.aps);
  if (!c.channels.empty()) {
    const QImage chart = ChannelChart(c.channels);
    c.channelChart = survey::PngBytes(chart);
    c.chartWidth = chart.width();
    c.chartHeight = chart.height();
  }
  job.accessPoints = static_cast<int64_t>(heard.size());

  const std::string html = ComposeHtml(c, PictureUse::kInline);
  std::string error;
  if (!survey::WriteNewFile(job.htmlPath, QByteArray::fromStdString(html), error)) {
    job.failure = ReportJob::Failure::kOutput;
    job.error = error;
    return false;
  }
  if (!job.pdfPath.empty()) {
    QByteArray pdf;
    {
      QBuffer buffer(&pdf);
      buffer.open(QIODevice::WriteOnly);
      QPdfWriter writer(&buffer);
      writer.setResolution(96);
      writer.setPageSize(QPageSize(QPageSize::A4));
      writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
      writer.setTitle("Survey report");
      writer.setCreator("orvane " + QString::fromStdString(r.version));
      QTextDocument doc;
      doc.setDefaultFont(QFont("DejaVu Sans", 9));
      for (size_t i = 0; i < c.maps.size(); ++i)
        if (!c.maps[i].png.isEmpty())
          doc.addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(MapName(i))),
                          QImage::fromData(c.maps[i].png, "PNG"));
      if (!c.channelChart.isEmpty())
        doc.addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(kChartName)),
                        QImage::fromData(c.channelChart, "PNG"));
      doc.setHtml(QString::fromStdString(ComposeHtml(c, PictureUse::kNamed)));
      doc.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
      doc.print(&writer);
    }
    // The date the report is of: the logs' last.
    std::string date = "19700101000000";
    for (const LogFacts& f : c.logFacts)
      if (f.last.time.Valid()) {
        char text[64];
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", f.last.time.year,
                      f.last.time.month, f.last.time.day, f.last.time.hour, f.last.time.minute,
                      f.last.time.second);
        if (std::string(text) > date) date = text;
      }
    if (pdf.isEmpty() || !survey::WriteNewFile(job.pdfPath, FixedPdf(pdf, date), error)) {
      job.failure = ReportJob::Failure::kOutput;
      job.error = pdf.isEmpty() ? "the PDF cannot be written" : error;
      return false;
    }
  }
  job.failure = ReportJob::Failure::kNone;
  return true;
}

}  // namespace orvane::report
