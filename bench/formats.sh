#!/usr/bin/env bash
# Speed of every output format of `orvane convert`, in one run, on two workloads:
#   (a) capture-heavy VT3 log, "AP/Sta Data" and "GPS" (the log bench/compare.sh uses);
#   (b) spectrum-heavy Quastrel log, every type (lines of ~400 columns).
# For each format: rows per second, seconds, output size. Rows are the text output's lines
# minus the titles, so every format is rated on the same count even where it leaves lines out
# (FlatGeobuf holds no line before the first fix). The two formats written from what the records
# were, not from lines (pcap: every captured frame; wigle: every access point heard with a
# position), take the whole log and are rated on what they wrote (packets, rows); pcap is also
# set against our CSV of the same log ("x csv": CSV seconds over pcap seconds, above 1 when the
# capture file is faster), and CSV against the text ("x text": CSV seconds over text seconds).
# Each GIS format is also made the two-step way, our CSV then ogr2ogr reading its GPS
# longitude and latitude columns, timed as the sum of both steps and shown beside the direct
# export: "x" is two-step seconds over direct seconds, above 1 when the direct export is faster;
# once with every column as text (what ogr2ogr makes of a CSV) and once with number columns
# guessed (-oo AUTODETECT_TYPE=YES), the typed output the direct export writes.
#
#   bench/formats.sh BIN_DIR         (BIN_DIR holds orvane, orvane-synth, orvane-capture-log)
# Environment: ORVANE_FORMATS_BYTES (input size of (a), default 8 MiB),
# ORVANE_FORMATS_SPECTRUM_BYTES (input size of (b), default 3 MiB; its text is ~8 times that),
# ORVANE_FORMATS_RUNS (runs of each command, the fastest counts; default 1),
# ORVANE_FORMATS_DIR (work folder, default BIN_DIR/../formats-work, removed at the end).
set -euo pipefail

BIN=$(cd "${1:?usage: formats.sh BIN_DIR}" && pwd)
BYTES_A=${ORVANE_FORMATS_BYTES:-8388608}
BYTES_B=${ORVANE_FORMATS_SPECTRUM_BYTES:-3145728}
RUNS=${ORVANE_FORMATS_RUNS:-1}
WORK=${ORVANE_FORMATS_DIR:-$BIN/../formats-work}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
trap 'rm -rf "$WORK"' EXIT

for tool in orvane orvane-synth orvane-capture-log; do
  [ -x "$BIN/$tool" ] || { echo "formats.sh: $BIN/$tool missing" >&2; exit 1; }
done
command -v ogr2ogr >/dev/null || { echo "formats.sh: ogr2ogr missing (gdal-bin)" >&2; exit 1; }
command -v tshark >/dev/null || { echo "formats.sh: tshark missing (scripts/install-deps)" >&2; exit 1; }

# format key, extension, GDAL driver of the two-step way (none for the non-GIS formats)
FORMATS=(text:out: csv:csv: xlsx:xlsx: "mapinfo:tab:MapInfo File" geojson:geojson:GeoJSON
  kml:kml:KML gpkg:gpkg:GPKG fgb:fgb:FlatGeobuf pcap:pcap: wigle:wigle.csv:)

now() { date +%s.%N; }
mb() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1e6 }'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# timed SECONDS_VAR DIR command...: the fastest wall time of RUNS runs, each into an emptied
# DIR (a MapInfo table is several files; the folder's size is the output's).
timed() {
  local -n _best=$1
  local dir=$2 i t0 t1 s
  shift 2
  _best=""
  for ((i = 0; i < RUNS; i++)); do
    rm -rf "$dir" && mkdir -p "$dir"
    t0=$(now)
    "$@"
    t1=$(now)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$_best" ] || awk -v a="$s" -v b="$_best" 'BEGIN { exit !(a < b) }'; then _best=$s; fi
  done
}
# The CSV title of a GPS column in decimal degrees (names are made unique, so found by prefix).
gps_title() {
  python3 - "$1" "$2" <<'EOF'
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    titles = next(csv.reader(f))
print(next(t for t in titles if t.startswith(sys.argv[2]) and "Dec. Deg." in t))
EOF
}

echo "formats.sh: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
  "inputs $(mb "$BYTES_A") MB (a) and $(mb "$BYTES_B") MB (b), fastest of $RUNS run(s)" >&2

"$BIN/orvane-capture-log" "$WORK/a.log" "$WORK/a.pcap" "$BYTES_A"
rm -f "$WORK/a.pcap"
"$BIN/orvane-synth" quastrel -o "$WORK/b.log" --size "$BYTES_B"
cat "$WORK"/*.log >/dev/null # in the page cache, as a log just copied would be

report=()
line() { report+=("$(printf '%-8s %9s %8s %10s %9s   %-36s %s' "$@")"); }

for w in a b; do
  if [ "$w" = a ]; then
    sel=(-t "AP/Sta Data" -t GPS)
    title="(a) VT3 captures, \"AP/Sta Data\" and \"GPS\", $(mb "$(stat -c %s "$WORK/a.log")") MB log"
  else
    sel=()
    title="(b) Quastrel spectra, every type, $(mb "$(stat -c %s "$WORK/b.log")") MB log"
  fi
  report+=("" "$title" "")
  line format rows/s seconds "output MB" "rows" "two-step, columns as text: s, x" "typed: s, x"
  rows=0
  csv_secs=0
  text_secs=0
  secs=0
  ogr=0
  for entry in "${FORMATS[@]}"; do
    IFS=: read -r fmt ext driver <<<"$entry"
    out="$WORK/$fmt/$w.$ext"
    fsel=("${sel[@]}")
    case $fmt in pcap | wigle) fsel=() ;; esac
    timed secs "$WORK/$fmt" "$BIN/orvane" convert "$WORK/$w.log" "${fsel[@]}" -f "$fmt" -o "$out" -q -j 1
    bytes=$(du -sb "$WORK/$fmt" | cut -f1)
    if [ "$fmt" = text ]; then
      rows=$(($(wc -l <"$out") - 1))
      text_secs=$secs
      rm -rf "${WORK:?}/$fmt"
    fi
    frows=$rows
    case $fmt in
      pcap) frows=$(tshark -r "$out" -T fields -e frame.number 2>/dev/null | wc -l)
        two="x csv $(ratio "$csv_secs" "$secs")" ;;
      wigle) frows=$(($(wc -l <"$out") - 2)) ;;
    esac
    [ "$fmt" = csv ] && csv_secs=$secs
    [ "$fmt" = pcap ] || two=""
    [ "$fmt" = csv ] && two="x text $(ratio "$secs" "$text_secs")"
    typed=""
    if [ -n "$driver" ]; then
      csv="$WORK/csv/$w.csv"
      x=$(gps_title "$csv" Longitude)
      y=$(gps_title "$csv" Latitude)
      timed ogr "$WORK/two" ogr2ogr -f "$driver" "$WORK/two/$w.$ext" "$csv" \
        -oo "X_POSSIBLE_NAMES=$x" -oo "Y_POSSIBLE_NAMES=$y" -a_srs EPSG:4326 2>/dev/null
      rm -rf "$WORK/two"
      both=$(awk -v a="$csv_secs" -v b="$ogr" 'BEGIN { printf "%.3f", a + b }')
      two="$both ($csv_secs + $ogr), x$(ratio "$both" "$secs")"
      # The same with number columns (ogr2ogr guesses them), the work the direct export does;
      # the guess also turns hardware addresses of digits into numbers, which the direct export
      # never does.
      timed ogr "$WORK/two" ogr2ogr -f "$driver" "$WORK/two/$w.$ext" "$csv" -oo AUTODETECT_TYPE=YES \
        -oo "X_POSSIBLE_NAMES=$x" -oo "Y_POSSIBLE_NAMES=$y" -a_srs EPSG:4326 2>/dev/null
      rm -rf "$WORK/two"
      both=$(awk -v a="$csv_secs" -v b="$ogr" 'BEGIN { printf "%.3f", a + b }')
      typed="$both, x$(ratio "$both" "$secs")"
    fi
    [ "$fmt" != csv ] && rm -rf "${WORK:?}/$fmt"
    line "$fmt" "$(rate "$frows" "$secs")" "$secs" "$(mb "$bytes")" "$frows" "$two" "$typed"
  done
  rm -rf "$WORK/csv"
done

printf '%s\n' "${report[@]}"
echo
echo "x: two-step seconds over direct seconds (above 1: the direct export is faster)."
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
