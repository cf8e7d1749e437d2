#!/usr/bin/env bash
# How far `orvane aps` places access points from where they truly stand, on seeded sample walks
# of every format: orvane-synth walks a site and draws every level from its signal model (printed
# first), writes the log and, with --truth, the access points' true places; the estimates are
# compared with them. Four walks: lanes through a building as the plain model has it, the same
# in field conditions (--field: each access point its own model, shadowing that holds over
# metres, GPS error, lost fixes), a drive past a block and a single straight walk, both in field
# conditions, and a walk through an office floor with no GPS at all, placed by its marker
# presses (orvane aps --markers, in the plan's metres). Counted are the access points the walk
# passed within 30 m, and every one heard on the drive (a drive keeps 10 m or more from them
# all). Per walk, pooled over the formats:
#   - the estimate's (Latitude, Longitude) median and 90th-percentile error, in metres;
#   - the same for the weighted centroid (Centroid Latitude, Centroid Longitude) beside it;
#   - how many truly stand within the estimate's Radius 90, of those that have one, and the
#     median Radius 90.
#
#   bench/aps_accuracy.sh BIN_DIR [SEEDS]     (BIN_DIR holds orvane and orvane-synth)
# SEEDS: how many seeded walks per format and walk (default 20). Each log holds what about five
# minutes of lanes log in its format (300 fixes, about one pass of a site's lanes). JOBS (in the
# environment, default 4) walks run at once.
set -euo pipefail

BIN=$(cd "${1:?usage: aps_accuracy.sh BIN_DIR [SEEDS]}" && pwd)
SEEDS=${2:-20}
JOBS=${JOBS:-4}
for tool in orvane orvane-synth; do
  [ -x "$BIN/$tool" ] || { echo "aps_accuracy.sh: $BIN/$tool missing" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# format key and the bytes of a five-minute walk in lanes
FORMATS=(vt3:830000 quastrel:855000 vta:510000 tovrel:120000 pernix:98000)
# name, orvane-synth's options and the farthest the walk may have passed an access point counted
WALKS=("lanes||30" "lanes --field|--field|30" "drive --field|--walk drive --field|" \
  "line --field|--walk line --field|30" "indoor --field|--walk indoor --field|30")

# One walk: writes one line per access point counted to $WORK/<walk>/<format>.<seed>.
measure() {
  local walk=$1 options=$2 within=$3 format=$4 bytes=$5 seed=$6
  local dir="$WORK/$walk/$format.$seed.d"
  mkdir -p "$dir"
  # Indoors the walk is placed by its marker presses, in the floor plan's metres: the table and
  # the truth give X (m) and Y (m). A walk round the whole floor needs a larger log.
  local synth_extra=() aps_extra=() plan=0
  if [[ $options == *indoor* ]]; then
    synth_extra=(--markers-out "$dir/markers.csv")
    aps_extra=(--markers "$dir/markers.csv")
    plan=1
    ((bytes < 400000)) && bytes=400000
  fi
  # shellcheck disable=SC2086  # the options are words
  "$BIN/orvane-synth" "$format" $options --seed "$seed" --size "$bytes" -o "$dir/walk.$format" \
    --truth "$dir/truth.csv" "${synth_extra[@]}"
  "$BIN/orvane" aps -q -f csv --eol lf -o "$dir/aps.csv" "${aps_extra[@]}" "$dir/walk.$format"
  # Both files are read by their titles. A field in quotes may hold commas (a maker's name).
  awk -v plan="$plan" -v within="$within" -v missing="$walk: $format seed $seed: no estimate for" '
    function rad(d) { return d * 3.141592653589793 / 180 }
    function split_csv(line, out,   n, c, i, quoted, field) {
      n = 0; field = ""; quoted = 0
      for (i = 1; i <= length(line); ++i) {
        c = substr(line, i, 1)
        if (quoted) {
          if (c == "\"" && substr(line, i + 1, 1) == "\"") { field = field c; ++i }
          else if (c == "\"") quoted = 0
          else field = field c
        } else if (c == "\"") quoted = 1
        else if (c == ",") { out[++n] = field; field = "" }
        else field = field c
      }
      out[++n] = field
      return n
    }
    function metres(la1, lo1, la2, lo2,   east, north) {
      if (plan) return sqrt((la2 - la1) ^ 2 + (lo2 - lo1) ^ 2)
      east = rad(lo2 - lo1) * cos(rad((la1 + la2) / 2)); north = rad(la2 - la1)
      return 6371008.8 * sqrt(east * east + north * north)
    }
    function column(file, title) {
      if (!((file, title) in col)) { print "aps_accuracy.sh: no column " title > "/dev/stderr"; exit 1 }
      return col[file, title]
    }
    BEGIN {
      LAT = plan ? "Y (m)" : "Latitude"; LON = plan ? "X (m)" : "Longitude"
    }
    {
      n = split_csv($0, f)
      if (FNR == 1) { for (i = 1; i <= n; ++i) col[FILENAME, f[i]] = i; next }
    }
    FILENAME ~ /aps\.csv$/ {
      b = f[column(FILENAME, "BSSID")]
      lat[b] = f[column(FILENAME, LAT)]; lon[b] = f[column(FILENAME, LON)]
      clat[b] = f[column(FILENAME, "Centroid " LAT)]
      clon[b] = f[column(FILENAME, "Centroid " LON)]
      radius[b] = f[column(FILENAME, "Radius 90")]
      olat[b] = f[column(FILENAME, "Other " LAT)]; olon[b] = f[column(FILENAME, "Other " LON)]
      next
    }
    {
      b = f[column(FILENAME, "BSSID")]
      if (within != "" && f[column(FILENAME, "Closest (m)")] + 0 > within + 0) next
      la = f[column(FILENAME, LAT)]; lo = f[column(FILENAME, LON)]
      if (!(b in lat) || lat[b] == "") { print missing, b > "/dev/stderr"; print "-", "-", "-", "-", "-", 0; next }
      e = metres(la, lo, lat[b], lon[b])
      c = clat[b] == "" ? "-" : metres(la, lo, clat[b], clon[b])
      r = radius[b] == "" ? "-" : radius[b] + 0
      # Where the side is unknown the row gives two candidates, the radius about each.
      o = olat[b] == "" ? "-" : metres(la, lo, olat[b], olon[b])
      either = r == "-" ? "-" : (e <= r || (o != "-" && o <= r) ? 1 : 0)
      print e, c, r, r == "-" ? "-" : (e <= r ? 1 : 0), either, o == "-" ? 0 : 1
    }' "$dir/aps.csv" "$dir/truth.csv" >"$WORK/$walk/$format.$seed"
  rm -rf "$dir"
}
export -f measure
export BIN WORK

echo "Signal model of the sample walks:"
"$BIN/orvane-synth" --model | sed 's/^/  /'
echo
echo "$SEEDS walks per format (${FORMATS[*]%%:*}) and walk, pooled; errors in metres:"
printf '%-15s %6s %8s %6s | %-17s | %-17s | %s\n' "" access no side estimate centroid \
  "Radius 90 (the truth within it: about either candidate, the first only)"
printf '%-15s %6s %8s %6s | %8s %8s | %8s %8s | %16s %10s %9s\n' walk points estimate unknown \
  median 90th median 90th "either" "first" median
for entry in "${WALKS[@]}"; do
  IFS='|' read -r walk options within <<<"$entry"
  mkdir -p "$WORK/$walk"
  for format in "${FORMATS[@]}"; do
    for seed in $(seq 1 "$SEEDS"); do
      printf '%s\0%s\0%s\0%s\0%s\0%s\0' "$walk" "$options" "$within" "${format%%:*}" \
        "${format#*:}" "$seed"
    done
  done | xargs -0 -n 6 -P "$JOBS" bash -c 'measure "$@"' measure
  cat "$WORK/$walk"/* | awk -v walk="$walk" '
    function q(v, n, p,   at, lo) {
      if (n == 0) return "-"
      at = p * (n - 1) + 1; lo = int(at)
      return sprintf("%.1f", lo >= n ? v[n] : v[lo] + (at - lo) * (v[lo + 1] - v[lo]))
    }
    function sort(v, n,   i, j, t) {  # insertion sort: a few thousand values at most
      for (i = 2; i <= n; ++i) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
    }
    {
      ++points
      if ($1 == "-") { ++none; next }
      e[++ne] = $1 + 0
      if ($2 != "-") c[++nc] = $2 + 0
      if ($3 != "-") { r[++nr] = $3 + 0; inside += $4; insideEither += $5 }
      sides += $6
    }
    END {
      sort(e, ne); sort(c, nc); sort(r, nr)
      share = nr ? sprintf("%d %% of %d", 100 * insideEither / nr + 0.5, nr) : "-"
      first = nr ? sprintf("%d %%", 100 * inside / nr + 0.5) : "-"
      printf "%-15s %6d %8d %6d | %8s %8s | %8s %8s | %16s %10s %9s\n", walk, points, none, sides,
        q(e, ne, 0.5), q(e, ne, 0.9), q(c, nc, 0.5), q(c, nc, 0.9), share, first, q(r, nr, 0.5)
    }'
done
