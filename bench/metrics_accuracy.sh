#!/usr/bin/env bash
# How well the requirement maps' metrics follow the truth of seeded sample walks: orvane-synth
# --truth-levels tells each access point's level along the walked track as the world made it
# (its path loss and, in field conditions, the shadowing field there; each frame's own draw left
# out), so at every walked cell the levels of the track's nearest metre square give the
# expected count (at or above -75 dBm), second level, overlap and best server; `orvane coverage
# --metric count,second,overlap` maps the walk and its GeoTIFF bands are read back with GDAL's
# tools.
# Three walks of Tovrel logs: lanes through a building as the plain model has it, the same in
# field conditions (--field: each access point its own model and a shadowing that holds over
# metres, GPS error, lost fixes), and an office floor with no GPS, placed by its marker presses
# (--markers, in the plan's metres). Per walk and statistic, pooled over the seeds:
#   - the share of walked cells whose count is within one of the truth's;
#   - the share of cells led by 3 dB or more by the truth's best server that the map's best
#     server is right in;
#   - the median absolute difference of the second level from the truth's;
#   - the share of cells whose overlap is within one of the truth's.
#
#   bench/metrics_accuracy.sh BIN_DIR [SEEDS]   (BIN_DIR holds orvane, orvane-synth, survey_tests:
#                                                 a build with the tests)
# SEEDS: seeded walks per walk shape (default 20). The check itself is the test
# MetricsTruth.CountSecondAndBestServerFollowTheWalksTruth, which runs three seeds in ctest.
set -euo pipefail

BIN=$(cd "${1:?usage: metrics_accuracy.sh BIN_DIR [SEEDS]}" && pwd)
SEEDS=${2:-20}
for tool in orvane orvane-synth survey_tests; do
  [ -x "$BIN/$tool" ] || { echo "metrics_accuracy.sh: $BIN/$tool missing" >&2; exit 1; }
done
echo "$SEEDS seeded Tovrel walks per walk shape, 1 m cells, pooled:"
for statistic in max median p10; do
  ORVANE_METRICS_SEEDS=$SEEDS ORVANE_METRICS_STATISTIC=$statistic ORVANE_METRICS_REPORT=1 \
    "$BIN/survey_tests" --gtest_brief=1 \
    --gtest_filter=MetricsTruth.CountSecondAndBestServerFollowTheWalksTruth |
    grep -E '^(lanes|indoor)' || true
done
