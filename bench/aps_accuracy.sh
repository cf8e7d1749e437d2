#!/usr/bin/env bash
# How far `orvane aps` places access points from where they truly stand, on seeded sample walks
# of every format: orvane-synth walks a site in lanes and draws every level from its signal
# model (printed first), writes the log and, with --truth, the access points' true places; the
# estimates of the access points the walk passed within 30 m are compared with them. Prints
# the median and 90th percentile of the error per format, in metres.
#
#   bench/aps_accuracy.sh BIN_DIR [SEEDS]     (BIN_DIR holds orvane and orvane-synth)
# SEEDS: how many seeded walks per format (default 20). Each walk is about five minutes long
# (300 fixes, about one pass of a site's lanes), so the log's size depends on the format.
set -euo pipefail

BIN=$(cd "${1:?usage: aps_accuracy.sh BIN_DIR [SEEDS]}" && pwd)
SEEDS=${2:-20}
for tool in orvane orvane-synth; do
  [ -x "$BIN/$tool" ] || { echo "aps_accuracy.sh: $BIN/$tool missing" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# format key and the bytes of a five-minute walk
FORMATS=(vt3:830000 quastrel:855000 vta:510000 tovrel:120000 pernix:98000)

echo "Signal model of the sample walks:"
"$BIN/orvane-synth" --model | sed 's/^/  /'
echo
echo "Access points passed within 30 m, $SEEDS walks of five minutes per format:"
printf '%-9s %14s %10s %17s\n' format "access points" median "90th percentile"
for entry in "${FORMATS[@]}"; do
  format=${entry%%:*}
  bytes=${entry#*:}
  : >"$WORK/errors"
  for seed in $(seq 1 "$SEEDS"); do
    "$BIN/orvane-synth" "$format" --seed "$seed" --size "$bytes" -o "$WORK/walk.$format" \
      --truth "$WORK/truth.csv"
    "$BIN/orvane" aps -q -f csv --eol lf -o "$WORK/aps.csv" "$WORK/walk.$format"
    # The sample walks' network names hold no comma or quote, so a plain split reads both files.
    awk -F, -v missing="$format seed $seed: no estimate for" '
      function rad(d) { return d * 3.141592653589793 / 180 }
      FNR == 1 { for (i = 1; i <= NF; ++i) col[FILENAME, $i] = i; next }
      FILENAME ~ /aps\.csv$/ {
        la = $col[FILENAME, "Latitude"]; lo = $col[FILENAME, "Longitude"]
        if (la != "") { lat[$col[FILENAME, "BSSID"]] = la; lon[$col[FILENAME, "BSSID"]] = lo }
        next
      }
      $4 <= 30 {
        if (!($1 in lat)) { print missing, $1 > "/dev/stderr"; next }
        east = rad(lon[$1] - $3) * cos(rad((lat[$1] + $2) / 2))
        north = rad(lat[$1] - $2)
        print 6371008.8 * sqrt(east * east + north * north)
      }' "$WORK/aps.csv" "$WORK/truth.csv" >>"$WORK/errors"
  done
  sort -g "$WORK/errors" | awk -v format="$format" '
    { v[NR] = $1 }
    function q(p,   at, lo) {
      at = p * (NR - 1) + 1; lo = int(at)
      return lo >= NR ? v[NR] : v[lo] + (at - lo) * (v[lo + 1] - v[lo])
    }
    END { printf "%-9s %14d %8.1f m %15.1f m\n", format, NR, q(0.5), q(0.9) }'
done
