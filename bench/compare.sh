#!/usr/bin/env bash
# Speed and memory of `orvane convert`, each figure beside its reference, in one run:
#   (a) capture-heavy VT3 log, "AP/Sta Data" and "GPS": lines per second against tshark
#       decoding the same frames from a pcap into comma-separated fields;
#   (b) spectrum-heavy Quastrel log, every type: output rate against dd writing as many bytes;
#   (c) VTA log, every type;  (d) Tovrel log, every type: output and input rates against
#       dd and cat;
#   several files at -j2 against -j1; peak resident memory on 10 MiB and large logs;
#   the desktop app's run against the command line on the same log.
#
#   bench/compare.sh BIN_DIR         (BIN_DIR holds orvane, orvane-synth, orvane-capture-log)
# Environment: ORVANE_COMPARE_BYTES (input size of each workload, default 1 GiB),
# ORVANE_COMPARE_DIR (work folder, default BIN_DIR/../compare-work, removed at the end),
# ORVANE_TSHARK_FRAMES (frames tshark decodes, default 1000000; its rate is per frame).
set -euo pipefail

BIN=$(cd "${1:?usage: compare.sh BIN_DIR}" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
BYTES=${ORVANE_COMPARE_BYTES:-1073741824}
SMALL=$((10 * 1024 * 1024))
WORK=${ORVANE_COMPARE_DIR:-$BIN/../compare-work}
TSHARK_FRAMES=${ORVANE_TSHARK_FRAMES:-1000000}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
trap 'rm -rf "$WORK"' EXIT

for tool in orvane orvane-synth orvane-capture-log; do
  [ -x "$BIN/$tool" ] || { echo "compare.sh: $BIN/$tool missing" >&2; exit 1; }
done

# The independent decoder: Debian's tshark, installed without questions when missing.
if ! command -v tshark >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends tshark >/dev/null
fi

now() { date +%s.%N; }
# run SECONDS_VAR RSS_VAR command...: wall seconds and peak resident KiB of the command.
run() {
  local -n _secs=$1 _rss=$2
  shift 2
  local t0 t1
  t0=$(now)
  /usr/bin/time -f %M -o "$WORK/rss" "$@"
  t1=$(now)
  _secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  _rss=$(tail -n 1 "$WORK/rss")
}
size() { stat -c %s "$1"; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v a="$1" 'BEGIN { printf "%.0f", a / 1e6 }'; }
# dd writing n bytes of zeros to a file: the reference for producing the same output.
dd_time() {
  local blocks=$(($1 / 1048576 + 1)) t0 t1
  t0=$(now)
  # Into the page cache like the conversion's own output: no fsync on either side.
  dd if=/dev/zero of="$WORK/dd.out" bs=1M count=$blocks status=none
  t1=$(now)
  rm -f "$WORK/dd.out"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
cat_time() {
  local t0 t1
  t0=$(now); cat "$1" >/dev/null; t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

report=()
row() { report+=("$(printf '%-34s %-44s %s' "$1" "$2" "$3")"); }

echo "compare.sh: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), input $(mb "$BYTES") MB per workload" >&2

# --- Workloads. ---
"$BIN/orvane-capture-log" "$WORK/a.log" "$WORK/a.pcap" "$BYTES"
"$BIN/orvane-synth" quastrel -o "$WORK/b.log" --size "$BYTES"
"$BIN/orvane-synth" vta -o "$WORK/c.log" --size "$BYTES"
"$BIN/orvane-synth" tovrel -o "$WORK/d.log" --size "$BYTES"
"$BIN/orvane-capture-log" "$WORK/a10.log" "$WORK/a10.pcap" "$SMALL"
for f in quastrel:b vta:c tovrel:d; do
  "$BIN/orvane-synth" "${f%%:*}" -o "$WORK/${f##*:}10.log" --size "$SMALL"
done
cat "$WORK"/*.log "$WORK/a.pcap" >/dev/null  # in the page cache, as a log just copied would be

# The workload's selection: (a) two types, the others every type (no -t).
selection() {
  if [ "$1" = a ]; then sel=(-t "AP/Sta Data" -t GPS); else sel=(); fi
}

# --- (a) lines per second against tshark on the same frames. ---
selection a
run secs rss "$BIN/orvane" convert "$WORK/a.log" -o "$WORK/a.out" "${sel[@]}" -q -j 1
lines=$(($(wc -l <"$WORK/a.out") - 1))
out_a=$(size "$WORK/a.out")
rm -f "$WORK/a.out"
rate_a=$(div "$lines" "$secs")
t0=$(now)
tshark -r "$WORK/a.pcap" -c "$TSHARK_FRAMES" -T fields -E separator=, \
  -e radiotap.channel.freq -e wlan.ta -e wlan.ssid -e radiotap.dbm_antsignal \
  -e wlan.fixed.capabilities.privacy -e radiotap.datarate -e wlan.fc.type \
  -e wlan.fc.type_subtype >"$WORK/tshark.csv" 2>/dev/null
t1=$(now)
tlines=$(wc -l <"$WORK/tshark.csv")
rm -f "$WORK/tshark.csv"
trate=$(awk -v n="$tlines" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", n / (b - a) }')
rss_a=$rss
# The same lines with nowhere to go: the conversion's own rate, without the disk's.
run nsecs rss "$BIN/orvane" convert "$WORK/a.log" -o /dev/null "${sel[@]}" -q -j 1
nrate_a=$(div "$lines" "$nsecs")
row "(a) VT3 captures, lines/s" "$(printf '%.0f' "$rate_a") ($lines lines, ${secs}s, $(mb "$out_a") MB out)" \
  "x$(div "$rate_a" "$trate") tshark ($trate lines/s)"
row "(a) lines/s to /dev/null" "$(printf '%.0f' "$nrate_a") (${nsecs}s)" \
  "x$(div "$nrate_a" "$trate") tshark   [>=2M, >=50x]"

# --- (b), (c), (d): output and input rates against dd and cat. ---
for w in b c d; do
  in_bytes=$(size "$WORK/$w.log")
  if [ "$w" = c ]; then
    # The access-point lines repeat the spectra per point: a hundred times the input, more
    # than the disk holds, so the text is counted on its way to nowhere.
    t0=$(now)
    out=$(/usr/bin/time -f %M -o "$WORK/rss" "$BIN/orvane" convert "$WORK/c.log" -o - -q -j 1 | wc -c)
    t1=$(now)
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    rss=$(tail -n 1 "$WORK/rss")
    ref="stdout to wc -c"
  else
    run secs rss "$BIN/orvane" convert "$WORK/$w.log" -o "$WORK/$w.out" -q -j 1
    out=$(size "$WORK/$w.out")
    rm -f "$WORK/$w.out"
    dd=$(dd_time "$out")
    ref="$(div "$secs" "$dd")x dd's ${dd}s for the same bytes"
  fi
  cat_s=$(cat_time "$WORK/$w.log")
  declare "rss_$w=$rss"
  row "($w) output MB/s" "$(mb "$(div "$out" "$secs")") ($(mb "$out") MB in ${secs}s)" "$ref"
  if [ "$w" != c ]; then
    run nsecs rss "$BIN/orvane" convert "$WORK/$w.log" -o /dev/null -q -j 1
    target="[>=1000 MB/s]"
    [ "$w" = b ] && target="[>=2500 MB/s; to a file >=1500 MB/s and <=4x dd]"
    row "($w) output MB/s to /dev/null" "$(mb "$(div "$out" "$nsecs")") (${nsecs}s)" "$target"
  fi
  row "($w) input MB/s" "$(mb "$(div "$in_bytes" "$secs")")" \
    "x$(div "$cat_s" "$secs") cat's rate ($(mb "$(div "$in_bytes" "$cat_s")") MB/s)"
done

# --- Several files: -j2 against -j1 (four Tovrel logs of a quarter each). ---
quarter=$((BYTES / 4))
for i in 1 2 3 4; do "$BIN/orvane-synth" tovrel -o "$WORK/j$i.log" --size "$quarter" --seed "$i"; done
cat "$WORK"/j?.log >/dev/null
run s1 r1 "$BIN/orvane" convert "$WORK"/j?.log -q -j 1
rm -f "$WORK"/j?.out
run s2 r2 "$BIN/orvane" convert "$WORK"/j?.log -q -j 2
rm -f "$WORK"/j?.out "$WORK"/j?.log
row "four logs, -j2 against -j1" "${s2}s against ${s1}s" "x$(div "$s1" "$s2")   [>=1.8x]"

# --- Peak resident memory: 10 MiB logs against the large ones. ---
for w in a b c d; do
  small_out="$WORK/${w}10.out"
  [ "$w" = c ] && small_out=/dev/null
  selection "$w"
  run secs rss10 "$BIN/orvane" convert "$WORK/${w}10.log" -o "$small_out" "${sel[@]}" -q -j 1
  rm -f "$WORK/${w}10.out"
  big="rss_$w"
  row "($w) peak RSS, KiB" "$rss10 on 10 MiB, ${!big} on $(mb "$BYTES") MB" "[<16384, flat]"
done

# --- The desktop app's run against the command line on log (d). ---
APP=${ORVANE_APP_CONVERT:-$SRC/build-bench-app/bin/orvane-app-convert}
if [ -x "$APP" ]; then
  run cli rss "$BIN/orvane" convert "$WORK/d.log" -o "$WORK/d.out" -q -j 1
  rm -f "$WORK/d.out"
  app=$(QT_QPA_PLATFORM=offscreen "$APP" "$WORK/d.log" "$WORK/d.out" 2>/dev/null)
  rm -f "$WORK/d.out"
  row "app against command line, (d)" "${app}s against ${cli}s" "x$(div "$cli" "$app")   [>=0.9x]"
else
  row "app against command line" "not measured: $APP not built" ""
fi

echo
printf '%-34s %-44s %s\n' "figure" "value" "against its reference"
printf '%s\n' "${report[@]}"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
