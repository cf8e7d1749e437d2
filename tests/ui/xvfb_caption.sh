#!/usr/bin/env bash
# Starts the desktop app on a virtual X server and checks that its main window appears with its
# caption and first size. The app remembers its size, so it starts with settings of its own.
set -euo pipefail
gui=$1
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME=$config
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  QT_QPA_PLATFORM=xcb "$0" & pid=$!
  trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null || true" EXIT
  for i in $(seq 1 100); do
    tree=$(xwininfo -root -tree 2>/dev/null || true)
    if grep -q "QTX ORVANE  (Version 4.04.WLAN)" <<<"$tree"; then
      line=$(grep "QTX ORVANE  (Version 4.04.WLAN)" <<<"$tree" | head -n 1)
      echo "$line"
      grep -q "695x478" <<<"$line" || { echo "window size is not 695x478" >&2; exit 1; }
      exit 0
    fi
    sleep 0.1
  done
  echo "main window did not appear" >&2
  exit 1
' "$gui"
