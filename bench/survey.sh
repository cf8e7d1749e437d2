#!/usr/bin/env bash
# Speed and peak memory of the survey products against converting the same log to CSV:
# `orvane aps` (the access-point table), `orvane coverage` (a best-server map, the map of the
# access point heard most often, and the seven level and channel metrics in one pass) and
# `orvane report` (all of them, as HTML and PDF), on
# seeded sample logs of two sizes, so that memory flat in the log's size shows.
#
#   bench/survey.sh BIN_DIR          (BIN_DIR holds orvane and orvane-synth)
# Environment: ORVANE_SURVEY_BYTES (the larger log, default 1 GiB; the smaller is 10 MiB),
# ORVANE_SURVEY_FORMAT (log format, default vt3), ORVANE_SURVEY_DIR (work folder, default
# BIN_DIR/../survey-work, removed at the end).
set -euo pipefail

BIN=$(cd "${1:?usage: survey.sh BIN_DIR}" && pwd)
BYTES=${ORVANE_SURVEY_BYTES:-1073741824}
FORMAT=${ORVANE_SURVEY_FORMAT:-vt3}
WORK=${ORVANE_SURVEY_DIR:-$BIN/../survey-work}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
trap 'rm -rf "$WORK"' EXIT

for tool in orvane orvane-synth; do
  [ -x "$BIN/$tool" ] || { echo "survey.sh: $BIN/$tool missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "survey.sh: /usr/bin/time missing (Debian package time)" >&2; exit 1; }

# Runs a command once; prints seconds and peak resident memory in MiB.
measure() {
  /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || {
    cat "$WORK/err" >&2
    exit 1
  }
  awk '{ printf "%8.2f s %8.1f MiB", $1, $2 / 1024 }' "$WORK/time"
}

echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-26s %20s\n' "log" "command" "time, peak memory"
for size in 10485760 "$BYTES"; do
  log="$WORK/walk.$FORMAT"
  "$BIN/orvane-synth" "$FORMAT" --seed 7 --size "$size" -o "$log"
  # The log once through the page cache, so the first command timed does not pay for the disk.
  cat "$log" >/dev/null
  name="$((size / 1048576)) MiB"
  row() { printf '%-10s %-26s %s\n' "$name" "$1" "$(shift; measure "$@")"; }
  row "convert -f csv" "$BIN/orvane" convert -q "$log" -f csv -o "$WORK/lines.csv"
  rm -f "$WORK/lines.csv"
  row "aps -f csv" "$BIN/orvane" aps -q "$log" -f csv -o "$WORK/aps.csv"
  # The access point heard most often, for the map of one access point.
  ap=$(sort -t, -k9,9nr <(tail -n +2 "$WORK/aps.csv") | head -n 1 | cut -d, -f1)
  row "coverage (best server)" "$BIN/orvane" coverage -q "$log" -o "$WORK/map.tif"
  row "coverage --ap" "$BIN/orvane" coverage -q "$log" -o "$WORK/ap.tif" --ap "$ap"
  row "coverage, 7 metrics" "$BIN/orvane" coverage -q "$log" -o "$WORK/metrics.tif" \
    --metric best,second,third,count,channel,overlap,sir
  row "coverage, 7, median" "$BIN/orvane" coverage -q "$log" -o "$WORK/metrics.tif" \
    --metric best,second,third,count,channel,overlap,sir --statistic median
  row "report --pdf" "$BIN/orvane" report -q "$log" -o "$WORK/site.html" --pdf "$WORK/site.pdf"
  rm -f "$log" "$WORK"/aps.csv "$WORK"/*.tif "$WORK"/*.png "$WORK"/site.*
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
