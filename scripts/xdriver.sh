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

# window_origin ID: "X Y" of the window's top-left corner on the screen.
window_origin() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'
}

move_to() { xdotool mousemove "$1" "$2"; sleep 0.3; }
click() { xdotool click 1; sleep 0.4; }
shot() { import -window root "$1"; }
