#!/usr/bin/env bash
# password_walkthrough.sh DEMO-DIR SHOTS-DIR RARWRITER: an encrypted release, installed under X as a
# person would, with a screenshot per step:
#   1. the password typed into its dialog: the files installed, equal to what was packed;
#   2. a wrong password: a warning, no completion box, the destination dialog back;
#   3. Cancel in the password dialog: a warning, nothing installed, the destination dialog back.
# Exits non-zero at the first check that fails.
set -euo pipefail
demo="$(cd "$1" && pwd)"
shots="$2"
rarwriter="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/xdriver.sh"
shots="$(shots_folder "$shots")"

work="$(mktemp -d)"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "password_walkthrough: FAILED: $*" >&2; exit 1; }

recording_opener "$work/bin" "$work/opened.log"
export PATH="$work/bin:$PATH"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

# The release: three files in two volumes, encrypted with a password kept in a file only.
release="$work/release"
mkdir -p "$work/src/Game/data" "$release"
head -c 300000 /dev/urandom > "$work/src/Game/data/level1.bin"
head -c 200000 /dev/urandom > "$work/src/Game/data/level2.bin"
echo "have fun" > "$work/src/Game/readme.txt"
printf 'open sesame\n' > "$work/password"
"$rarwriter" --format 5 --volume-size 300k --password-file "$work/password" \
    --out "$release/game.rar" "$work/src" > "$work/volumes.txt"
cp "$demo/Install" "$demo"/*.so "$demo/install.dat" "$demo/glacier.nfo" "$release/"
sed -e 's/^FILERAR....=.*/FILERAR....=game.part1.rar/' \
    -e "s/^TOTALFILES.=.*/TOTALFILES.=$(wc -l < "$work/volumes.txt")/" \
    -e 's/^SIZE.......=.*/SIZE.......=1/' "$demo/install.ini" > "$release/install.ini"

# to_password TARGET: starts the installer, goes to the extraction dialog and presses Extract;
# sets px py to the password dialog's origin.
to_password() {
    mkdir -p "$1"
    : > "$work/opened.log"
    (cd "$1" && exec "$release/Install") > "$work/install.log" 2>&1 &
    pid=$!
    main=$(wait_window "QVZ")
    read -r mx my < <(window_origin "$main")
    click_at $((mx + 356)) $((my + 50))
    sel=$(wait_window "Select a Directory")
    read -r sx sy < <(window_origin "$sel")
    click_at $((sx + 14 + 16)) $((sy + 226 + 7))
    ext=$(wait_window "Prepare to Install")
    read -r ex ey < <(window_origin "$ext")
    click_at $((ex + 33 + 18)) $((ey + 127 + 7))
    pw=$(wait_window "Enter the Password") || fail "no password dialog"
    read -r px py < <(window_origin "$pw")
}

# type_password TEXT: into the password dialog once it has the keyboard focus; what follows
# (a click, a key) reaches the dialog after the typed keys, as events arrive in order.
type_password() {
    xdotool windowfocus --sync "$pw" 2>/dev/null || xdotool windowfocus "$pw"
    wait_for 10 "the password dialog did not take the keyboard focus" has_focus "$pw" || fail "cannot type the password"
    xdotool type --delay 30 "$1"
}

# back_and_quit: the destination dialog is back; its Cancel, then the quit zone.
back_and_quit() {
    sel=$(wait_window "Select a Directory") || fail "not back in the destination dialog"
    read -r sx sy < <(window_origin "$sel")
    click_at $((sx + 231 + 18)) $((sy + 226 + 7))
    gone_window "Select a Directory"
    click_at $((mx + 355)) $((my + 155))
    wait "$pid" || fail "the installer did not end cleanly"
    pid=""
}

echo "1. the password typed"
target="$work/Right"
to_password "$target"
shot "$shots/01-password-dialog.png"
type_password "open sesame"
shot "$shots/02-password-typed.png"
xdotool key Return
box=$(wait_window "Information") || fail "no completion box"
shot "$shots/03-install-completed.png"
press_key "$box" Return
gone_window "Information"
diff -r "$work/src" "$target" > "$work/diff.log" || { cat "$work/diff.log"; fail "the installed files differ from what was packed"; }
grep -q "open sesame" "$work/install.log" && fail "the password went to the program's output"
click_at $((mx + 355)) $((my + 155))
wait "$pid" || fail "the installer did not end cleanly"
pid=""
echo "   installed files equal the packed ones"

echo "2. a wrong password"
target="$work/Wrong"
to_password "$target"
type_password "open sesam"
xdotool key Return
warn=$(wait_window "Warning") || fail "no warning for the wrong password"
shot "$shots/04-wrong-password-warning.png"
xdotool search --onlyvisible --name '^Information$' >/dev/null 2>&1 && fail "a completion box with a wrong password"
press_key "$warn" Return
gone_window "Warning"
[[ -z "$(find "$target" -type f)" ]] || fail "files were left after a wrong password"
back_and_quit
echo "   warned, nothing installed"

echo "3. Cancel in the password dialog"
target="$work/Cancelled"
to_password "$target"
click_at $((px + 275 + 18)) $((py + 59 + 7))
warn=$(wait_window "Warning") || fail "no warning after Cancel"
shot "$shots/05-cancelled-warning.png"
press_key "$warn" Return
gone_window "Warning"
[[ -z "$(find "$target" -type f)" ]] || fail "files were installed after Cancel"
[[ ! -s "$work/opened.log" ]] || fail "something was opened: $(cat "$work/opened.log")"
back_and_quit
echo "password_walkthrough: done; screenshots in $shots"
