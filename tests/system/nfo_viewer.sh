#!/bin/bash
# As a user would: the staged program beside the demo NFO, the NFO zone clicked,
# the viewer looked at (a screenshot kept in OUT), then a click in its text closes it.
# Usage: nfo_viewer.sh BIN_DIR DEMO_DIR OUT_DIR   (run under xvfb-run, 1024x768)
set -eu
BIN=$1 DEMO=$2 OUT=$3
source "$(dirname "$0")/../support/xdriver.sh"
STAGE=$(mktemp -d)
trap 'kill $PID 2>/dev/null || true; rm -rf "$STAGE"' EXIT
cp "$BIN"/Install "$BIN"/*.so "$STAGE"/
cp "$DEMO"/install.ini "$DEMO"/glacier.nfo "$STAGE"/
mkdir -p "$OUT"
SDL_AUDIODRIVER=dummy "$STAGE"/Install > "$OUT"/install.log 2>&1 &
PID=$!
MAIN=$(wait_window QVZ 5) || { echo "main window never came up"; exit 1; }
wait_main_painted "$MAIN" || exit 1
# The main window is centred: 417 x 322 on 1024 x 768 puts its origin at (303, 223).
click_at $((303 + 356)) $((223 + 102))
NFO=$(wait_window glacier.nfo 5) || { echo "the NFO zone did not open the viewer on glacier.nfo"; exit 1; }
wait_painted "$NFO" || exit 1
shot "$OUT"/nfo-viewer.png
echo "screenshot: $OUT/nfo-viewer.png"
# The scroll bar is not the text: the viewer stays. The click has been handled once the
# text has scrolled: a click below the bar's handle pages down.
click_at 769 600
wait_region_changed "$OUT"/nfo-viewer.png "$OUT"/nfo-scrolled.png 300x200+330+250 1 \
    "the text did not scroll" || { echo "a click on the scroll bar did not page the text"; exit 1; }
window_shown glacier.nfo || { echo "a click on the scroll bar closed the viewer"; exit 1; }
click_at 400 300
gone_window glacier.nfo 3 || { echo "a click in the text did not close the viewer"; exit 1; }
echo "viewer opened on the demo NFO and closed by a click in its text"
