# Helpers for driving the installer under X as a person would (sourced). Every wait is for a
# condition (a window shown or gone, the pointer in place, pixels settled, a file, a process
# ended), bounded, and says what did not happen when the bound is reached.

# stage_program DIR INSTALL LIBQVZ LIBUNRAR: the program and its two libraries in DIR, under the
# names the program loads them by, as a release ships them.
stage_program() {
    mkdir -p "$1"
    cp "$2" "$1/Install"
    cp "$3" "$1/libQvz.so"
    cp "$4" "$1/libunrar.so"
}

# shots_folder DIR: DIR made if need be and emptied of screenshots; prints its absolute path.
shots_folder() {
    mkdir -p "$1" && rm -f "$1"/*.png && (cd "$1" && pwd)
}

# For a script of cases, each named in $case: case_failed WHAT says which case failed and how, and
# counts it; cases_passed NAME then ends the script, failing when any case did.
failures=0
case_failed() {
    echo "FAIL [$case]: $*" >&2
    failures=$((failures + 1))
}
cases_passed() {
    if ((failures)); then
        echo "$failures failed"
        exit 1
    fi
    echo "$1: all passed"
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND until it succeeds, for at most SECONDS; when it
# never does, prints "WHAT (after SECONDS s)" on stderr and fails.
wait_for() {
    local limit="$1" what="$2"
    shift 2
    local deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
    until "$@"; do
        if ((${EPOCHREALTIME/./} >= deadline)); then
            echo "$what (after $limit s)" >&2
            return 1
        fi
        sleep 0.05 # the interval of the poll, not a guess at how long anything takes
    done
}

# window_shown NAME: a window with that exact title (an extended regular expression) is on screen.
window_shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
window_not_shown() { ! window_shown "$1"; }

# wait_window NAME [SECONDS]: the id of the first visible window with that exact title, waiting
# up to SECONDS (20).
wait_window() {
    wait_for "${2:-20}" "no window named '$1' appeared" window_shown "$1" || return 1
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}

# gone_window NAME [SECONDS]: waits up to SECONDS (20) until no visible window has that exact title.
gone_window() { wait_for "${2:-20}" "the window named '$1' did not go away" window_not_shown "$1"; }

# window_pixels ID [CROP]: a hash of the window's pixels (inside CROP, WxH+X+Y from its corner)
# and how many colours they hold.
window_pixels() {
    import -silent -window "$1" ${2:+-crop "$2" +repage} -format '%# %k' info: 2>/dev/null
}

# wait_painted ID [CROP]: the window has drawn itself: two grabs in a row are the same and hold
# more colours than an empty window. CROP leaves out a part that moves (the scroller).
wait_painted() {
    local last="" now
    painted_settled() {
        now=$(window_pixels "$1" "${2:-}") || return 1
        [[ "$now" == "$last" && ${now##* } -ge 8 ]] && return 0
        last="$now"
        return 1
    }
    wait_for 10 "window $1 did not finish painting" painted_settled "$1" "${2:-}"
}

# wait_main_painted ID: the main window has drawn itself, all but its scroller's band at the bottom.
wait_main_painted() {
    local w h
    read -r w h < <(xwininfo -id "$1" | awk '/^ *Width:/{w=$2} /^ *Height:/{h=$2} END{print w, h}')
    wait_painted "$1" "${w}x$((h * 9 / 10))+0+0"
}

# region_changed BEFORE AFTER GEOMETRY MIN-PIXELS: takes a screenshot into AFTER; at least
# MIN-PIXELS of GEOMETRY (WxH+X+Y on the screen) differ from BEFORE.
region_changed() {
    shot "$2"
    local changed
    convert "$1" -crop "$3" +repage "$2.before.png"
    convert "$2" -crop "$3" +repage "$2.after.png"
    changed=$(compare -metric AE "$2.before.png" "$2.after.png" null: 2>&1 || true)
    rm -f "$2.before.png" "$2.after.png"
    [[ "${changed%% *}" =~ ^[0-9]+$ ]] && ((${changed%% *} >= $4))
}

# wait_region_changed BEFORE AFTER GEOMETRY MIN-PIXELS WHAT: region_changed, for up to 10 s.
wait_region_changed() { wait_for 10 "$5" region_changed "$1" "$2" "$3" "$4"; }

# window_origin ID: "X Y" of the window's client area on the screen. xdotool counts a window
# manager's frame twice, so the position comes from the X server itself.
window_origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}'
}

# move_to X Y: the pointer there, returning once the server has it there; the program sees the
# motion before any click that follows, as events arrive in order.
# (xdotool's own --sync waits 15 s when the pointer is there already.)
move_to() {
    xdotool mousemove "$1" "$2"
    wait_for 5 "the pointer did not reach $1,$2" pointer_at "$1" "$2"
}
pointer_at() { [[ "$(xdotool getmouselocation 2>/dev/null)" == "x:$1 y:$2 "* ]]; }
click() { xdotool click 1; }
shot() { import -window root "$1"; }

# click_at X Y: moves the pointer there, as a person would, and clicks.
click_at() { move_to "$1" "$2"; click; }

# hover_lit X Y GEOMETRY WHAT [AFTER]: points at a control that lights under the pointer and waits
# until its picture in GEOMETRY has changed, which shows that its window takes the pointer; the
# screenshot that showed it lit is kept in AFTER. Between tries the pointer leaves the screen's
# corner and comes back, as a hand would: after a window manager restored a window, the toolkit
# may see motion in it only once the pointer has entered it anew.
hover_lit() {
    local before after="${5:-}" ok=0 tries=0
    before=$(mktemp --suffix=.png)
    [[ -n "$after" ]] || after=$(mktemp --suffix=.png)
    shot "$before"
    lit_after_move() {
        ((tries++ == 0)) || move_to 0 0 || return 1
        move_to "$1" "$2" || return 1
        region_changed "$before" "$after" "$3" 20
    }
    wait_for 10 "$4 did not light under the pointer" lit_after_move "$1" "$2" "$3" && ok=1
    rm -f "$before"
    [[ -n "${5:-}" ]] || rm -f "$after"
    ((ok))
}

# click_lit X Y GEOMETRY WHAT: hover_lit, then a click.
click_lit() { hover_lit "$@" && click; }

# has_focus ID: the keyboard focus is on that window.
has_focus() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }

# press_key ID KEY: gives the window the keyboard focus (no window manager needed), waits until
# it has it and presses KEY.
press_key() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    wait_for 10 "window $1 did not take the keyboard focus" has_focus "$1" || return 1
    xdotool key "$2"
}

# window_shot ID FILE: a screenshot of one window only.
window_shot() { import -window "$1" "$2"; }

# recording_opener DIR LOG: puts an xdg-open into DIR that appends each call's argument to LOG.
recording_opener() {
    mkdir -p "$1"
    cat > "$1/xdg-open" <<REC
#!/bin/sh
printf '%s\n' "\$*" >> "$2"
REC
    chmod +x "$1/xdg-open"
}

# wait_lines FILE N: waits up to 10 s until FILE has at least N lines.
wait_lines() {
    has_lines() { [[ -f "$1" && $(wc -l < "$1") -ge "$2" ]]; }
    wait_for 10 "$1 did not reach $2 lines" has_lines "$1" "$2"
}

# wait_exit PID SECONDS: waits up to SECONDS for the process, a child of this shell, to end and
# sets exit_status to its exit status, or to "running" when it did not end in time.
wait_exit() {
    exit_status=0
    ended_process() { ! kill -0 "$1" 2>/dev/null; }
    if ! wait_for "$2" "process $1 did not end" ended_process "$1" 2>/dev/null; then
        exit_status=running
        return 1
    fi
    wait "$1" 2>/dev/null || exit_status=$?
}

# shown_windows: the titles of the windows on screen, for a message about what is in the way.
shown_windows() {
    local id names=""
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        names+="'$(xdotool getwindowname "$id" 2>/dev/null)' "
    done
    echo "${names:-none}"
}
