#include "survey/ap_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace orvane::survey {

namespace {

// What receivers and radios physically allow: an exponent under 1.6 is a waveguide's (a long
// corridor at best), above 6 no signal gets through; P0 is a transmitter's power less its
// antenna's and the first metre's losses.
constexpr double kLowestExponent = 1.6, kHighestExponent = 6.0;
constexpr double kLowestLevelAt1m = -70.0, kHighestLevelAt1m = 0.0;
// Where a fit from few places is drawn to: an indoor office radio. The spreads are wide enough
// for the data of a walk to overrule them, narrow enough to keep a few places from trading a
// wild P0 against a wild distance.
constexpr double kTypicalLevelAt1m = -40.0, kLevelAt1mSpread = 5.0;
constexpr double kTypicalExponent = 3.0, kExponentSpread = 0.4;
// The part of a bin's error that more sightings in it do not average away: the shadowing they
// all share. It keeps a square walked slowly from outweighing its neighbours by its count alone.
constexpr double kSharedErrorDb = 3.0;
// Fewer distinct places than this leave four parameters and the noise too little to tell apart.
constexpr size_t kFewestPlaces = 5;
// The strongest place must be this far above the receiver's floor for the levels to fall off
// visibly with distance.
constexpr double kLeastSpanDb = 10.0;
// Places closer together than this are one place, whatever was heard there.
constexpr double kOnePlaceMetres = 1.0;
// An estimate this far beyond the nearest place it was heard at is the model's extrapolation,
// not the sightings' evidence.
constexpr double kFarthestMetres = 300.0;
// How far a frame's level strays from the model's at its place (shadowing and fading together):
// what decides how many frames near the receiver's floor go unheard.
constexpr double kHeardSpreadDb = 5.0;
// The places heard within this of the strongest show the track's line near the access point.
constexpr double kTrackWindowDb = 10.0;
// Evidence for one side over the other, in the cost's units per independent place, below which
// the side counts as unknown: the mirror image fits about as well.
constexpr double kSideEvidence = 0.25;
// Candidates whose distances from the middle of the walk differ by less than this are as near.
constexpr double kTieMetres = 1.0;
// Huber's threshold, in robust standard deviations of a bin's residual.
constexpr double kHuber = 1.345;
constexpr int kMostSteps = 60;
// Where the side of the track is decided, the bins within one square this size count once, and
// a mirror image within the radius this scale and GPS error give is no other side: the side
// decision was tuned so and stays so, whatever the radius below makes of the same fit.
constexpr double kCorrelationMetres = 10.0;
constexpr double kSideRadiusScale = 3.5, kSideGpsMetres = 2.0;
// How far the residuals' errors are shared is read from the pairs of bins within kNearMetres
// (or two bins) of each other, against those up to kFarRatio times as far apart: a correlation
// falling off exponentially, plus what each bin has alone (its own frames' fading), from the
// two. Fewer pairs than kFewestPairs at either lag tell nothing, and the bins within one square
// of kCorrelationMetres count once, as shadowing correlated over that much ground would have it.
constexpr double kNearMetres = 3.0, kFarRatio = 3.0;
constexpr double kFewestPairs = 20;
constexpr double kLongestCorrelationMetres = 50.0;
// The bins within one square of this many correlation lengths share their correlated error. An
// exponential's correlation would say about two; the fit's residuals understate how far the
// errors of its position reach (its four parameters soak up the smooth part of the shadowing, and
// a GPS fix that wanders shows only in how the levels then err together), and fourteen is what
// holds the truth nine times in ten on walks of known truth with shadowing and GPS error
// correlated over metres to tens of metres.
constexpr double kSquaresPerCorrelation = 14.0;
// The radius: kRadiusScale times the root of the position's variance (both axes, inflated for
// the correlated error), then the places' own spread within their squares in quadrature. A
// two-dimensional normal error would need a scale of about 1.5 (the root of ln 10); the
// levels' errors are not normal, and 2.5 is what holds the truth nine times in ten on the walks
// of known truth, those with exact fixes and errors independent from bin to bin as well as the
// field walks. There is no floor for GPS error: the residuals cannot see a fix's error, a fixed
// floor would swamp the radius of a walk with exact fixes, and where the fixes wander their error
// shows in the levels' correlation and so in the inflation.
constexpr double kRadiusScale = 2.5;
// Where the places lie on one line, how far off it the access point stands is told only through
// P0 and the exponent, which trade against the distance: the cost is far from quadratic across
// the line, and the normal equations understate the variance there about twofold (a 90 % radius
// held the truth seven times in ten on straight walks of known truth and independent errors).
constexpr double kLineVariance = 2.0;
// Bins whose spread across their line is under this, or under kLineRatio of their spread along
// it, lie on one line: the GPS's own scatter wanders a metre or three.
constexpr double kLineMetres = 3.0;
constexpr double kLineRatio = 0.03;
// The centroid's radius: a radio heard at L dBm in open air (P0 -30 dBm, exponent 2.5) stands
// no farther than 10^((-30 - L) / 25) metres away; no radius is larger than kLargestRadius.
constexpr double kOpenAirLevelAt1m = -30.0, kOpenAirExponent = 2.5;
constexpr double kLargestRadius = 2000.0;

using Vec4 = std::array<double, 4>;
using Mat4 = std::array<Vec4, 4>;
enum { kEast, kNorth, kLevel, kExponent };

// Solves a x = b by Gaussian elimination with partial pivoting; false where a is singular or
// nearly so.
bool Solve(Mat4 a, Vec4 b, Vec4& x) {
  double scale = 0;
  for (const Vec4& row : a)
    for (double v : row) scale = std::max(scale, std::abs(v));
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    if (!(std::abs(a[pivot][c]) > 1e-12 * scale)) return false;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < 4; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int r = 3; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < 4; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
    if (!std::isfinite(x[r])) return false;
  }
  return true;
}

Vec4 Clamped(Vec4 p) {
  p[kLevel] = std::clamp(p[kLevel], kLowestLevelAt1m, kHighestLevelAt1m);
  p[kExponent] = std::clamp(p[kExponent], kLowestExponent, kHighestExponent);
  return p;
}

// The robust least-squares problem: the bins, each bin's weight (the inverse of its level's
// variance) and Huber's threshold on the weighted residuals.
class Problem {
 public:
  Problem(std::span<const PlaceBin> bins, double sharedError, double floor)
      : bins_(bins), floor_(floor) {
    weight_.reserve(bins.size());
    for (const PlaceBin& b : bins)
      weight_.push_back(1.0 / (sharedError * sharedError + b.variance / b.count));
  }
  void SetHuber(double threshold) { huber_ = threshold; }

  // 10 log10 of the distance (at least 1 m) from a bin, and its derivatives by east and north.
  static double Loss(const PlaceBin& b, const Vec4& p, double& dEast, double& dNorth) {
    const double de = p[kEast] - b.east, dn = p[kNorth] - b.north;
    const double d2 = de * de + dn * dn;
    if (d2 <= 1.0) {
      dEast = dNorth = 0;
      return 0;
    }
    const double k = 10.0 / (std::numbers::ln10 * d2);
    dEast = k * de;
    dNorth = k * dn;
    return 5.0 * std::log10(d2);
  }
  // The mean level heard where the model says `mean`: frames weaker than the receiver's floor
  // go unheard, so near the floor only the lucky ones count and the mean heard is higher (a
  // normal distribution cut at the floor). `slope` is its derivative by the model's level.
  double Heard(double mean, double& slope) const {
    const double alpha = (floor_ - mean) / kHeardSpreadDb;
    if (!(alpha > -8)) {
      slope = 1;
      return mean;
    }
    // The inverse Mills ratio phi / (1 - Phi); past 30 its asymptote, where erfc underflows.
    const double ratio = alpha > 30
                             ? alpha + 1 / alpha
                             : std::sqrt(2 / std::numbers::pi) * std::exp(-0.5 * alpha * alpha) /
                                   std::erfc(alpha / std::numbers::sqrt2);
    slope = std::clamp(1 - ratio * (ratio - alpha), 0.0, 1.0);
    return mean + kHeardSpreadDb * ratio;
  }
  double Residual(size_t i, const Vec4& p) const {
    double de, dn, slope;
    return bins_[i].level - Heard(p[kLevel] - p[kExponent] * Loss(bins_[i], p, de, dn), slope);
  }
  // The weight Huber's function gives a residual, relative to a squared one's.
  double Down(size_t i, double r) const {
    const double z = std::abs(r) * std::sqrt(weight_[i]);
    return z <= huber_ ? 1.0 : huber_ / z;
  }

  static double Prior(const Vec4& p) {
    const double a = (p[kLevel] - kTypicalLevelAt1m) / kLevelAt1mSpread;
    const double b = (p[kExponent] - kTypicalExponent) / kExponentSpread;
    return 0.5 * (a * a + b * b);
  }

  double Cost(const Vec4& p) const {
    double cost = Prior(p);
    for (size_t i = 0; i < bins_.size(); ++i) {
      const double z = std::abs(Residual(i, p)) * std::sqrt(weight_[i]);
      cost += z <= huber_ ? 0.5 * z * z : huber_ * z - 0.5 * huber_ * huber_;
    }
    return cost;
  }

  // The Gauss-Newton normal equations at p, with Huber's weights there: h d = g.
  void Normal(const Vec4& p, Mat4& h, Vec4& g, double* squares = nullptr) const {
    h = {};
    g = {};
    double sum = 0;
    for (size_t i = 0; i < bins_.size(); ++i) {
      double de, dn;
      const double a = Loss(bins_[i], p, de, dn);
      double slope;
      const double r = bins_[i].level - Heard(p[kLevel] - p[kExponent] * a, slope);
      const double w = weight_[i] * Down(i, r);
      // The model's derivatives: by position (the exponent times the loss's), P0, exponent.
      const Vec4 j = {-slope * p[kExponent] * de, -slope * p[kExponent] * dn, slope, -slope * a};
      for (int x = 0; x < 4; ++x) {
        g[x] += w * j[x] * r;
        for (int y = x; y < 4; ++y) h[x][y] += w * j[x] * j[y];
      }
      sum += w * r * r;
    }
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < x; ++y) h[x][y] = h[y][x];
    constexpr double kLevelPrior = 1.0 / (kLevelAt1mSpread * kLevelAt1mSpread);
    constexpr double kExponentPrior = 1.0 / (kExponentSpread * kExponentSpread);
    h[kLevel][kLevel] += kLevelPrior;
    h[kExponent][kExponent] += kExponentPrior;
    g[kLevel] -= kLevelPrior * (p[kLevel] - kTypicalLevelAt1m);
    g[kExponent] -= kExponentPrior * (p[kExponent] - kTypicalExponent);
    if (squares) *squares = sum;
  }

  // P0 and the exponent that fit best with the position held at p's, as a start.
  Vec4 WithBestModel(Vec4 p) const {
    double sw = 1.0 / (kLevelAt1mSpread * kLevelAt1mSpread), sa = 0, saa = 0, sl = 0, sal = 0;
    const double pn = 1.0 / (kExponentSpread * kExponentSpread);
    sl = sw * kTypicalLevelAt1m;
    saa = pn;
    sal = -pn * kTypicalExponent;
    for (size_t i = 0; i < bins_.size(); ++i) {
      double de, dn;
      const double a = Loss(bins_[i], p, de, dn), w = weight_[i];
      sw += w, sa += w * a, saa += w * a * a, sl += w * bins_[i].level,
          sal += w * a * bins_[i].level;
    }
    // level = P0 - n a: [sw, -sa; -sa, saa] (P0, n) = (sl, -sal).
    const double det = sw * saa - sa * sa;
    if (det > 0 && std::isfinite(det)) {
      p[kLevel] = (saa * sl - sa * sal) / det;
      p[kExponent] = (sa * sl - sw * sal) / det;
    } else {
      p[kLevel] = kTypicalLevelAt1m;
      p[kExponent] = kTypicalExponent;
    }
    if (!std::isfinite(p[kLevel]) || !std::isfinite(p[kExponent])) {
      p[kLevel] = kTypicalLevelAt1m;
      p[kExponent] = kTypicalExponent;
    }
    return Clamped(p);
  }

  // Levenberg-Marquardt from p, within the physical ranges; returns the cost reached. With
  // `held`, the position stays where it is and only the model moves.
  double Minimise(Vec4& p, bool held = false) const {
    double cost = Cost(p);
    double lambda = 1e-3;
    for (int step = 0; step < kMostSteps && std::isfinite(cost); ++step) {
      Mat4 h;
      Vec4 g;
      Normal(p, h, g);
      if (held) {
        for (int i : {kEast, kNorth}) {
          for (int k = 0; k < 4; ++k) h[i][k] = h[k][i] = 0;
          h[i][i] = 1;
          g[i] = 0;
        }
      }
      bool better = false;
      Vec4 q{};
      double next = cost;
      // Each failure quadruples the damping: the search ends however flat or steep the cost.
      while (lambda < 1e12) {
        Mat4 a = h;
        for (int i = 0; i < 4; ++i) a[i][i] += lambda * std::max(h[i][i], 1e-9);
        Vec4 d;
        if (Solve(a, g, d)) {
          for (int i = 0; i < 4; ++i) q[i] = p[i] + d[i];
          q = Clamped(q);
          next = Cost(q);
          if (next < cost) {
            better = true;
            lambda = std::max(lambda / 3, 1e-9);
            break;
          }
        }
        lambda *= 4;
      }
      if (!better) break;
      const double moved = std::hypot(q[kEast] - p[kEast], q[kNorth] - p[kNorth]);
      const double gain = cost - next;
      p = q;
      cost = next;
      if (gain < 1e-9 * (1 + cost) && moved < 1e-3) break;
    }
    return cost;
  }

  size_t size() const { return bins_.size(); }
  std::span<const PlaceBin> Bins() const { return bins_; }
  double Huber() const { return huber_; }
  double Weight(size_t i) const { return weight_[i]; }

 private:
  std::span<const PlaceBin> bins_;
  std::vector<double> weight_;
  double floor_;
  double huber_ = kHuber;
};

// The principal axes of the bins' places, each weighted by its power relative to `from` dBm
// (all alike when not finite; none below it).
struct Axis {
  double me = 0, mn = 0;         // the weighted mean place
  double ue = 1, un = 0;         // along this the places spread most
  double along = 0, across = 0;  // the spreads, metres
  // Signed metres from the line through the mean along the axis.
  double Across(double e, double n) const { return (n - mn) * ue - (e - me) * un; }
  void Mirror(double e, double n, double& oe, double& on) const {
    const double t = (e - me) * ue + (n - mn) * un;
    oe = 2 * (me + t * ue) - e;
    on = 2 * (mn + t * un) - n;
  }
};

Axis PrincipalAxis(std::span<const PlaceBin> bins, double from) {
  Axis a;
  double w = 0;
  auto weight = [from](const PlaceBin& b) {
    if (!std::isfinite(from)) return 1.0;
    return b.level < from ? 0.0 : std::pow(10.0, (b.level - from) / 10.0);
  };
  for (const PlaceBin& b : bins) {
    const double k = weight(b);
    w += k, a.me += k * b.east, a.mn += k * b.north;
  }
  if (!(w > 0)) return a;
  a.me /= w;
  a.mn /= w;
  double see = 0, snn = 0, sen = 0;
  for (const PlaceBin& b : bins) {
    const double k = weight(b) / w;
    see += k * (b.east - a.me) * (b.east - a.me);
    snn += k * (b.north - a.mn) * (b.north - a.mn);
    sen += k * (b.east - a.me) * (b.north - a.mn);
  }
  const double half = (see + snn) / 2, root = std::hypot((see - snn) / 2, sen);
  a.along = std::sqrt(std::max(0.0, half + root));
  a.across = std::sqrt(std::max(0.0, half - root));
  const double angle = 0.5 * std::atan2(2 * sen, see - snn);
  a.ue = std::cos(angle);
  a.un = std::sin(angle);
  return a;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Distinct squares of `size` metres the bins fall in.
size_t Squares(std::span<const PlaceBin> bins, double size) {
  std::vector<std::pair<int64_t, int64_t>> keys;
  keys.reserve(bins.size());
  for (const PlaceBin& b : bins) {
    keys.emplace_back(static_cast<int64_t>(std::floor(b.east / size)),
                      static_cast<int64_t>(std::floor(b.north / size)));
  }
  std::sort(keys.begin(), keys.end());
  return static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// How the fit's residuals err together: their correlation between neighbouring bins, at two
// lags, read as a part `shared` that falls off exponentially over `metres` and a part that
// each bin has alone.
struct ResidualCorrelation {
  double shared = 1;        // the correlated part of the residuals' variance
  double squareMetres = 0;  // the side of the squares whose bins err together
};

ResidualCorrelation CorrelationOf(const Problem& problem, const Vec4& p, const Axis& places,
                                  double binMetres) {
  const std::span<const PlaceBin> bins = problem.Bins();
  const size_t n = bins.size();
  const double huber = problem.Huber();
  std::vector<double> z(n), along(n);
  std::vector<size_t> order(n);
  double mean = 0;
  for (size_t i = 0; i < n; ++i) {
    z[i] = std::clamp(problem.Residual(i, p) * std::sqrt(problem.Weight(i)), -huber, huber);
    mean += z[i];
    along[i] = (bins[i].east - places.me) * places.ue + (bins[i].north - places.mn) * places.un;
    order[i] = i;
  }
  mean /= static_cast<double>(n);
  double variance = 0;
  for (double& v : z) {
    v -= mean;
    variance += v * v;
  }
  variance /= static_cast<double>(n);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return along[a] < along[b]; });
  const double near = std::max(kNearMetres, 2 * binMetres);
  const double far = kFarRatio * near;
  std::array<double, 2> products{}, distances{}, pairs{};
  for (size_t a = 0; a < n; ++a) {
    const size_t i = order[a];
    for (size_t b = a + 1; b < n && along[order[b]] - along[i] <= far; ++b) {
      const size_t j = order[b];
      const double d = std::hypot(bins[i].east - bins[j].east, bins[i].north - bins[j].north);
      if (d > far || d <= 0) continue;
      const int k = d <= near ? 0 : 1;
      products[k] += z[i] * z[j];
      distances[k] += d;
      ++pairs[k];
    }
  }
  const ResidualCorrelation unknown{1, std::max(kCorrelationMetres, binMetres)};
  if (pairs[0] < kFewestPairs || pairs[1] < kFewestPairs || !(variance > 0)) return unknown;
  const double r1 = products[0] / pairs[0] / variance, r2 = products[1] / pairs[1] / variance;
  const double d1 = distances[0] / pairs[0], d2 = distances[1] / pairs[1];
  // Neighbours that do not err together: each bin errs alone.
  if (!(r1 > 0)) return {0, binMetres};
  // No weaker farther off: correlated over more ground than was compared.
  double metres = kLongestCorrelationMetres;
  if (r2 < r1) metres = std::min(metres, (d2 - d1) / std::log(r1 / std::max(r2, 1e-3 * r1)));
  // The correlation extrapolated to no distance is the part of the variance shared; the rest is
  // each bin's own.
  const double shared = std::min(1.0, r1 * std::exp(std::min(d1 / std::max(metres, 1e-9), 50.0)));
  return {shared, std::max(binMetres, kSquaresPerCorrelation * metres)};
}

}  // namespace

PathLossFit FitPathLoss(std::span<const PlaceBin> given, const FitContext& context) {
  const double seedEast = context.seedEast, seedNorth = context.seedNorth;
  const double binMetres =
      std::isfinite(context.binMetres) && context.binMetres > 0 ? context.binMetres : 1.0;
  const double floor = context.floor;
  PathLossFit fit;
  // Every number below comes from the log's positions and levels; anything not finite is no
  // place at all.
  std::vector<PlaceBin> bins;
  bins.reserve(given.size());
  for (const PlaceBin& b : given) {
    if (std::isfinite(b.east) && std::isfinite(b.north) && std::isfinite(b.level) &&
        std::isfinite(b.variance) && std::isfinite(b.count) && b.count > 0 && b.variance >= 0 &&
        std::abs(b.east) < 1e8 && std::abs(b.north) < 1e8 && std::abs(b.level) < 1e4)
      bins.push_back(b);
  }
  if (bins.size() < kFewestPlaces || !std::isfinite(seedEast) || !std::isfinite(seedNorth))
    return fit;
  // Heard only near the floor, the levels are the same everywhere and say nothing of where.
  double loudest = -INFINITY;
  for (const PlaceBin& b : bins) loudest = std::max(loudest, b.level);
  if (std::isfinite(floor) && loudest < floor + kLeastSpanDb) return fit;

  const Axis places = PrincipalAxis(bins, -INFINITY);
  if (places.along < kOnePlaceMetres) return fit;
  const bool line = places.across < std::max(kLineMetres, kLineRatio * places.along);
  const double across = places.across;
  const double ue = places.ue, un = places.un;
  // Where it was heard strongest, the track's own line: the other side is the mirror across it.
  const Axis local = PrincipalAxis(bins, loudest - kTrackWindowDb);
  auto mirror = [&](double e, double n, double& oe, double& on) { local.Mirror(e, n, oe, on); };

  Problem problem(bins, kSharedErrorDb, std::isfinite(floor) ? floor : -1e9);
  // The robust scale of the residuals, from a first fit at the centroid: Huber's threshold
  // follows the noise the sightings actually have.
  Vec4 first = problem.WithBestModel({seedEast, seedNorth, 0, 0});
  problem.Minimise(first);
  {
    std::vector<double> z;
    z.reserve(bins.size());
    for (size_t i = 0; i < bins.size(); ++i)
      z.push_back(std::abs(problem.Residual(i, first)) * std::sqrt(problem.Weight(i)));
    const double scale = 1.4826 * Median(std::move(z));
    problem.SetHuber(kHuber * std::clamp(scale, 0.3, 10.0));
  }

  // The starts: the centroid, the strongest place (a step aside: at a bin's own place the
  // position has no gradient), points either side of the centroid across and along the places'
  // axis, and the mirror image of the first two across it.
  size_t strongest = 0;
  for (size_t i = 1; i < bins.size(); ++i)
    if (bins[i].level > bins[strongest].level) strongest = i;
  const double ve = -un, vn = ue;
  const double offset = std::max(10.0, 2 * across);
  std::vector<std::array<double, 2>> starts = {
      {first[kEast], first[kNorth]},
      {seedEast, seedNorth},
      {bins[strongest].east + 1.5 * ve, bins[strongest].north + 1.5 * vn},
      {seedEast + offset * ve, seedNorth + offset * vn},
      {seedEast - offset * ve, seedNorth - offset * vn},
      {seedEast + offset * ue, seedNorth + offset * un},
      {seedEast - offset * ue, seedNorth - offset * un},
  };
  for (size_t i = 1; i <= 2; ++i) {
    double oe, on;
    mirror(starts[i][0], starts[i][1], oe, on);
    starts.push_back({oe, on});
  }
  Vec4 best{};
  double bestCost = INFINITY;
  for (const auto& [e, n] : starts) {
    Vec4 p = problem.WithBestModel({e, n, 0, 0});
    const double cost = problem.Minimise(p);
    if (cost < bestCost) {
      bestCost = cost;
      best = p;
    }
  }
  if (!std::isfinite(bestCost)) return fit;
  for (double v : best)
    if (!std::isfinite(v)) return fit;
  double nearest = INFINITY;
  for (const PlaceBin& b : bins)
    nearest = std::min(nearest, std::hypot(b.east - best[kEast], b.north - best[kNorth]));
  if (nearest > kFarthestMetres) return fit;

  // The covariance of the position: the inverse of the normal equations, scaled by the
  // residuals' variance, then by how many bins share each independent error, as the residuals
  // themselves tell it.
  Mat4 h;
  Vec4 g;
  double squares = 0;
  problem.Normal(best, h, g, &squares);
  const double dof = std::max(1.0, static_cast<double>(bins.size()) - 4);
  const double s2 = squares / dof;
  const double n = static_cast<double>(bins.size());
  const double shared =
      n / static_cast<double>(Squares(bins, std::max(kCorrelationMetres, binMetres)));
  // The variance's inflation: its correlated part counted once per square whose bins share it,
  // its own part once per bin.
  const ResidualCorrelation correlation = CorrelationOf(problem, best, places, binMetres);
  const double inflation =
      1 - correlation.shared +
      correlation.shared * n / static_cast<double>(Squares(bins, correlation.squareMetres));
  Vec4 ce, cn;
  double variance = 0, sideVariance = 0;
  if (Solve(h, {1, 0, 0, 0}, ce) && Solve(h, {0, 1, 0, 0}, cn) && ce[kEast] >= 0 &&
      cn[kNorth] >= 0) {
    variance = (ce[kEast] + cn[kNorth]) * s2 * inflation * (line ? kLineVariance : 1.0);
    sideVariance = (ce[kEast] + cn[kNorth]) * s2 * shared;
  } else {
    // The position is not determined along some direction: as unsure as the places' spread.
    variance = sideVariance = places.along * places.along + across * across;
  }
  // A sighting's place is known to its square: the spread of a place within a square of side b
  // is b² / 6 over both axes.
  const double spread2 = binMetres * binMetres / 6;
  fit.radius90 =
      std::min(kLargestRadius, std::sqrt(kRadiusScale * kRadiusScale * variance + spread2));
  const double sideRadius =
      std::min(kLargestRadius, std::sqrt(kSideRadiusScale * kSideRadiusScale * sideVariance +
                                         kSideGpsMetres * kSideGpsMetres + spread2));

  fit.fitted = true;
  fit.east = best[kEast];
  fit.north = best[kNorth];
  fit.levelAt1m = best[kLevel];
  fit.exponent = best[kExponent];
  double oe0, on0;
  mirror(best[kEast], best[kNorth], oe0, on0);
  // The best fit on the other side: from the mirror image, unless the search crosses back, in
  // which case the mirror image itself with the model that fits it best.
  Vec4 other = problem.WithBestModel({oe0, on0, 0, 0});
  Vec4 held = other;
  double otherCost = problem.Minimise(held, true);
  const double otherSide = local.Across(oe0, on0);
  if (const double cost = problem.Minimise(other);
      cost < otherCost && local.Across(other[kEast], other[kNorth]) * otherSide > 0)
    otherCost = cost;
  fit.sideEvidence = (otherCost - bestCost) / shared;
  // A mirror image within the radius is no other side: the radius holds both already.
  const bool evenSides = fit.sideEvidence < kSideEvidence &&
                         std::hypot(oe0 - best[kEast], on0 - best[kNorth]) > sideRadius;
  if (line || evenSides) {
    fit.sideUnknown = true;
    double oe, on;
    mirror(fit.east, fit.north, oe, on);
    const double toMine =
        std::hypot(fit.east - context.middleEast, fit.north - context.middleNorth);
    const double toOther = std::hypot(oe - context.middleEast, on - context.middleNorth);
    bool otherFirst;
    if (std::isfinite(toMine) && std::isfinite(toOther) &&
        std::abs(toMine - toOther) > kTieMetres) {
      otherFirst = toOther < toMine;
    } else {
      const bool eastWest = std::abs(local.ue) >= std::abs(local.un);
      otherFirst = eastWest ? on > fit.north : oe > fit.east;
    }
    if (otherFirst) {
      std::swap(fit.east, oe);
      std::swap(fit.north, on);
    }
    fit.otherEast = oe;
    fit.otherNorth = on;
  }
  return fit;
}

double CentroidRadius90(double uncertainty, int strongest) {
  const double reach = std::pow(10.0, (kOpenAirLevelAt1m - strongest) / (10.0 * kOpenAirExponent));
  return std::min(kLargestRadius, std::max(1.0, reach) + std::max(0.0, uncertainty));
}

}  // namespace orvane::survey
