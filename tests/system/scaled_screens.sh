#!/bin/bash
# As a user on a scaled desktop would see it: the staged program at each QT_SCALE_FACTOR, its
# main window, the destination dialog and the NFO viewer screenshotted (kept in OUT) and checked
# in the pixels: each window at its size in device pixels and centred or within the screen, the
# logo as sharp at 2x as at 1x (and sharper than the 1x one scaled up), and rows of full blocks
# in the NFO one solid box of whole cells.
# Usage: scaled_screens.sh BIN_DIR DEMO_DIR OUT_DIR SKINPAINTER [SCALES]   (under xvfb-run)
set -eu
BIN=$1 DEMO=$2 OUT=$3 PAINTER=$4 SCALES=${5:-"1 1.5 2"}
source "$(dirname "$0")/../support/xdriver.sh"
STAGE=$(mktemp -d)
PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$STAGE"' EXIT
cp "$BIN"/Install "$BIN"/*.so "$STAGE"/
cp "$DEMO"/install.ini "$STAGE"/
# Four rows of twenty full blocks above the demo's art, and an empty line between.
{
    for _ in 1 2 3 4; do printf '\xDB%.0s' $(seq 20); printf '\r\n'; done
    printf '\r\n'
    cat "$DEMO"/glacier.nfo
} > "$STAGE"/glacier.nfo
mkdir -p "$OUT"
read -r SW SH < <(xdotool getdisplaygeometry)

fail() { echo "at ${S}x: $*"; exit 1; }
# Logical pixels to device pixels at the scale, rounded as the windows round them.
dev() { awk -v v="$1" -v s="$S" 'BEGIN { printf "%d", int(v * s + 0.5) }'; }
geometry() { xdotool getwindowgeometry --shell "$1" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/{printf "%s ", $2} END { print "" }'; }
near() { [ $(( $1 - $2 )) -le 1 ] && [ $(( $2 - $1 )) -le 1 ]; }
centred() {
    near "$1" $(( (SW - $3) / 2 )) && near "$2" $(( (SH - $4) / 2 ))
}
contrast() { QT_QPA_PLATFORM=offscreen "$PAINTER" --edge-contrast "$@" 2>/dev/null; }

declare -A SHARPNESS ORIGIN
for S in $SCALES; do
    QT_SCALE_FACTOR=$S SDL_AUDIODRIVER=dummy "$STAGE"/Install > "$OUT/install-${S}x.log" 2>&1 &
    PID=$!
    MAIN=$(wait_window QVZ) || fail "no main window"
    wait_main_painted "$MAIN" || fail "the main window did not finish painting"
    read -r MX MY MW MH < <(geometry "$MAIN")
    near "$MW" "$(dev 417)" && near "$MH" "$(dev 322)" || fail "main window is ${MW}x${MH}"
    centred "$MX" "$MY" "$MW" "$MH" || fail "main window (${MW}x$MH) at $MX,$MY is not centred on the ${SW}x$SH screen"
    shot "$OUT/main-${S}x.png"
    echo "screenshot: $OUT/main-${S}x.png"
    ORIGIN[$S]="$MX $MY"
    SHARPNESS[$S]=$(contrast "$OUT/main-${S}x.png" "$S" $((MX + $(dev 26))) $((MY + $(dev 28))) "$(dev 238)" "$(dev 94)")

    move_to $((MX + $(dev 356))) $((MY + $(dev 50)))
    click
    SELECT=$(wait_window "Select a Directory") || fail "no destination dialog"
    wait_painted "$SELECT" || fail "the destination dialog did not finish painting"
    read -r DX DY DW DH < <(geometry "$SELECT")
    centred "$DX" "$DY" "$DW" "$DH" || fail "destination dialog (${DW}x$DH) at $DX,$DY is not centred on the ${SW}x$SH screen"
    shot "$OUT/select-${S}x.png"
    echo "screenshot: $OUT/select-${S}x.png"
    move_to $((DX + $(dev 249))) $((DY + $(dev 233)))
    click
    gone_window "Select a Directory"

    move_to $((MX + $(dev 356))) $((MY + $(dev 102)))
    click
    NFO=$(wait_window glacier.nfo) || fail "no NFO viewer"
    wait_painted "$NFO" || fail "the NFO viewer did not finish painting"
    read -r NX NY NW NH < <(geometry "$NFO")
    [ "$NX" -ge 0 ] && [ "$NY" -ge 0 ] && [ $((NX + NW)) -le "$SW" ] && [ $((NY + NH)) -le "$SH" ] ||
        fail "the NFO viewer (${NW}x${NH} at $NX,$NY) does not fit the ${SW}x${SH} screen"
    shot "$OUT/nfo-${S}x.png"
    echo "screenshot: $OUT/nfo-${S}x.png"
    # The blocks are drawn at the whole multiple of the 6x12 font below the scale.
    K=${S%%.*}
    CW=$((6 * K)) CH=$((12 * K))
    # Inside the text box's one-pixel frame.
    AREA="$((22 * CW))x$((5 * CH))+$((NX + $(dev 1)))+$((NY + $(dev 1)))"
    BOX=$(convert "$OUT/nfo-${S}x.png" -crop "$AREA" +repage \
        -colorspace Gray -threshold 50% -format "%@" info:)
    [ "${BOX%%+*}" = "$((20 * CW))x$((4 * CH))" ] || fail "the block rows cover $BOX, not $((20 * CW))x$((4 * CH))"
    SOLID=$(convert "$OUT/nfo-${S}x.png" -crop "$AREA" +repage -crop "$BOX" +repage \
        -colorspace Gray -threshold 50% -format "%[fx:mean==1]" info:)
    [ "$SOLID" = 1 ] || fail "background pixels inside the rows of full blocks"
    move_to $((NX + NW / 2)) $((NY + NH / 2))
    click
    gone_window glacier.nfo

    move_to $((MX + $(dev 355))) $((MY + $(dev 155)))
    click
    wait_exit "$PID" 5 || fail "the quit zone did not end the program"
    PID=
    echo "${S}x: windows in place, NFO blocks solid, logo edge contrast ${SHARPNESS[$S]}"
done

if [ -n "${SHARPNESS[1]:-}" ] && [ -n "${SHARPNESS[2]:-}" ]; then
    read -r MX MY <<< "${ORIGIN[1]}"
    S=2
    convert "$OUT/main-1x.png" -filter Triangle -resize 200% "$STAGE/upscaled.png"
    UP=$(contrast "$STAGE/upscaled.png" 2 $((2 * MX + $(dev 26))) $((2 * MY + $(dev 28))) "$(dev 238)" "$(dev 94)")
    awk -v a="${SHARPNESS[2]}" -v b="${SHARPNESS[1]}" -v u="$UP" 'BEGIN { exit !(a >= b && a >= 1.15 * u) }' ||
        { echo "the 2x logo (edge contrast ${SHARPNESS[2]}) is not as sharp as at 1x (${SHARPNESS[1]}) or not sharper than 1x scaled up ($UP)"; exit 1; }
    echo "logo edge contrast: 2x ${SHARPNESS[2]}, 1x ${SHARPNESS[1]}, 1x scaled up $UP"
fi
