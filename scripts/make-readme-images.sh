#!/usr/bin/env bash
# Makes the README's pictures again, under an X server of its own:
#   doc/screenshot.png  the running program, a small landscape painted in it with the shipped
#                       brushes: each loaded through "Load preset..." and dragged with the pointer
#   doc/brushes.png     one stroke with every brush of data/Presets (tools/MakeStrokeStrip)
# Installs what it needs with apt-get (ImageMagick's `import` takes the screenshot), builds a
# Release tree in build-images/ and writes into doc/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/xserver.sh
ptv_install_packages "${PTV_BUILD_PACKAGES[@]}" imagemagick

cmake -S . -B build-images -G Ninja -DCMAKE_BUILD_TYPE=Release -DPTV_BUILD_TESTS=OFF -DPTV_BUILD_BENCH=OFF >/dev/null
cmake --build build-images -j "$(nproc)" --target pintavel ptv_make_stroke_strip
mkdir -p doc

work=$(mktemp -d "${TMPDIR:-/tmp}/pintavel-images.XXXXXX")
xvfb_pid='' app_pid=''
cleanup() {
    [[ -n $app_pid ]] && stop_process "$app_pid"
    [[ -n $xvfb_pid ]] && stop_process "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    import -window root "${TMPDIR:-/tmp}/pintavel-images-failed.png" 2>/dev/null &&
        echo "the screen at the failure: ${TMPDIR:-/tmp}/pintavel-images-failed.png" >&2
    cat "$work/pintavel.log" >&2 2>/dev/null || true
    exit 1
}

start_x_server "$work" || fail "no X server could start"
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"

echo "== doc/screenshot.png"
cp -R data/splash.bmp data/Presets "$work/"
(cd "$work" && exec "$OLDPWD/build-images/app/pintavel") >"$work/pintavel.log" 2>&1 &
app_pid=$!
frame=$(wait_for_window Pintavel) || fail "no frame window"
settings=$(wait_for_window "Brush Settings") || fail "no settings window"
sleep 2 # the splash fades

# The settings window's top-left corner on the screen.
eval "$(xdotool getwindowgeometry --shell "$settings" | sed -n 's/^\([XY]\)=/s\1=/p')"

# Loads a shipped brush with "Load preset...", typing its file name into the dialog.
preset() {
    xdotool mousemove $((sX + 50)) $((sY + 20)) click 1
    local dialog
    dialog=$(wait_for_window Open) || fail "no preset dialog"
    xdotool windowfocus --sync "$dialog" key ctrl+a # the name field keeps the last name chosen
    xdotool type --delay 5 "$work/Presets/$1.bps"
    xdotool key Return
    for ((i = 0; i < 100; i++)); do
        if [[ -z $(windows_named Open) ]]; then
            # A click on the empty end of the menu bar: the first press after the dialog only
            # brings the frame back to the front.
            xdotool mousemove 1200 12 sleep 0.2 click 1 sleep 0.2
            return 0
        fi
        sleep 0.1
    done
    fail "the preset dialog stayed open"
}

# The canvas on the screen, as a checksum of its pixels.
canvas_sum() { import -window root -crop "1100x660+$cx+$cy" png:- | md5sum; }
# Waits until the canvas holds still: a press is ignored while the last stroke's dabs are still
# being laid.
wait_still() {
    local last='' now i
    for ((i = 0; i < 120; i++)); do
        now=$(canvas_sum)
        [[ $now == "$last" ]] && return 0
        last=$now
        sleep 0.3
    done
    fail "the canvas never held still"
}

# The scene is laid out on 900 x 560 and painted on a 1100 x 660 canvas: a point of the layout
# on the canvas.
scale() { echo "$(($1 * 11 / 9)),$(($2 * 33 / 28))"; }

# A drag through points "x,y ..." of the layout (the canvas's top-left pixel is at cx, cy on the
# screen), moving a few pixels at a time; the button is held REST seconds at the end.
drag() {
    local rest=$1 points=("${@:2}") x y px py i k n
    IFS=, read -r px py <<<"$(scale ${points[0]/,/ })"
    # Over the canvas first: a press that comes with the pointer's arrival can miss the view.
    xdotool mousemove $((cx + px)) $((cy + py)) sleep 0.2 mousedown 1
    for ((i = 1; i < ${#points[@]}; i++)); do
        IFS=, read -r x y <<<"$(scale ${points[$i]/,/ })"
        n=$(((x > px ? x - px : px - x) / 6 + (y > py ? y - py : py - y) / 6 + 1))
        for ((k = 1; k <= n; k++)); do
            xdotool mousemove $((cx + px + (x - px) * k / n)) $((cy + py + (y - py) * k / n))
        done
        px=$x py=$y
    done
    sleep "$rest"
    xdotool mouseup 1
    wait_still
}
click_at() {
    local x y
    IFS=, read -r x y <<<"$(scale "$1" "$2")"
    xdotool mousemove $((cx + x)) $((cy + y)) sleep 0.2 click 1
    wait_still
}
# Points "x,y" every 30 pixels from X0 towards X1 along a wave of AMPLITUDE around row Y.
wave() {
    awk -v x0="$1" -v x1="$2" -v y="$3" -v a="$4" -v phase="${5:-0}" 'BEGIN {
        step = x1 >= x0 ? 30 : -30
        for (x = x0; step > 0 ? x <= x1 : x >= x1; x += step) printf "%d,%d ", x, y + a * sin(x / 130 + phase) }'
}

# A new 1100 x 660 painting.
xdotool windowfocus --sync "$frame" key ctrl+n
dialog=$(wait_for_window "New Painting") || fail "no New Painting dialog"
xdotool windowfocus --sync "$dialog" key ctrl+a
xdotool type "1100"
xdotool key Tab ctrl+a
xdotool type "660"
xdotool key Return
sleep 1
# The document lives inside the frame, no X window of its own; at 100 % its canvas is centred
# in its view inside a black one-pixel frame, which is found in the pixels: the first black pixel
# right of the settings window on row 500, then the first one down that column below the
# document's title bar.
import -window root "$work/blank.png"
black_at() {
    convert "$work/blank.png" -crop "$1" +repage txt:"$work/pixels.txt"
    awk -F'[,:]' -v f="$2" '/#000000/ { print $f; exit }' "$work/pixels.txt"
}
cx=$(black_at "1300x1+$((sX + 260))+500" 1)
[[ -n $cx ]] || fail "no canvas on row 500 of the screen"
cx=$((cx + sX + 260 + 1))
cy=$(black_at "1x900+$((cx + 10))+100" 2)
[[ -n $cy ]] || fail "no canvas in column $((cx + 10)) of the screen"
cy=$((cy + 100 + 1))
echo "   canvas at $cx,$cy"

# A small landscape: sky, hills, a blended horizon, trees, a campfire's glow, grass, a signature.
preset wet-round
row=0
for y in 20 58 96 134 172 210; do
    # shellcheck disable=SC2046 # the points are words
    if ((row++ % 2)); then drag 0 $(wave 920 -20 "$y" 8 "$y"); else drag 0 $(wave -20 920 "$y" 8 "$y"); fi
done
preset dry-bristle
for y in 300 335 370 405 440 470; do
    # shellcheck disable=SC2046
    drag 0 $(wave -20 920 "$y" 22 $((y / 35)))
done
preset soft-blender
# shellcheck disable=SC2046
drag 0 $(wave -20 920 272 10 2)
preset shadow-glaze
# shellcheck disable=SC2046
drag 0 $(wave -20 920 455 18 1)
preset charcoal
drag 0 "160,420" "166,350" "158,290" "164,250"
drag 0 "720,400" "724,330" "716,280"
preset sticky-stamp
for point in "150,250" "185,235" "130,275" "175,275" "200,260" "705,270" "740,255" "690,295" "735,290"; do
    click_at "${point%,*}" "${point#*,}"
done
preset airbrush-glow
drag 1.8 "440,455" "460,445" "480,455"
preset jitter-rake
# shellcheck disable=SC2046
drag 0 $(wave -20 920 515 8 0)
preset fading-ink
# shellcheck disable=SC2046
drag 0 $(awk 'BEGIN { for (x = 730; x <= 880; x += 6) printf "%d,%d ", x, 540 + 9 * sin(x / 9) - (x - 730) / 12 }')

preset dry-bristle # its tip in the preview and under the pointer

read -r x y < <(scale 640 120 | tr , ' ')
xdotool mousemove $((cx + x - 5)) $((cy + y)) sleep 0.3 mousemove $((cx + x)) $((cy + y)) sleep 0.5
import -window root "$work/screen.png"
convert "$work/screen.png" -resize 80% -strip doc/screenshot.png
stop_process "$app_pid"
app_pid=

# The strip needs no screen: its strokes are painted on a document window that is never shown.
echo "== doc/brushes.png"
QT_QPA_PLATFORM=offscreen build-images/tools/ptv_make_stroke_strip data/Presets doc/brushes.png
echo "== done: doc/screenshot.png, doc/brushes.png"
