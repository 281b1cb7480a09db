# Helpers for driving the installer under X as a person would (sourced).

# wait_window NAME: the id of the first visible window with that exact title, waiting up to 20 s.
wait_window() {
    local name="$1" id
    for _ in $(seq 1 200); do
        id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
        if [[ -n "$id" ]]; then
            sleep 0.3 # let it paint
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no window named '$name' appeared" >&2
    return 1
}

# window_origin ID: "X Y" of the window's client area on the screen. xdotool counts a window
# manager's frame twice, so the position comes from the X server itself.
window_origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}'
}

move_to() { xdotool mousemove "$1" "$2"; sleep 0.3; }
click() { xdotool click 1; sleep 0.4; }
shot() { import -window root "$1"; }

# gone_window NAME: waits up to 20 s until no visible window has that exact title.
gone_window() {
    local name="$1"
    for _ in $(seq 1 200); do
        if ! xdotool search --onlyvisible --name "^${name}\$" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    echo "the window named '$name' did not go away" >&2
    return 1
}

# click_at X Y: moves the pointer there, as a person would, and clicks.
click_at() { move_to "$1" "$2"; click; }

# press_key ID KEY: gives the window the keyboard focus (no window manager needed) and presses KEY.
press_key() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    sleep 0.2
    xdotool key "$2"
    sleep 0.3
}

# window_text_shot ID FILE: a screenshot of one window only.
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
    for _ in $(seq 1 100); do
        [[ -f "$1" && $(wc -l < "$1") -ge "$2" ]] && return 0
        sleep 0.1
    done
    return 1
}

# wait_exit PID SECONDS: waits up to SECONDS for the process, a child of this shell, to end and
# sets exit_status to its exit status, or to "running" when it did not end in time.
wait_exit() {
    local deadline=$((SECONDS + $2))
    exit_status=0
    while kill -0 "$1" 2>/dev/null; do
        if ((SECONDS >= deadline)); then
            exit_status=running
            return 1
        fi
        sleep 0.02
    done
    wait "$1" 2>/dev/null || exit_status=$?
}
