#!/usr/bin/env bash
# How closely the share of the walked area that passes a voice network's requirements
# (`orvane coverage --require best>=-67,second>=-75`, as its summary prints it) follows the truth
# of seeded sample walks: orvane-synth --truth tells each access point's place and path-loss
# parameters, so at the centre of every cell walked through (those the summary counts), the
# model's level of every access point says whether the cell truly passes. Tovrel logs, 1 m
# cells: lanes through a building and an office floor placed by its marker presses, as the plain
# model has them, and the same in field conditions, judged by the world's levels along the track
# with its shadowing (orvane-synth --truth-levels) at the square nearest each cell. Per walk,
# pooled over the seeds: the map's share and the truth's for each requirement and both; judged
# by each access point's median level (the default with --require), by the strongest, and with
# a 5 m radius.
#
#   bench/requirements_accuracy.sh BIN_DIR [SEEDS]   (BIN_DIR holds orvane, orvane-synth and
#                                                      survey_tests: a build with the tests)
# SEEDS: seeded walks per walk shape (default 20). The check itself is the test
# RequirementsTruth.TheSharesThatPassFollowTheWalksTruth, which runs three seeds in ctest.
set -euo pipefail

BIN=$(cd "${1:?usage: requirements_accuracy.sh BIN_DIR [SEEDS]}" && pwd)
SEEDS=${2:-20}
for tool in orvane orvane-synth survey_tests; do
  [ -x "$BIN/$tool" ] || { echo "requirements_accuracy.sh: $BIN/$tool missing" >&2; exit 1; }
done
echo "$SEEDS seeded Tovrel walks per walk shape, 1 m cells, pooled:"
for options in "" "--statistic max" "--radius 5"; do
  echo "${options:-default (median levels, 10 m radius)}:"
  ORVANE_REQUIRE_SEEDS=$SEEDS ORVANE_REQUIRE_OPTIONS=$options ORVANE_REQUIRE_REPORT=1 \
    "$BIN/survey_tests" --gtest_brief=1 \
    --gtest_filter=RequirementsTruth.TheSharesThatPassFollowTheWalksTruth |
    grep -E '^(lanes|indoor)' || true
done
