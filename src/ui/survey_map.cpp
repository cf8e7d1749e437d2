/*
 * Makes coverage maps from samples, words their titles, keys and file names, and saves them.
 * MakeMap grids the samples, then judges, lays the plan and draws, with each stage working on the
 * same map.grid. GeoTIFF and tiles are written by path through SaveInFolder, while the PNG goes as
 * bytes through SaveWhole. Both savers stage the output first and commit it only once it is
 * written, and a failure after staging aborts the target. Reasons for failure come back as text,
 * in map.error or in the error argument.
 */
#include "ui/survey_map.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>

#include "core/file.h"
#include "core/target.h"
#include "survey/coverage_grid.h"
#include "survey/coverage_render.h"
#include "survey/tile_layer.h"

namespace orvane::ui {

namespace {

// A write may take only part of the bytes, so the loop advances by what was taken until nothing is
// left. Empty input succeeds without a write.
bool WriteAll(int fd, std::string_view bytes, std::string& error) {
  const char* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    // A signal that interrupts the call before anything is written is no failure, so the same
    // bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = SystemReason();
      return false;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Staged under its own name in a folder of its own, as the command line stages it, by `write`
// (given the staged path), then put in place.
bool SaveInFolder(const std::string& path, std::string& error,
                  const std::function<bool(const std::string& staged)>& write) {
  OutputTarget target;
  // The staged file takes the last part of the final path: /maps/a.tif gives a.tif. Without a
  // slash, rfind returns npos, and adding 1 wraps to 0, which takes the whole path.
  if (!target.Resolve(path, TargetRules{}) ||
      !target.StageFolder(target.FinalPath().substr(target.FinalPath().rfind('/') + 1))) {
    error = target.Error();
    return false;
  }
  // The callback sets `error` itself, so its reason is passed on and not replaced by the target's.
  if (!write(target.StagedMain())) {
    target.Abort();
    return false;
  }
  if (!target.Commit()) {
    error = target.Error();
    target.Abort();
    return false;
  }
  return true;
}

}  // namespace

QString MapTitle(const survey::CoverageChoice& choice) {
  switch (choice.kind) {
    case survey::CoverageChoice::Kind::kAccessPoint:
      return QStringLiteral("Coverage of access point %1")
          .arg(QString::fromStdString(choice.bssid.Text()));
    case survey::CoverageChoice::Kind::kNetwork:
      return QStringLiteral("Coverage of network \u201C%1\u201D")
          .arg(QString::fromUtf8(choice.ssid.data(), static_cast<qsizetype>(choice.ssid.size())));
    case survey::CoverageChoice::Kind::kBestServer:
      break;
  }
  return QStringLiteral("Best server: the strongest access point at each place");
}

// The prefixes keep the kinds apart: a network named "best" gives "net:best", not the best
// server's "best".
QString MapKey(const survey::CoverageChoice& choice) {
  switch (choice.kind) {
    case survey::CoverageChoice::Kind::kAccessPoint:
      return QStringLiteral("ap:") + QString::fromStdString(choice.bssid.Text());
    case survey::CoverageChoice::Kind::kNetwork:
      return QStringLiteral("net:") +
             QString::fromUtf8(choice.ssid.data(), static_cast<qsizetype>(choice.ssid.size()));
    case survey::CoverageChoice::Kind::kBestServer:
      break;
  }
  return QStringLiteral("best");
}

QString MapFileSubject(const survey::CoverageChoice& choice) {
  switch (choice.kind) {
    case survey::CoverageChoice::Kind::kAccessPoint:
      return QString::fromStdString(choice.bssid.Text())
          .replace(QLatin1Char(':'), QLatin1Char('-'));
    case survey::CoverageChoice::Kind::kNetwork: {
      QString name =
          QString::fromUtf8(choice.ssid.data(), static_cast<qsizetype>(choice.ssid.size()));
      // Characters are replaced before trimming and dot removal, so those see the final text.
      // "..Cafe/2" becomes "..Cafe_2" and then "Cafe_2", while "..." ends up empty and falls back
      // to "network".
      for (QChar& c : name)
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
          c = QLatin1Char('_');
      name = name.trimmed();
      // A leading dot would hide the file; a name of dots alone is no name.
      while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
      name.truncate(100);
      return name.isEmpty() ? QStringLiteral("network") : name;
    }
    case survey::CoverageChoice::Kind::kBestServer:
      break;
  }
  return QStringLiteral("coverage");
}

QStringList JudgedSummary(const SurveyMap& map) {
  QStringList lines;
  const survey::RequirementResult& j = map.judged;
  // The shares are read by the requirement's index, so a map that was not judged, or whose counts
  // differ, gives no lines.
  if (map.requirements.empty() || j.passed.size() != map.requirements.size()) return lines;
  for (size_t k = 0; k < map.requirements.size(); ++k)
    lines << QStringLiteral("%1: %2 % of the walked area passes")
                 .arg(QString::fromStdString(map.requirements[k].text),
                      QString::fromStdString(survey::SharePercent(j.passed[k], j.walked)));
  // With a single requirement this total would only repeat the line above.
  if (map.requirements.size() > 1)
    lines << QStringLiteral("all requirements: %1 % of the walked area passes")
                 .arg(QString::fromStdString(survey::SharePercent(j.passedAll, j.walked)));
  return lines;
}

// Each early return leaves `made` false with the reason in map.error. The grid may already be
// filled by then, so callers must go by `made`.
SurveyMap MakeMap(const survey::CoverageSamples& samples, const survey::GridChoice& choice,
                  const survey::PlanChoice& plan,
                  const std::vector<survey::Requirement>& requirements) {
  SurveyMap map;
  if (!survey::BuildCoverageGrid(samples, choice, map.grid, map.error)) return map;
  if (!requirements.empty()) {
    if (!survey::EvaluateRequirements(map.grid, requirements, map.judged, map.error)) return map;
    // The verdicts become the grid's last band before the plan and drawing stages, so both work on
    // the judged grid. The band is moved, and the source is then reset so that nothing reads a
    // moved-from value.
    map.grid.bands.push_back(std::move(map.judged.pass));
    map.judged.pass = {};
    map.requirements = requirements;
  }
  if (!plan.path.empty()) {
    auto layer = std::make_shared<survey::PlanLayer>();
    if (!survey::PlanUnder(plan, map.grid, survey::QuickLookLayout::kMapPixels, *layer, map.error))
      return map;
    map.plan = std::move(layer);
  }
  // The plan pointer is null when no plan was named, and the map is then drawn without one.
  map.image = survey::RenderCoverage(map.grid, nullptr, map.plan.get());
  map.made = !map.image.isNull();
  if (!map.made) map.error = "the map could not be drawn";
  return map;
}

bool SaveMapGeoTiff(const SurveyMap& map, const std::string& path, std::string& error) {
  return SaveInFolder(path, error, [&](const std::string& staged) {
    return survey::WriteCoverageGeoTiff(map.grid, staged, error);
  });
}

bool SaveMapTiles(const SurveyMap& map, const std::string& path, size_t& written,
                  std::string& error) {
  // Zeroed before any check, so a call that fails before the writer runs does not leave an old
  // count.
  written = 0;
  // Tiles are laid out from the requirements, so a map without them is refused before anything is
  // staged.
  if (map.requirements.empty()) {
    error = "the map is not judged by requirements";
    return false;
  }
  return SaveInFolder(path, error, [&](const std::string& staged) {
    const survey::TileLayout layout =
        survey::LayOutTiles(map.grid, map.requirements, survey::kDefaultTileMetres);
    return survey::WriteTileLayer(map.grid, layout, staged, written, error);
  });
}

bool SaveMapPng(const SurveyMap& map, const std::string& path, std::string& error) {
  const QByteArray png = survey::PngBytes(map.image);
  if (png.isEmpty()) {
    error = "the map could not be encoded as PNG";
    return false;
  }
  // The view only borrows the bytes of `png`, which has to live until SaveWhole returns.
  return SaveWhole(path, std::string_view(png.constData(), static_cast<size_t>(png.size())), error);
}

bool SaveWhole(const std::string& path, std::string_view bytes, std::string& error) {
  OutputTarget target;
  if (!target.Resolve(path, TargetRules{})) {
    error = target.Error();
    return false;
  }
  const int fd = target.StageStream();
  // WriteAll runs only with a valid descriptor and sets `error` itself. The target's reason is
  // therefore taken only when no stream could be staged.
  if (fd < 0 || !WriteAll(fd, bytes, error)) {
    if (fd < 0) error = target.Error();
    target.Abort();
    return false;
  }
  // The final path gets the new bytes only here, after all of them have been written.
  if (!target.Commit()) {
    error = target.Error();
    target.Abort();
    return false;
  }
  return true;
}

}  // namespace orvane::ui
