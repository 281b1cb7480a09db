#!/usr/bin/env bash
# startup_paths.sh INSTALL FAKE-LIBQVZ LIBUNRAR XDRIVER REAL-LIBQVZ: the order of the music
# library's calls and every fatal path of start-up, shutdown and module playback, on the
# real program; then the same program with the real music library.
set -uo pipefail
install="$1"
fake="$2"
unrar="$3"
source "$4"
real="$5"

fail() { case_failed "$@"; }

stage() {
    dir=$(mktemp -d)
    stage_program "$dir" "$install" "$fake" "$unrar"
    printf '[QVZ]\nAPPZ.......=Startup Test\nSIZE.......=1\n' > "$dir/install.ini"
    export FAKE_QVZ_LOG="$dir/calls.log"
}

# start FAIL-LIST [module]: starts the program; module=1 puts an install.dat beside it.
start() {
    stage
    [[ "${2:-}" == 1 ]] && echo "not really a module" > "$dir/install.dat"
    (cd "$dir" && FAKE_QVZ_FAIL="$1" exec ./Install) &
    pid=$!
}

# finish: waits up to 10 s for the program and checks it ended with exit code 0.
finish() {
    if ! wait_exit "$pid" 10; then
        fail "program still running after 10 s (on screen: $(shown_windows))"
        kill "$pid"
        wait "$pid"
        return
    fi
    [[ $exit_status == 0 ]] || fail "exit code $exit_status"
}

calls() { tr '\n' ' ' < "$FAKE_QVZ_LOG" | sed 's/ $//'; }
expect_calls() { [[ "$(calls)" == "$1" ]] || fail "calls were: $(calls); expected: $1"; }
main_window_seen() { xdotool search --onlyvisible --name '^QVZ$' >/dev/null 2>&1; }

# Dismisses the box with the given caption, after checking that no main window is up.
dismiss_box() {
    local box
    box=$(wait_window "$1") || { fail "no '$1' box"; return; }
    if [[ "${2:-}" == no-main ]] && main_window_seen; then fail "a main window was shown"; fi
    xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
}

quit_from_main() {
    local win
    win=$(wait_window "QVZ") || { fail "no main window"; return; }
    read -r wx wy < <(window_origin "$win")
    move_to $((wx + 355)) $((wy + 155))
    click
}

case="normal start and quit"
start ""
quit_from_main
finish
expect_calls "MIDASstartup MIDASinit MIDASstartBackgroundPlay MIDASstopBackgroundPlay MIDASclose"

case="start-up's own result is not examined"
start "MIDASstartup"
quit_from_main
finish
expect_calls "MIDASstartup MIDASinit MIDASstartBackgroundPlay MIDASstopBackgroundPlay MIDASclose"

for step in MIDASinit MIDASstartBackgroundPlay; do
    case="$step fails"
    start "$step"
    dismiss_box "MIDAS Error" no-main
    finish
    main_window_seen && fail "a main window is up"
done
case="stopping the background player fails at shutdown"
start "MIDASstopBackgroundPlay"
quit_from_main
dismiss_box "MIDAS Error"
finish
expect_calls "MIDASstartup MIDASinit MIDASstartBackgroundPlay MIDASstopBackgroundPlay MIDASgetLastError MIDASgetErrorMessage MIDASclose"

case="a module plays from the show event"
start "" 1
quit_from_main
finish
expect_calls "MIDASstartup MIDASinit MIDASstartBackgroundPlay MIDASloadModule MIDASgetModuleInfo MIDASplayModule MIDASstopBackgroundPlay MIDASclose"

case="opening and closing the dialogs does not restart the music"
start "" 1
win=$(wait_window "QVZ") || fail "no main window"
read -r wx wy < <(window_origin "$win")
move_to $((wx + 356)) $((wy + 102)); click               # the NFO zone
nfo=$(wait_window "NFO...") || fail "no NFO viewer"
read -r nx ny < <(window_origin "$nfo")
move_to $((nx + 100)) $((ny + 20)); click                # a click in the text closes it
gone_window "NFO..." || fail "a click in the text did not close the NFO viewer"
move_to $((wx + 356)) $((wy + 50)); click                # the install zone
sel=$(wait_window "Select a Directory") || fail "no destination dialog"
read -r sx sy < <(window_origin "$sel")
move_to $((sx + 230 + 18)) $((sy + 225 + 7)); click      # its Cancel
gone_window "Select a Directory" || fail "Cancel did not close the destination dialog"
quit_from_main
finish
expect_calls "MIDASstartup MIDASinit MIDASstartBackgroundPlay MIDASloadModule MIDASgetModuleInfo MIDASplayModule MIDASstopBackgroundPlay MIDASclose"

for step in MIDASloadModule MIDASgetModuleInfo MIDASplayModule; do
    case="$step fails in module playback"
    start "$step" 1
    dismiss_box "MIDAS ERROR" no-main
    finish
    # The program ends from inside the loop: no orderly shutdown, one close by the error exit.
    [[ "$(calls)" == *"MIDASgetErrorMessage MIDASclose" ]] || fail "calls were: $(calls)"
    grep -q MIDASstopBackgroundPlay "$FAKE_QVZ_LOG" && fail "the background player was stopped"
done

# With the real music library.
case="a sound driver that cannot be opened"
stage
cp "$real" "$dir/libQvz.so"
(cd "$dir" && SDL_AUDIODRIVER=nonexistent exec ./Install) &
pid=$!
dismiss_box "MIDAS Error" no-main
finish

case="an install.dat the music library rejects"
stage
cp "$real" "$dir/libQvz.so"
head -c 4096 /dev/urandom > "$dir/install.dat"
(cd "$dir" && SDL_AUDIODRIVER=dummy exec ./Install) &
pid=$!
dismiss_box "MIDAS ERROR" no-main
finish

case="no install.dat: silence and no box"
stage
cp "$real" "$dir/libQvz.so"
(cd "$dir" && SDL_AUDIODRIVER=dummy exec ./Install) &
pid=$!
quit_from_main
finish

case="without the music library the program does not start"
stage
rm "$dir/libQvz.so"
out=$(cd "$dir" && ./Install 2>&1)
rc=$?
[[ $rc != 0 && "$out" == *libQvz.so* ]] || fail "started without libQvz.so (exit code $rc: $out)"

cases_passed "startup paths"
