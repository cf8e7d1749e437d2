#!/usr/bin/env bash
# Speed and memory of `orvane coverage` against `orvane convert -f csv` of the same log: a VT3
# walk of ORVANE_COVERAGE_BYTES (default 1 GiB) from orvane-synth, a best-server map and a map
# of one access point, each timed once; peak resident memory also on a 10 MiB log of the same
# kind, which shows whether memory follows the log's length.
#
#   bench/coverage.sh BIN_DIR        (BIN_DIR holds orvane, orvane-synth, orvane-coverage.so)
# Environment: ORVANE_COVERAGE_BYTES, ORVANE_COVERAGE_DIR (work folder, default
# BIN_DIR/../coverage-work, removed at the end).
set -euo pipefail

BIN=$(cd "${1:?usage: coverage.sh BIN_DIR}" && pwd)
BYTES=${ORVANE_COVERAGE_BYTES:-1073741824}
SMALL=$((10 * 1024 * 1024))
WORK=${ORVANE_COVERAGE_DIR:-$BIN/../coverage-work}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
# run SECONDS_VAR RSS_VAR command...: wall seconds and peak resident KiB of the command.
run() {
  local -n _secs=$1 _rss=$2
  shift 2
  local t0 t1
  t0=$(now)
  /usr/bin/time -f %M -o "$WORK/rss" "$@"
  t1=$(now)
  _secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  _rss=$(tail -n 1 "$WORK/rss")
}
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1024 }'; }

echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
"$BIN/orvane-synth" vt3 --size "$BYTES" --seed 7 -o "$WORK/walk.vt3"
"$BIN/orvane-synth" vt3 --size "$SMALL" --seed 7 -o "$WORK/small.vt3"
# The access point heard most often: the map of one access point.
AP=$("$BIN/orvane" aps "$WORK/small.vt3" -f csv --no-titles -q |
     sort -t, -k9,9nr | head -n 1 | cut -d, -f1)
# The log once through the page cache, so the first run timed does not pay for the disk alone.
cat "$WORK/walk.vt3" >/dev/null

run csv_s csv_rss "$BIN/orvane" convert "$WORK/walk.vt3" -f csv -o "$WORK/walk.csv" -q
rm -f "$WORK/walk.csv"
run map_s map_rss "$BIN/orvane" coverage "$WORK/walk.vt3" -o "$WORK/map.tif" -q
run ap_s ap_rss "$BIN/orvane" coverage "$WORK/walk.vt3" -o "$WORK/ap.tif" --ap "$AP" -q
run small_s small_rss "$BIN/orvane" coverage "$WORK/small.vt3" -o "$WORK/small.tif" -q
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "| run on $(($BYTES / 1048576)) MiB of VT3 | seconds | x CSV | peak memory |"
echo "|---|---|---|---|"
echo "| convert -f csv (to a file) | $csv_s | 1.00 | $(mib "$csv_rss") MiB |"
echo "| coverage, best server | $map_s | $(div "$map_s" "$csv_s") | $(mib "$map_rss") MiB |"
echo "| coverage --ap $AP | $ap_s | $(div "$ap_s" "$csv_s") | $(mib "$ap_rss") MiB |"
echo "| coverage, best server, 10 MiB log | $small_s | | $(mib "$small_rss") MiB |"
