#!/usr/bin/env bash
# Speed and peak memory of the survey products against converting the same log to CSV:
# `orvane aps` (the access-point table) and, where the program has it, `orvane coverage` (a
# coverage map), on seeded sample logs of two sizes, so that memory flat in the log's size shows.
#
#   bench/survey.sh BIN_DIR          (BIN_DIR holds orvane and orvane-synth)
# Environment: ORVANE_SURVEY_BYTES (the larger log, default 256 MiB; the smaller is a quarter),
# ORVANE_SURVEY_FORMAT (log format, default vt3), ORVANE_SURVEY_DIR (work folder, default
# BIN_DIR/../survey-work, removed at the end).
set -euo pipefail

BIN=$(cd "${1:?usage: survey.sh BIN_DIR}" && pwd)
BYTES=${ORVANE_SURVEY_BYTES:-268435456}
FORMAT=${ORVANE_SURVEY_FORMAT:-vt3}
WORK=${ORVANE_SURVEY_DIR:-$BIN/../survey-work}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
trap 'rm -rf "$WORK"' EXIT

for tool in orvane orvane-synth; do
  [ -x "$BIN/$tool" ] || { echo "survey.sh: $BIN/$tool missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "survey.sh: /usr/bin/time missing (Debian package time)" >&2; exit 1; }
coverage=0
"$BIN/orvane" coverage --help >/dev/null 2>&1 && coverage=1

# Runs a command once; prints seconds and peak resident memory in MiB.
measure() {
  /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || {
    cat "$WORK/err" >&2
    exit 1
  }
  awk '{ printf "%8.2f s %8.1f MiB", $1, $2 / 1024 }' "$WORK/time"
}

printf '%-10s %-26s %20s\n' "log" "command" "time, peak memory"
for size in $((BYTES / 4)) "$BYTES"; do
  log="$WORK/walk.$FORMAT"
  "$BIN/orvane-synth" "$FORMAT" --seed 7 --size "$size" -o "$log"
  name="$((size / 1048576)) MiB"
  printf '%-10s %-26s %s\n' "$name" "convert -f csv" "$(measure "$BIN/orvane" convert -q "$log" -f csv -o "$WORK/lines.csv")"
  rm -f "$WORK/lines.csv"
  printf '%-10s %-26s %s\n' "$name" "aps -f csv" "$(measure "$BIN/orvane" aps -q "$log" -f csv -o "$WORK/aps.csv")"
  if [ "$coverage" = 1 ]; then
    printf '%-10s %-26s %s\n' "$name" "coverage" "$(measure "$BIN/orvane" coverage -q "$log" -o "$WORK/map.tif")"
  fi
  rm -f "$log" "$WORK"/aps.csv "$WORK"/map.*
done
