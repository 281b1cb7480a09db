#!/bin/bash
# As a user would: the staged program beside the demo NFO, the NFO zone clicked,
# the viewer looked at (a screenshot kept in OUT), then a click in its text closes it.
# Usage: ViewerUnderXvfb.sh BIN_DIR DEMO_DIR OUT_DIR   (run under xvfb-run, 1024x768)
set -eu
BIN=$1 DEMO=$2 OUT=$3
STAGE=$(mktemp -d)
trap 'kill $PID 2>/dev/null || true; rm -rf "$STAGE"' EXIT
cp "$BIN"/Install "$BIN"/*.so "$STAGE"/
cp "$DEMO"/install.ini "$DEMO"/glacier.nfo "$STAGE"/
mkdir -p "$OUT"
SDL_AUDIODRIVER=dummy "$STAGE"/Install > "$OUT"/install.log 2>&1 &
PID=$!
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
for _ in $(seq 50); do [ -n "$(visible '^QVZ$')" ] && break; sleep 0.1; done
[ -n "$(visible '^QVZ$')" ] || { echo "main window never came up"; exit 1; }
sleep 0.5
# The main window is centred: 417 x 322 on 1024 x 768 puts its origin at (303, 223).
xdotool mousemove $((303 + 356)) $((223 + 102)) click 1
for _ in $(seq 50); do [ -n "$(visible '^glacier.nfo$')" ] && break; sleep 0.1; done
[ -n "$(visible '^glacier.nfo$')" ] || { echo "the NFO zone did not open the viewer on glacier.nfo"; exit 1; }
sleep 0.5
import -window root "$OUT"/nfo-viewer.png
echo "screenshot: $OUT/nfo-viewer.png"
# The scroll bar is not the text: the viewer stays.
xdotool mousemove 769 600 click 1
sleep 0.5
[ -n "$(visible '^glacier.nfo$')" ] || { echo "a click on the scroll bar closed the viewer"; exit 1; }
xdotool mousemove 400 300 click 1
for _ in $(seq 30); do [ -z "$(visible '^glacier.nfo$')" ] && break; sleep 0.1; done
[ -z "$(visible '^glacier.nfo$')" ] || { echo "a click in the text did not close the viewer"; exit 1; }
echo "viewer opened on the demo NFO and closed by a click in its text"
