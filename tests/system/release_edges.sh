#!/usr/bin/env bash
# release_edges.sh INSTALL LIBQVZ FAKE-LIBQVZ INCOMPLETE-LIBQVZ LIBUNRAR RARWRITER XDRIVER DEMO-DIR
#
# Releases as packagers make them and desktops treat them, each run through the staged
# program: one row of the table at the end per case, each row a function that stages a
# release, drives the program as a person (or the desktop) would and checks the outcome.
set -uo pipefail
install="$1"
qvz="$2"
fake_qvz="$3"
incomplete_qvz="$4"
unrar="$5"
rarwriter="$6"
source "$7"
demo="$8"

work="$(mktemp -d)"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

case=""
fail() { case_failed "$@"; }

# The desktop's opener records its calls instead of opening anything.
recording_opener "$work/bin" "$work/opened.log"
export PATH="$work/bin:$PATH"
export SDL_AUDIODRIVER=dummy

# stage DIR [LIBQVZ]: the program and its libraries in DIR, with the demo's module and
# settings; a case changes what it needs. The fake music library logs its calls to DIR/calls.log.
stage() {
    rel="$1"
    stage_program "$rel" "$install" "${2:-$qvz}" "$unrar"
    cp "$demo/install.dat" "$demo/install.ini" "$demo/glacier.nfo" "$rel/"
    export FAKE_QVZ_LOG="$rel/calls.log"
    rm -f "$FAKE_QVZ_LOG"
}

# set_key KEY VALUE: one setting of the staged release (KEY padded with dots to 11).
set_key() {
    sed -i "s/^$1=.*/$1=$2/" "$rel/install.ini"
}

# pack SOURCE-DIR VOLUME-SIZE: the release's archive set of SOURCE-DIR, named in its settings.
pack() {
    rm -f "$rel"/*.rar
    "$rarwriter" --format 5 --volume-size "$2" --out "$rel/release.rar" "$1" > "$work/volumes.txt" ||
        { fail "the RAR writer failed"; return 1; }
    set_key "FILERAR...." "$(basename "$(head -n1 "$work/volumes.txt")")"
    set_key "TOTALFILES." "$(wc -l < "$work/volumes.txt")"
}

# start TARGET: starts the program with TARGET as its working directory, which the
# destination dialog opens first, and waits for the main window.
start() {
    mkdir -p "$1"
    : > "$work/opened.log"
    # As from a terminal or the desktop: a background job of this script would ignore SIGINT.
    (cd "$1" && exec env --default-signal=INT "$rel/Install") > "$work/install.log" 2>&1 &
    pid=$!
    main=$(wait_window "QVZ") || { fail "no main window"; return 1; }
    read -r mx my < <(window_origin "$main")
}

# ended RC [SECONDS]: the program ended within SECONDS (default 10) with exit status RC.
ended() {
    wait_exit "$pid" "${2:-10}"
    local rc=$exit_status
    if [[ "$rc" == running ]]; then
        fail "the program was still running after ${2:-10} s"
        kill -9 "$pid" 2>/dev/null
    elif [[ "$rc" != "$1" ]]; then
        fail "exit status $rc, expected $1"
    fi
    pid=""
}

# quit: once no dialog is over the main window (a modal one would hold the click back), the
# quit zone.
quit() {
    gone_window "(Select a Directory|Install Aborted by User|Prepare to Install|Extracting|Information|Warning)" ||
        fail "a dialog stayed over the main window"
    click_at $((mx + 355)) $((my + 155))
}

# to_extraction: install zone, then "Install" in the destination dialog.
to_extraction() {
    click_at $((mx + 356)) $((my + 50))
    local sel
    sel=$(wait_window "Select a Directory") || { fail "no destination dialog"; return 1; }
    read -r sx sy < <(window_origin "$sel")
    click_at $((sx + 14 + 16)) $((sy + 226 + 7))
}

# wait_extraction_dialog: the extraction dialog is up, under one caption or the other.
wait_extraction_dialog() {
    local id
    id=$(wait_window "(Prepare to Install|Extracting)") || { fail "no extraction dialog appeared"; return 1; }
    read -r ex ey < <(window_origin "$id")
}
click_extract() { click_at $((ex + 33 + 18)) $((ey + 127 + 7)); }

# dismiss CAPTION: the box with that caption is up; Return dismisses it.
dismiss() {
    local box
    box=$(wait_window "$1") || { fail "no '$1' box"; return 1; }
    press_key "$box" Return
    gone_window "$1" || fail "the '$1' box did not go away"
}

# quit_past CAPTION: the quit zone ends the program with exit status 0. A box with that caption
# would be modal and hold the quit click back: then it fails without a message of its own.
quit_past() {
    quit
    wait_exit "$pid" 10
    local rc=$exit_status
    if [[ "$rc" == running ]]; then
        local held=0
        window_shown "$1" && held=1
        ((held)) || fail "the program was still running 10 s after the quit click (on screen: $(shown_windows))"
        kill -9 "$pid" 2>/dev/null
        pid=""
        return $((held))
    fi
    [[ "$rc" == 0 ]] || fail "exit status $rc after the quit click, expected 0"
    pid=""
}

content() {
    local src="$work/content"
    rm -rf "$src"
    mkdir -p "$src/Glacier/data"
    printf 'run the game\n' > "$src/Glacier/readme.txt"
    head -c 300000 /dev/urandom > "$src/Glacier/data/track01.bin"
    head -c 200000 /dev/urandom > "$src/Glacier/data/track02.bin"
    echo "$src"
}

# A valid XM module with one empty pattern and no instruments: nothing to hear, nothing wrong.
silent_xm() {
    {
        printf 'Extended Module: '
        printf '%-20s' 'silence'
        printf '\x1a'
        printf '%-20s' 'release_edges'
        printf '\x04\x01'                 # format version 1.04
        printf '\x14\x01\x00\x00'         # header size 276
        printf '\x01\x00\x00\x00'         # song length 1, restart at 0
        printf '\x04\x00\x01\x00\x00\x00' # 4 channels, 1 pattern, no instruments
        printf '\x01\x00\x06\x00\x7d\x00' # linear periods, speed 6, 125 BPM
        head -c 256 /dev/zero             # order table: pattern 0
        printf '\x09\x00\x00\x00\x00'     # pattern header of 9 bytes, packing 0
        printf '\x40\x00\x00\x00'         # 64 rows, no packed data: all empty
    } > "$1"
}

# ---- the cases ----------------------------------------------------------------------

case_totalfiles_correct() {
    stage "$work/rel-total"
    pack "$(content)" 200k || return
    start "$work/target-total" || return
    to_extraction || return
    wait_extraction_dialog || return
    click_extract
    dismiss "Information"
    diff -r "$work/content" "$work/target-total" > /dev/null || fail "the installed files differ from the packed ones"
    xdotool search --onlyvisible --name '^QVZ Installer$' >/dev/null 2>&1 && fail "an error box"
    quit
    ended 0
}

case_totalfiles_not_a_number() {
    stage "$work/rel-abc"
    pack "$(content)" 200k || return
    set_key "TOTALFILES." "abc"
    start "$work/target-abc" || return
    to_extraction || return
    # The activation reports the setting once ...
    local box
    box=$(wait_window "QVZ Installer") || { fail "no error box for TOTALFILES abc"; return; }
    window_shot "$box" "$work/abc-box.png"
    press_key "$box" Return
    gone_window "QVZ Installer" || fail "the error box did not go away"
    wait_extraction_dialog || return
    click_extract
    dismiss "Information"
    gone_window "(Prepare to Install|Extracting)" || fail "the extraction dialog stayed"
    diff -r "$work/content" "$work/target-abc" > /dev/null || fail "the installed files differ from the packed ones"
    # ... and nothing brings it back once the install is over.
    quit_past "QVZ Installer" || fail "the error box came back after 'Install Completed!'"
}

case_silent_xm() {
    stage "$work/rel-silent"
    silent_xm "$rel/install.dat"
    start "$work/target-silent" || return
    xdotool search --onlyvisible --name '^MIDAS ERROR$' >/dev/null 2>&1 && fail "the silent module was refused"
    quit
    ended 0
}

case_module_in_a_deep_folder() {
    local deep="$work"
    while ((${#deep} < 600)); do deep="$deep/$(printf 'release%.0s' {1..25})"; done
    stage "$deep"
    ((${#rel} + 12 > 600)) || fail "the module path is only $((${#rel} + 12)) bytes"
    start "$work/target-deep" || return
    quit_past "MIDAS ERROR" || fail "the module at a path of $((${#rel} + 12)) bytes was not loaded"
}

case_sigterm_during_extraction() {
    stage "$work/rel-term" "$fake_qvz"
    local src="$work/term-content"
    rm -rf "$src"
    mkdir -p "$src/Big"
    head -c 65536 /dev/urandom > "$src/Big/00-first.bin"
    for i in $(seq -w 1 16); do head -c 25M /dev/zero > "$src/Big/big$i.bin"; done
    pack "$src" 100m || return
    local target="$work/target-term"
    start "$target" || return
    to_extraction || return
    wait_extraction_dialog || return
    move_to $((ex + 33 + 18)) $((ey + 127 + 7))
    xdotool click 1
    # Held the moment the first entry is in place, so the signal lands mid-way however fast the disk.
    local deadline=$((SECONDS + 20))
    until [[ -f "$target/Big/00-first.bin" ]] || ((SECONDS >= deadline)); do :; done
    kill -STOP "$pid"
    [[ -f "$target/Big/00-first.bin" ]] || { kill -CONT "$pid"; fail "the first entry never appeared"; return; }
    kill -TERM "$pid"
    local t0=$EPOCHREALTIME
    kill -CONT "$pid"
    wait_exit "$pid" 10
    local rc=$exit_status
    local ms=$(( (${EPOCHREALTIME/./} - ${t0/./}) / 1000 ))
    pid=""
    [[ "$rc" == 143 ]] || fail "exit status $rc after SIGTERM, expected 143"
    [[ "$(tail -n1 "$FAKE_QVZ_LOG")" == MIDASclose ]] || fail "the music library was not closed last: $(tr '\n' ' ' < "$FAKE_QVZ_LOG")"
    ((ms <= 1000)) || fail "it took $ms ms to end after SIGTERM"
    local left
    left=$(find "$target" -name '*.tmp')
    [[ -z "$left" ]] || fail "temporary files left in the target: $left"
    local count
    count=$(find "$target" -type f | wc -l)
    ((count < 17)) || fail "every entry was extracted: the signal came too late to test anything"
    for f in $(find "$target" -type f); do
        cmp -s "$f" "$src/${f#"$target"/}" || fail "${f#"$target"/} is incomplete"
    done
    echo "   SIGTERM ended the extraction after $count of 17 entries in $ms ms"
    rm -rf "$src" "$target" "$rel"/*.rar
}

# idle_signal SIGNAL STATUS [dialog]: the program ends at once, with the music library closed.
idle_signal() {
    stage "$work/rel-idle-$1" "$fake_qvz"
    start "$work/target-idle" || return
    if [[ "${3:-}" == dialog ]]; then
        click_at $((mx + 356)) $((my + 50))
        wait_window "Select a Directory" > /dev/null || { fail "no destination dialog"; return; }
    fi
    kill -"$1" "$pid"
    ended "$2" 2
    [[ "$(tail -n1 "$FAKE_QVZ_LOG")" == MIDASclose ]] || fail "the music library was not closed last: $(tr '\n' ' ' < "$FAKE_QVZ_LOG")"
}
case_sigterm_idle() { idle_signal TERM 143; }
case_sigint_with_a_dialog_open() { idle_signal INT 130 dialog; }
case_sighup_idle() { idle_signal HUP 129; }

case_sigterm_idle_with_the_real_music_library() {
    stage "$work/rel-idle-real"
    start "$work/target-idle" || return
    kill -TERM "$pid"
    ended 143 2
}

case_music_library_without_one_function() {
    stage "$work/rel-incomplete" "$incomplete_qvz"
    local out rc=0
    out=$(cd "$rel" && timeout 20 ./Install 2>&1) || rc=$?
    [[ $rc != 0 && $rc != 124 ]] || fail "the program started (exit status $rc)"
    [[ "$out" == *MIDASfreeModule* ]] || fail "the refusal does not name the missing function: $out"
    [[ ! -s "$FAKE_QVZ_LOG" ]] || fail "the music library was called: $(tr '\n' ' ' < "$FAKE_QVZ_LOG")"
}

cases=(
    "TOTALFILES correct: installs, no error box|case_totalfiles_correct"
    "TOTALFILES abc: exactly one error box|case_totalfiles_not_a_number"
    "a silent XM plays silence|case_silent_xm"
    "a module in a folder with a 600-byte path|case_module_in_a_deep_folder"
    "SIGTERM during an extraction|case_sigterm_during_extraction"
    "SIGTERM while idle|case_sigterm_idle"
    "SIGTERM while idle, real music library|case_sigterm_idle_with_the_real_music_library"
    "SIGINT with the destination dialog open|case_sigint_with_a_dialog_open"
    "SIGHUP while idle|case_sighup_idle"
    "the music library without one function|case_music_library_without_one_function"
)
for row in "${cases[@]}"; do
    case="${row%%|*}"
    echo "-- $case"
    "${row##*|}"
    if [[ -n "$pid" ]]; then kill -9 "$pid" 2>/dev/null; pid=""; fi
done

cases_passed "release edges"
