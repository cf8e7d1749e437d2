#!/usr/bin/env bash
# Starts the desktop app on a virtual X server and checks that its main window appears with its
# caption and first size. The app remembers its size, so it starts with settings of its own.
#
# The server picks its own free display and names it once it accepts connections (-displayfd):
# a display number chosen beforehand can be taken by another server starting at the same time,
# or still be held by one that is shutting down.
set -euo pipefail
gui=$1
work=$(mktemp -d)
server=
app=
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/server.log" &
server=$!
# Generous limits: a sanitizer build on a loaded machine starts slowly. Each loop ends as soon
# as its condition holds.
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; echo "X server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "X server did not name its display" >&2; exit 1; }
export DISPLAY=:$(tr -d '[:space:]' <"$work/display")

QT_QPA_PLATFORM=xcb "$gui" &
app=$!
caption="QTX ORVANE  (Version 4.04.WLAN)"
for _ in $(seq 1 450); do
  line=$(xwininfo -root -tree 2>/dev/null | grep -F "$caption" | head -n 1 || true)
  if [ -n "$line" ]; then
    echo "$line"
    grep -q "695x478" <<<"$line" || { echo "window size is not 695x478" >&2; exit 1; }
    exit 0
  fi
  kill -0 "$app" 2>/dev/null || { echo "the app ended before its window appeared" >&2; exit 1; }
  sleep 0.1
done
echo "main window did not appear" >&2
exit 1
