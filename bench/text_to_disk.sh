#!/usr/bin/env bash
# Text to a file on a real disk against dd writing the same number of bytes with
# conv=fdatasync: the conversion's commit flushes its output to the disk before the rename, so dd
# is the floor of what any writer of that many bytes pays.
#
#   bench/text_to_disk.sh BIN_DIR [DIR]
# DIR (default BIN_DIR/../disk-work, removed at the end) must be on the file system to measure;
# /tmp is often a RAM disk. Runs alternate, each after the previous output is removed and
# synced, so each starts with the disk idle.
# Environment: ORVANE_DISK_BYTES (VT3 log size, default 100 MB; its text is ~7 times that),
# ORVANE_DISK_RUNS (rounds, default 5), ORVANE_DISK_PAUSE (seconds between runs, default 3).
set -euo pipefail

BIN=$(cd "${1:?usage: text_to_disk.sh BIN_DIR [DIR]}" && pwd)
WORK=${2:-$BIN/../disk-work}
BYTES=${ORVANE_DISK_BYTES:-100000000}
RUNS=${ORVANE_DISK_RUNS:-5}
PAUSE=${ORVANE_DISK_PAUSE:-3}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
trap 'rm -rf "$WORK"' EXIT

"$BIN/orvane-synth" vt3 -o "$WORK/log.vt3" --size "$BYTES"
"$BIN/orvane" convert "$WORK/log.vt3" -q -o "$WORK/out.txt"
size=$(stat -c %s "$WORK/out.txt")
mib=$(((size + 1048575) / 1048576))
echo "text_to_disk.sh: $(stat -f -c %T "$WORK") at $WORK, $((size / 1000000)) MB of text," \
  "$RUNS rounds, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2

secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
fresh() {
  rm -f "$WORK/out.txt" "$WORK/dd.bin"
  sync
  sleep "$PAUSE"
}
orvane=() dd=()
for ((i = 0; i < RUNS; i++)); do
  fresh
  t0=$(date +%s.%N)
  "$BIN/orvane" convert "$WORK/log.vt3" -q -j 1 -o "$WORK/out.txt"
  orvane+=("$(secs "$t0" "$(date +%s.%N)")")
  fresh
  t0=$(date +%s.%N)
  dd if=/dev/zero of="$WORK/dd.bin" bs=1M count="$mib" conv=fdatasync status=none
  dd+=("$(secs "$t0" "$(date +%s.%N)")")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
mo=$(median "${orvane[@]}")
md=$(median "${dd[@]}")
echo "orvane convert: ${orvane[*]} s (median $mo)"
echo "dd fdatasync:   ${dd[*]} s (median $md)"
echo "ratio of medians: $(awk -v a="$mo" -v b="$md" 'BEGIN { printf "%.2f", a / b }')"
