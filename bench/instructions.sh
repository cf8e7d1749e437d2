#!/usr/bin/env bash
# Instructions executed by `orvane convert` on the workloads of compare.sh, counted by
# callgrind: a figure that a loaded machine does not move, for comparing two builds of the text
# path (a change meant to leave its speed alone should leave these within a percent).
#
#   bench/instructions.sh BIN_DIR [BIN_DIR...]   (each BIN_DIR holds orvane, orvane-synth and
#                                                 orvane-capture-log; the logs are made by the
#                                                 first)
# Environment: ORVANE_INSTRUCTIONS_BYTES (input size of each workload, default 8 MiB).
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: instructions.sh BIN_DIR [BIN_DIR...]" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is needed" >&2; exit 1; }
BYTES=${ORVANE_INSTRUCTIONS_BYTES:-8388608}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FIRST=$(cd "$1" && pwd)

"$FIRST/orvane-capture-log" "$WORK/a.log" "$WORK/a.pcap" "$BYTES" >/dev/null
"$FIRST/orvane-synth" quastrel -o "$WORK/b.log" --size "$BYTES"
"$FIRST/orvane-synth" vta -o "$WORK/c.log" --size "$BYTES"
"$FIRST/orvane-synth" tovrel -o "$WORK/d.log" --size "$BYTES"

# count BIN LOG OUT [options...]: the instructions of one conversion.
count() {
  local bin=$1 log=$2 out=$3
  shift 3
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/orvane" convert "$log" \
    -o "$out" -q -j 1 "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

DIRS=()
for dir in "$@"; do DIRS+=("$(cd "$dir" && pwd)"); done
printf '%-42s' workload
for dir in "$@"; do
  label=$dir
  [ ${#label} -le 16 ] || label=${label: -16}
  printf ' %16s' "$label"
done
echo
row() {
  local name=$1
  shift
  printf '%-42s' "$name"
  for dir in "${DIRS[@]}"; do printf ' %16s' "$(count "$dir" "$@")"; done
  echo
}
row "(a) VT3 capture, AP/Sta Data + GPS, text" "$WORK/a.log" "$WORK/a.txt" -t "AP/Sta Data" -t GPS
row "(b) Quastrel, every type, text" "$WORK/b.log" "$WORK/b.txt"
row "(c) VTA, every type, text" "$WORK/c.log" "$WORK/c.txt"
row "(d) Tovrel, every type, text" "$WORK/d.log" "$WORK/d.txt"
row "(d) Tovrel, every type, CSV" "$WORK/d.log" "$WORK/d.csv" -f csv
