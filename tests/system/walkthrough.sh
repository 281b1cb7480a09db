#!/usr/bin/env bash
# walkthrough.sh DEMO-DIR SHOTS-DIR [RARWRITER [WINDOW-MANAGER]]: runs the staged installer on
# the X display given by DISPLAY and uses it as a person would, saving a screenshot
# per step and checking what a person would check:
#   1. the demo release installed end to end: install zone, "Install", "Extract",
#      "Install Completed!" dismissed, the files equal to what was packed, the
#      target folder opened by the desktop's opener (and nothing else);
#   2. Cancel during a long extraction: no further entry, no completion box,
#      the destination dialog back with its caption, nothing opened;
#   3. a release with a missing volume: a warning naming it, no completion box,
#      nothing opened, the destination dialog back;
#   4. a release whose settings name its second volume: a warning that names the
#      first, no completion box.
# With a WINDOW-MANAGER (openbox) it runs under it, and each dialog of the first install must be
# framed as a fixed dialog: a caption, no maximise, transient for the main window, so that
# minimising it takes the main window along and restoring brings both back.
# Exits non-zero at the first check that fails.
set -euo pipefail
demo="$(cd "$1" && pwd)"
shots="$2"
here="$(cd "$(dirname "$0")" && pwd)"
rarwriter="${3:-$demo/../tools/rarwriter/rarwriter}"
wm="${4:-}"
# What the demo release packed: its staging folder sits beside the release.
packed="$demo/../demo-staging/work/content"
[[ -d "$packed" ]] || packed="$demo/work/content"
[[ -d "$packed" ]] || { echo "walkthrough: the demo's packed content is not at $packed" >&2; exit 1; }
source "$here/../support/xdriver.sh"
shots="$(shots_folder "$shots")"

work="$(mktemp -d)"
pid=""
wm_pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "walkthrough: FAILED: $*" >&2; exit 1; }

if [[ -n "$wm" ]]; then
    "$wm" > "$work/wm.log" 2>&1 &
    wm_pid=$!
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wait_for 10 "$wm did not take over the display" wm_running || fail "no window manager"
fi

# framed_as_dialog ID NAME: under the window manager, the dialog is framed as a fixed dialog
# with its caption drawn; then minimising it takes the main window along and restoring it
# brings both back. Without a window manager it checks nothing.
framed_as_dialog() {
    [[ -n "$wm" ]] || return 0
    local id="$1" name="$2" props extents top
    props=$(xprop -id "$id")
    [[ "$props" == *"_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG"* ]] || fail "$name is not typed as a dialog"
    [[ "$(xprop -id "$id" WM_TRANSIENT_FOR)" == *"$(printf '0x%x' "$main")" ]] || fail "$name is not transient for the main window"
    [[ "$props" != *_NET_WM_ACTION_MAXIMIZE* ]] || fail "$name can be maximised"
    extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //')
    top=$(echo "$extents" | cut -d, -f3 | tr -d ' ')
    [[ "$top" =~ ^[0-9]+$ ]] && ((top >= 10)) || fail "$name has no caption bar (frame: $extents)"
    local shotfile="$shots/wm-$(echo "$name" | tr ' A-Z' '-a-z').png" ox oy colours
    read -r ox oy < <(window_origin "$id")
    caption_drawn() {
        shot "$shotfile"
        colours=$(convert "$shotfile" -crop "200x$((top - 4))+$((ox + 40))+$((oy - top + 2))" +repage -format %k info:)
        ((colours >= 8))
    }
    colours=0
    wait_for 10 "$name's caption bar stayed under 8 colours" caption_drawn ||
        fail "$name's caption is not drawn (the title bar has $colours colours)"
    xdotool windowminimize "$id"
    viewable "$main" no || fail "minimising $name left the main window on screen"
    xdotool windowactivate "$id" 2>/dev/null || true
    viewable "$id" yes || fail "$name did not come back"
    viewable "$main" yes || fail "the main window did not come back with $name"
    wait_for 10 "the window manager did not finish restoring $name" restored "$id" || fail "$name stayed hidden"
    wait_for 10 "the window manager did not finish restoring the main window" restored "$main" ||
        fail "the main window stayed hidden"
    # Restoring the main window along can leave the focus on neither: the dialog is made active
    # again once both are back, as a person's click on it would.
    xdotool windowactivate "$id" 2>/dev/null || true
    wait_for 10 "$name is not the active window" is_active "$id" || fail "$name came back behind"
}
restored() {
    [[ "$(xprop -id "$1" WM_STATE 2>/dev/null)" == *"window state: Normal"* &&
        "$(xprop -id "$1" _NET_WM_STATE 2>/dev/null)" != *_NET_WM_STATE_HIDDEN* ]]
}
is_active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }

# viewable ID yes|no: waits up to 10 s until the window is (or is no longer) on screen.
viewable() {
    map_state_is() {
        local state
        state=$(xwininfo -id "$1" 2>/dev/null | awk '/Map State:/{print $3}')
        if [[ "$2" == yes ]]; then [[ "$state" == IsViewable ]]; else [[ "$state" != IsViewable ]]; fi
    }
    wait_for 10 "window $1 is not $([[ $2 == yes ]] || echo "un")mapped" map_state_is "$1" "$2"
}

# The desktop's opener records its calls instead of opening anything.
recording_opener "$work/bin" "$work/opened.log"
export PATH="$work/bin:$PATH"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

# start RELEASE-DIR TARGET-DIR: starts the installer in RELEASE-DIR with TARGET-DIR
# as its working directory, which the destination dialog opens first.
start() {
    mkdir -p "$2"
    : > "$work/opened.log"
    (cd "$2" && exec "$1/Install") > "$work/install.log" 2>&1 &
    pid=$!
    main=$(wait_window "QVZ")
    wait_main_painted "$main"
    read -r mx my < <(window_origin "$main")
}

# quit: the quit zone ends the program, within 20 s and with exit status 0.
quit() {
    window_shown QVZ || fail "the main window is not back"
    click_at $((mx + 355)) $((my + 155))
    wait_exit "$pid" 20 || fail "the installer was still running 20 s after the quit click (on screen: $(shown_windows))"
    [[ "$exit_status" == 0 ]] || fail "the installer ended with exit status $exit_status"
    pid=""
}

# to_extraction [SHOT-PREFIX [NEW-DIR]]: install zone, optionally "Create a Directory"
# and Enter on the suggested name, then "Install" in the destination dialog.
to_extraction() {
    move_to $((mx + 356)) $((my + 50))
    if [[ -n "${1:-}" ]]; then
        wait_region_changed "$shots/01-main-window.png" "$shots/$1-install-zone-lit.png" \
            "107x36+$((mx + 306))+$((my + 33))" 501 "the install zone's picture did not change" ||
            fail "the install zone did not light up"
    fi
    click
    sel=$(wait_window "Select a Directory")
    [[ -n "${1:-}" ]] && framed_as_dialog "$sel" "Select a Directory"
    read -r sx sy < <(window_origin "$sel")
    if [[ -n "${1:-}" ]]; then
        wait_painted "$sel"
        shot "$shots/$1-destination-dialog.png"
    fi
    if [[ -n "${2:-}" ]]; then
        click_lit $((sx + 86 + 50)) $((sy + 225 + 7)) "60x12+$((sx + 86 + 20))+$((sy + 226))" '"Create a Directory"' ||
            fail "the destination dialog does not take the pointer"
        dir=$(wait_window "Create a Directory") || fail "no new-directory dialog"
        framed_as_dialog "$dir" "Create a Directory"
        wait_painted "$dir"
        shot "$shots/03-create-a-directory.png"
        press_key "$dir" Return
        gone_window "Create a Directory"
        sel=$(wait_window "Select a Directory")
        [[ -d "$2" ]] || fail "the new directory $2 was not made"
        wait_painted "$sel"
        shot "$shots/03-new-directory-opened.png"
    fi
    click_lit $((sx + 14 + 16)) $((sy + 226 + 7)) "32x12+$((sx + 14))+$((sy + 227))" '"Install"' ||
        fail "the destination dialog does not take the pointer"
    ext=$(wait_window "Prepare to Install")
    [[ -n "${1:-}" ]] && framed_as_dialog "$ext" "Prepare to Install"
    read -r ex ey < <(window_origin "$ext")
}
extract_xy() { echo $((ex + 33 + 18)) $((ey + 127 + 7)); }
cancel_xy() { echo $((ex + 292 + 18)) $((ey + 128 + 7)); }

echo "1. the demo release, installed end to end"
target="$work/Games"
start "$demo" "$target"
shot "$shots/01-main-window.png"
# The suggested name from the settings, made and opened as the install target.
suggested=$(sed -n 's/^DIR........=//p' "$demo/install.ini" | tr -d '\r')
to_extraction 02 "$target/$suggested"
target="$target/$suggested"
wait_painted "$ext"
shot "$shots/04-extraction-dialog.png"
read -r x y < <(extract_xy)
hover_lit "$x" "$y" "36x14+$((ex + 33))+$((ey + 127))" '"Extract"' "$shots/05-extract-lit.png" ||
    fail "the extraction dialog does not take the pointer"
click
box=$(wait_window "Information") || fail "no completion box"
wait_painted "$box"
shot "$shots/06-install-completed.png"
press_key "$box" Return
gone_window "Information"
gone_window "Prepare to Install"
gone_window "Select a Directory"
diff -r "$packed" "$target" > "$work/diff.log" || { cat "$work/diff.log"; fail "the installed files differ from what was packed"; }
wait_lines "$work/opened.log" 1 || fail "the target folder was not opened"
shot "$shots/07-back-at-main-window.png"
quit
# Once the program has ended it has asked for everything it was going to open.
[[ "$(cat "$work/opened.log")" == "$target" ]] || { cat "$work/opened.log"; fail "the opener was called with something else than only the target folder"; }
echo "   installed files equal the packed ones; the opener got only $target"

echo "2. Cancel during a long extraction"
big="$work/big"
mkdir -p "$big/src/Big" "$big/release"
for i in $(seq -w 1 30); do head -c 10M /dev/urandom > "$big/src/Big/part$i.bin"; done
"$rarwriter" --format 5 --volume-size 50m --out "$big/release/big.rar" "$big/src" > "$big/volumes.txt"
cp "$demo/Install" "$demo"/*.so "$demo/install.dat" "$demo/glacier.nfo" "$big/release/"
sed -e 's/^FILERAR....=.*/FILERAR....=big.part1.rar/' \
    -e "s/^TOTALFILES.=.*/TOTALFILES.=$(wc -l < "$big/volumes.txt")/" \
    -e 's/^SIZE.......=.*/SIZE.......=450/' "$demo/install.ini" > "$big/release/install.ini"
target="$work/BigTarget"
start "$big/release" "$target"
to_extraction
read -r x y < <(cancel_xy)
read -r x3 y3 < <(extract_xy)
move_to "$x3" "$y3"
xdotool click 1
# Caught mid-way: the program is held while the screenshot is taken and the
# Cancel click is queued, so the click lands during the extraction however fast the disk.
for _ in $(seq 1 2000); do
    xdotool search --onlyvisible --name '^Extracting$' >/dev/null 2>&1 && break
done
kill -STOP "$pid"
xdotool search --onlyvisible --name '^Extracting$' >/dev/null 2>&1 || { kill -CONT "$pid"; fail "the caption never turned to Extracting"; }
shot "$shots/08-gauges-mid-way.png"
xdotool mousemove "$x" "$y" click 1
kill -CONT "$pid"
sel=$(wait_window "Install Aborted by User") || fail "the destination dialog did not come back with its caption"
wait_painted "$sel"
shot "$shots/09-install-aborted.png"
# The extraction has ended once the destination dialog is back; a completion box after that
# would be modal and keep the dialog's Cancel below from reaching it.
[[ -z "$(xdotool search --onlyvisible --name '^Information$' 2>/dev/null)" ]] || fail "a completion box after Cancel"
[[ -z "$(xdotool search --onlyvisible --name '^Prepare to Install$|^Extracting$' 2>/dev/null)" ]] || fail "the extraction dialog stayed"
count=$(find "$target" -type f | wc -l)
((count >= 1 && count < 30)) || fail "Cancel landed at $count of 30 entries, not mid-way"
for f in "$target"/Big/*; do
    cmp -s "$f" "$big/src/Big/$(basename "$f")" || fail "$(basename "$f") was left incomplete"
done
# The destination dialog is usable again: its Cancel returns to the main window.
read -r sx sy < <(window_origin "$sel")
click_at $((sx + 231 + 18)) $((sy + 226 + 7))
gone_window "Install Aborted by User" || fail "the destination dialog's Cancel did not close it"
quit
[[ ! -s "$work/opened.log" ]] || fail "something was opened after Cancel: $(cat "$work/opened.log")"
echo "   stopped after $count of 30 entries, each of them complete; nothing opened"
rm -rf "$big/src" "$target"

echo "3. a release with a missing volume"
broken="$work/broken"
mkdir -p "$broken"
cp "$demo"/* "$broken/" 2>/dev/null || true
rm "$broken/glacier.part3.rar"
target="$work/BrokenTarget"
start "$broken" "$target"
to_extraction
read -r x y < <(extract_xy)
click_at "$x" "$y"
warn=$(wait_window "Warning") || fail "no warning for the missing volume"
wait_painted "$warn"
shot "$shots/10-missing-volume-warning.png"
xdotool search --onlyvisible --name '^Information$' >/dev/null 2>&1 && fail "a completion box with a volume missing"
press_key "$warn" Return
gone_window "Warning"
sel=$(wait_window "Select a Directory") || fail "not back in the destination dialog after the warning"
wait_painted "$sel"
shot "$shots/11-back-to-destination.png"
read -r sx sy < <(window_origin "$sel")
click_at $((sx + 231 + 18)) $((sy + 226 + 7))
gone_window "Select a Directory" || fail "the destination dialog's Cancel did not close it"
quit
[[ ! -s "$work/opened.log" ]] || fail "something was opened after a failed install: $(cat "$work/opened.log")"
echo "4. settings that name the second volume"
later="$work/later"
mkdir -p "$later"
cp "$demo"/* "$later/" 2>/dev/null || true
sed -e 's/^FILERAR....=.*/FILERAR....=glacier.part2.rar/' "$demo/install.ini" > "$later/install.ini"
target="$work/LaterTarget"
start "$later" "$target"
to_extraction
read -r x y < <(extract_xy)
click_at "$x" "$y"
warn=$(wait_window "Warning") || fail "no warning for an entry that began in the first volume"
wait_painted "$warn"
shot "$shots/12-begins-in-an-earlier-volume.png"
xdotool search --onlyvisible --name '^Information$' >/dev/null 2>&1 && fail "a completion box with an entry left out"
press_key "$warn" Return
gone_window "Warning"
sel=$(wait_window "Select a Directory") || fail "not back in the destination dialog after the warning"
read -r sx sy < <(window_origin "$sel")
click_at $((sx + 231 + 18)) $((sy + 226 + 7))
gone_window "Select a Directory" || fail "the destination dialog's Cancel did not close it"
quit
echo "walkthrough: done; screenshots in $shots"
