// Where an access point stands, from the levels it was heard at and the places it was heard at:
// a log-distance path-loss model fitted to them,
//   RSSI = P0 - 10 n log10(max(d, 1 m)),
// for the access point's position, its level at 1 m (P0) and its path-loss exponent (n).
//
// The sightings come binned by place (small squares of ground, each with its sightings' mean
// position and the mean and spread of their levels), so the fit's cost follows the ground
// walked, not the log's length. The fit is robust (Huber-weighted, so a bin behind a wall or a
// reflection does not drag the estimate), starts from several places and keeps the best, and is
// drawn weakly towards a typical P0 and exponent so that a fit from few places stays sane.
//
// Shadowing (walls, furniture, bodies) is correlated over metres to tens of metres: the levels of
// neighbouring bins err together, so they carry less than their number suggests. The radius
// counts the places that err independently instead of the bins, which is what keeps it honest.
#pragma once

#include <cmath>
#include <span>

namespace orvane::survey {

// The sightings of one access point heard in one square of ground.
struct PlaceBin {
  double east = 0, north = 0;  // their mean position, metres in the access point's plane
  double count = 0;
  double level = 0;     // the mean of their levels, dBm
  double variance = 0;  // the variance of their levels about it, dB²
};

struct PathLossFit {
  // False where the bins cannot support a fit (too few places, all at one place, a model that
  // cannot be solved for, or an answer far beyond where it was heard): use the centroid.
  bool fitted = false;
  double east = 0, north = 0;
  double levelAt1m = 0;  // dBm
  double exponent = 0;
  // Metres about the estimate (and about the other candidate, when the side is unknown) that
  // hold the true position with 90 % probability.
  double radius90 = 0;
  // The bins lie along one straight line, or the levels fit its mirror image as well, so which
  // side of the track the access point stands on cannot be told: (otherEast, otherNorth) is the
  // estimate's mirror image across the track where it was heard strongest. Of the two, the
  // estimate is the one nearer the middle of what was walked; where both are about as near, the
  // one north of the line, or east of it where the line runs closer to north-south.
  bool sideUnknown = false;
  double otherEast = 0, otherNorth = 0;
  // How much better the estimate fits than its mirror image, in the cost's units per place that
  // errs independently: what decided sideUnknown where the places are not on one line.
  double sideEvidence = 0;
};

// What the fit is told besides the bins, in the access point's plane.
struct FitContext {
  double seedEast = 0, seedNorth = 0;  // the weighted centroid: the first start
  double binMetres = 1;                // the side of the squares the bins were kept in
  // The weakest level the receiver reports (dBm), near which the levels heard are the lucky
  // few; not finite: none.
  double floor = -INFINITY;
  // The middle of everything walked: where a side cannot be told, the candidate nearer to it
  // comes first (a survey walks or drives around what it surveys). Not finite: none.
  double middleEast = NAN, middleNorth = NAN;
};

// Fits the model to the bins. Any finite or infinite input ends in a bounded number of steps.
PathLossFit FitPathLoss(std::span<const PlaceBin> bins, const FitContext& context);

// The 90 % radius of a weighted centroid estimate, in metres: the access point stands no farther
// from where it was heard at its strongest than a strong transmitter in open air would be heard
// at that level, and the centroid lies within `uncertainty` of those places.
double CentroidRadius90(double uncertainty, int strongest);

}  // namespace orvane::survey
