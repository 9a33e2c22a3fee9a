#!/usr/bin/env bash
# Uses Pintavel as a painter would: starts it under an X server of its own, makes a new painting,
# paints a stroke, saves it as a bitmap, as JPEG and as PNG, tries to open a damaged file, paints once
# more, lets a dialog take a stroke's release, pans with Space held long enough to repeat, paints in
# a colour from the wheel and erases part of it, paints on a layer and hides, fades, screens and
# clears it, undoing each, and leaves without saving. ptv_image_check reads the saved files back; screenshots (xwd) show where the view
# has moved the picture.
#
#   UseAsPainter.sh PINTAVEL IMAGE_CHECK DATA_FOLDER
#
# There is no window manager: the script gives the keyboard focus itself, and reads windows with
# xdotool and xwininfo. The document windows live inside the frame's MDI area, so they are no X
# windows of their own; while a document is maximised Qt shows its caption in the frame's title,
# "Pintavel - [caption]", and that is where the captions are read. Every wait is bounded; when a
# step fails, the window tree and the program's output are printed.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AppWindows.sh"
require_arguments 3 "PINTAVEL IMAGE_CHECK DATA_FOLDER" "$@"
program=$(realpath "$1")
checker=$(realpath "$2")
data=$(realpath "$3")
require_tools Xvfb xdotool xwininfo xprop md5sum xset xwd perl nproc

begin_session painter "$data" # run is the program's working folder, where it saves too
busy_pids=()                  # busy loops that load the machine during the pan

# wait_until (scripts/xserver.sh) fails at once when the program ends while app_must_run is set.

# ---- Windows --------------------------------------------------------------------------------------

# Message boxes carry the program's name as their title, as the frame does.
message_boxes() {
    app_windows | awk -v frame="${frame:-}" '$6 == "no" && $7 == "Pintavel" && NF == 7 && $1 != frame { print $1 }'
}
message_box_count() { message_boxes | grep -c . || true; }
has_message_box() { (($(message_box_count) > 0)); }
has_no_message_box() { (($(message_box_count) == 0)); }

wait_window() {
    wait_until 20 "window \"$1\"" has_window "$1"
    window_named "$1"
}

on_failure() {
    echo "---- state at the failure" >&2
    echo "frame title: $( [[ -n ${frame:-} ]] && frame_title)" >&2
    echo "visible windows of the program (id w h x y override name):" >&2
    app_windows >&2 || true
    echo "window tree:" >&2
    xwininfo -root -tree >&2 2>/dev/null || true
    echo "program output:" >&2
    cat "$work/pintavel.log" >&2 2>/dev/null || true
    echo "working folder:" >&2
    ls -la "$run" >&2 2>/dev/null || true
    echo "----" >&2
}

stop_helpers() {
    local pid
    for pid in "${busy_pids[@]}"; do
        stop_process "$pid"
    done
}

# ---- The X server ---------------------------------------------------------------------------------

start_session_display
failing_launcher "$work/bin"

# ---- Start-up -------------------------------------------------------------------------------------

step "starting the program in a copy of the data folder"
(cd "$run" && exec "$program") >"$work/pintavel.log" 2>&1 &
app_pid=$!
app_must_run=1

step "the splash: a 420 x 240 borderless window, centred"
splash='' sx='' sy=''
find_splash() {
    read -r splash _ _ sx sy _ < <(app_windows | awk '$2 == 420 && $3 == 240 && !seen++') && [[ -n $splash ]]
}
wait_until 20 "splash window" find_splash
note "window $splash at $sx,$sy"
[[ $sx == 590 && $sy == 380 ]] || fail "the splash stands at $sx,$sy, not centred on the 1600 x 1000 screen (590,380)"
# Borderless: a splash window to any window manager, or one that asks for no decorations.
types=$(xprop -id "$splash" _NET_WM_WINDOW_TYPE 2>/dev/null || true)
motif=$(xprop -id "$splash" _MOTIF_WM_HINTS 2>/dev/null || true)
borderless=0
[[ $types == *_NET_WM_WINDOW_TYPE_SPLASH* ]] && borderless=1
if [[ $motif =~ =\ (0x[0-9a-f]+),\ 0x[0-9a-f]+,\ (0x[0-9a-f]+) ]]; then
    # Motif hints: flags, functions, decorations; flag 2 says the decorations field counts.
    (((BASH_REMATCH[1] & 2) && BASH_REMATCH[2] == 0)) && borderless=1
fi
((borderless)) || fail "the splash asks for a frame: $types / $motif"

step "the frame \"Pintavel\" and the \"Brush Settings\" window"
frame=$(wait_window "Pintavel")
settings=$(wait_window "Brush Settings")
read -r fx fy fw fh < <(xdotool getwindowgeometry --shell "$frame" |
    awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"] }')
note "frame $frame at $fx,$fy, $fw x $fh; settings window $settings"

step "the splash stands in front of both while it shows, with no window manager to keep it there"
# xwininfo lists the screen's windows topmost first, shown or not.
stacking=$(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }')
rank() { grep -n -x "$(printf '0x%x' "$1")" <<<"$stacking" | cut -d: -f1; }
if xwininfo -id "$splash" 2>/dev/null | grep -q IsViewable; then
    (($(rank "$splash") < $(rank "$frame") && $(rank "$splash") < $(rank "$settings"))) ||
        fail "the splash is behind the frame or the settings window: $(xwininfo -root -children)"
else
    note "the splash had gone before its place could be checked"
fi

step "the splash goes"
splash_hidden() { ! xwininfo -id "$splash" 2>/dev/null | grep -q IsViewable; }
wait_until 20 "end of the splash" splash_hidden

step "the menu bar: the File menu drops down from it, Escape closes it again"
open_file_menu
area_top=$(file_menu_top)
xdotool key Escape Escape
wait_until 10 "end of the File menu" file_menu_gone
note "the MDI area starts at y $area_top"

step "the keyboard reaches the menus: Alt+F in the frame, F10 in the Brush Settings window"
for keys in "$frame alt+f" "$settings F10"; do
    read -r window key <<<"$keys"
    focus "$window"
    xdotool key "$key"
    wait_until 10 "the File menu dropped down by $key" file_menu_shown
    xdotool key Escape Escape
    wait_until 10 "end of the File menu" file_menu_gone
done

step "New Painting opened with the pointer in the screen's bottom right corner shows whole there"
focus "$frame"
xdotool mousemove 1580 980
xdotool key ctrl+n
dialog=$(wait_window "New Painting")
read -r _ w h x y _ < <(app_windows | awk -v id="$dialog" '$1 == id')
((x + w == 1600 && y + h == 1000)) || fail "New Painting lies at $x,$y, $w x $h"
focus "$dialog"
xdotool key Escape
wait_until 20 "end of the \"New Painting\" dialog" has_no_window "New Painting"

# ---- A new painting and a stroke ------------------------------------------------------------------

# Ctrl+N, and Enter takes the size the dialog offers.
new_painting() {
    focus "$frame"
    xdotool key ctrl+n
    dialog=$(wait_window "New Painting")
    focus "$dialog"
    xdotool key Return
    wait_until 20 "end of the \"New Painting\" dialog" has_no_window "New Painting"
}

# The title names a file just before it is written: the file may come a moment later.
has_file() { [[ -f $1 ]]; }

# New while another document is maximised. The new one comes up maximised; the title changes once
# the window manager's activation arrives, so it gets a few seconds before the script maximises it
# itself (a double click on a document that is already maximised would paint on it instead).
new_maximised_painting() {
    local i
    new_painting
    for ((i = 0; i < 50; i++)); do
        frame_title_is "Pintavel - [Untitled Painting]" && break
        sleep 0.1
    done
    if ! frame_title_is "Pintavel - [Untitled Painting]"; then
        maximise_document
    fi
    wait_frame_title "Pintavel - [Untitled Painting]"
}

step "New (Ctrl+N), Enter on \"New Painting\""
new_painting

step "the document \"Untitled Painting\", maximised so that its caption shows in the frame's title"
frame_title_is "Pintavel" || fail "the frame's title is \"$(frame_title)\" before any document is maximised"
maximise_document
wait_frame_title "Pintavel - [Untitled Painting]"

# At 100 % the canvas centre sits at the view's centre. The maximised view fills the MDI area but
# for the 17-pixel strip below it and the scroll bar at its right, whose width is left out here:
# the checked span keeps 40 pixels inside the dragged one, and 40 rows either side of the row.
# From x0 to x1 along the view's middle row, ten pixels a move; the untitled picture is marked.
stroke_across_middle() {
    local x
    xdotool mousemove "$x0" "$cy" mousedown 1
    for ((x = x0 + 10; x <= x1; x += 10)); do
        xdotool mousemove "$x" "$cy"
        sleep 0.01
    done
    xdotool mouseup 1
    wait_frame_title "Pintavel - [Untitled Painting *]"
}

step "a stroke across the middle of the view"
cx=$((fx + fw / 2)) cy=$((fy + fh / 2))
row=$((240 + cy - (area_top + fy + fh - 17) / 2))
x0=$((cx - 200)) x1=$((cx + 200))
stroke_across_middle
painted="$((320 + x0 - cx + 40)),$((row - 40)),$((320 + x1 - cx - 40)),$((row + 40))"
note "dragged from $x0,$cy to $x1,$cy; paint expected in every column of the canvas span $painted"

# ---- Saving ---------------------------------------------------------------------------------------

step "Save (Ctrl+S) as $run/out.bmp"
focus "$frame"
xdotool key ctrl+s
dialog=$(wait_window "Save As")
focus "$dialog"
xdotool type --delay 10 "$run/out.bmp"
xdotool key Return
wait_until 20 "end of the \"Save As\" dialog" has_no_window "Save As"
wait_frame_title "Pintavel - [$run/out.bmp]"
wait_until 10 "$run/out.bmp" has_file "$run/out.bmp"
"$checker" "$run/out.bmp" --kind bmp --size 640x480 --painted "$painted" --white-margin 30 --white-min 255 ||
    fail "out.bmp is not the painting"

step "File > Save as... with the JPEG filter, as $run/out.jpg"
open_file_menu
# From New: Open, Open recent (out.bmp is on the list, so it takes the keys), Save, Save as.
xdotool key Down Down Down Down Return
dialog=$(wait_window "Save As")
focus "$dialog"
# The name field has the focus; the filter list comes next.
xdotool key Tab Down shift+Tab ctrl+a
xdotool type --delay 10 "$run/out.jpg"
xdotool key Return
wait_until 20 "end of the \"Save As\" dialog" has_no_window "Save As"
wait_frame_title "Pintavel - [$run/out.jpg]"
wait_until 10 "$run/out.jpg" has_file "$run/out.jpg"
"$checker" "$run/out.jpg" --kind jpeg --size 640x480 --painted "$painted" --white-margin 30 --white-min 245 \
    --like "$run/out.bmp" --max-mean-difference 1.5 || fail "out.jpg is not the painting"

step "File > Save as... with the PNG filter, as $run/out.png"
open_file_menu
xdotool key Down Down Down Down Return
dialog=$(wait_window "Save As")
focus "$dialog"
# The filter list shows the entry chosen last (JPEG); PNG is the third and last entry, so two steps
# down reach it from Bitmaps or JPEG alike.
xdotool key Tab Down Down shift+Tab ctrl+a
xdotool type --delay 10 "$run/out.png"
xdotool key Return
wait_until 20 "end of the \"Save As\" dialog" has_no_window "Save As"
wait_frame_title "Pintavel - [$run/out.png]"
wait_until 10 "$run/out.png" has_file "$run/out.png"
"$checker" "$run/out.png" --kind png --size 640x480 --painted "$painted" --white-margin 30 \
    --like "$run/out.bmp" --max-mean-difference 0 || fail "out.png is not the painting, pixel for pixel"

# ---- A damaged file -------------------------------------------------------------------------------

step "Open (Ctrl+O) a damaged $run/broken.bmp"
printf 'BM garbage' >"$run/broken.bmp"
focus "$frame"
xdotool key ctrl+o
dialog=$(wait_window "Open")
focus "$dialog"
xdotool type --delay 10 "$run/broken.bmp"
xdotool key Return
wait_until 20 "message box" has_message_box
has_no_window "Open" || fail "the Open dialog is still there beside the message box"
count=$(message_box_count)
((count == 1)) || fail "$count message boxes at once"
box=$(message_boxes)
note "message box $box; Enter closes it"
focus "$box"
xdotool key Return
wait_until 20 "end of the message box" has_no_message_box

step "no document named after broken.bmp"
# Had its window stayed, it would be the maximised one and named in the frame's title.
[[ $(frame_title) != *broken.bmp* ]] || fail "a document window bears the damaged file's name: $(frame_title)"
if ! frame_title_is "Pintavel - [$run/out.png]"; then
    frame_title_is "Pintavel" || fail "unexpected frame title \"$(frame_title)\""
    note "the document is no longer maximised; maximising it again"
    maximise_document
fi
wait_frame_title "Pintavel - [$run/out.png]"

# ---- Leaving without saving -----------------------------------------------------------------------

step "paint once more, so that the document has changes"
xdotool mousemove "$((cx - 100))" "$((cy + 100))" mousedown 1
for ((x = cx - 90; x <= cx; x += 10)); do
    xdotool mousemove "$x" "$((cy + 100))"
    sleep 0.01
done
xdotool mouseup 1
wait_frame_title "Pintavel - [$run/out.png *]"
has_no_message_box || fail "a second message box came after the first"
sums=$(cd "$run" && md5sum out.bmp out.jpg out.png)

# ---- A stroke cut short by a dialog, and a long pan -----------------------------------------------

step "a new painting (Ctrl+N), maximised"
new_maximised_painting

# A dialog that opens while the button is down takes its release: the stroke ends there, and the
# pointer moving on without a button paints nothing. The stroke runs 120 pixels along the middle
# row; the moves without a button run 500 pixels along a row 180 above it, within the picture's
# top 150 rows, which must stay white. The tip reaches some 35 pixels around its path.
step "a short stroke, Ctrl+N with the button still down, the button let go over \"New Painting\", Escape"
focus "$frame"
xdotool mousemove "$((cx - 60))" "$cy" mousedown 1
for ((x = cx - 50; x <= cx + 60; x += 10)); do
    xdotool mousemove "$x" "$cy"
    sleep 0.01
done
xdotool key ctrl+n
dialog=$(wait_window "New Painting")
read -r _ dw dh dx dy _ < <(app_windows | awk -v id="$dialog" '$1 == id')
xdotool mousemove "$((dx + dw / 2))" "$((dy + dh / 2))" mouseup 1
focus "$dialog"
xdotool key Escape
wait_until 20 "end of the \"New Painting\" dialog" has_no_window "New Painting"
wait_frame_title "Pintavel - [Untitled Painting *]"

step "the pointer moves on without a button, 500 pixels along the top of the picture"
for ((x = cx - 250; x <= cx + 250; x += 10)); do
    xdotool mousemove "$x" "$((cy - 180))"
    sleep 0.01
done

# Saving waits for the dabs still queued: the file holds whatever those moves painted.
step "Save (Ctrl+S) as $run/lost.bmp: the short stroke, and no paint along the moves"
focus "$frame"
xdotool key ctrl+s
dialog=$(wait_window "Save As")
focus "$dialog"
xdotool type --delay 10 "$run/lost.bmp"
xdotool key Return
wait_until 20 "end of the \"Save As\" dialog" has_no_window "Save As"
wait_frame_title "Pintavel - [$run/lost.bmp]"
wait_until 10 "$run/lost.bmp" has_file "$run/lost.bmp"
"$checker" "$run/lost.bmp" --kind bmp --size 640x480 --painted "280,$((row - 20)),360,$((row + 20))" \
    --white-margin 150 ||
    fail "lost.bmp is not the short stroke alone: the stroke went on after the dialog took the release"

# While Space is held the X server repeats it, as a pair of release and press each time; Qt tells a
# repeat from a real release by the press queued right behind it, which on a busy machine is not
# always there yet. A program that trusts that sees Space let go at a repeat and the pan stop. So
# busy loops keep every core busy while Space is held, as a build beside the program would.
#
# The short stroke on lost.bmp is the mark: screenshots before and after the drag show where the
# view shows it. The drag keeps the canvas point under the pointer at the press under it to the end,
# so at 100 % the mark moves by the drag, pixel for pixel. Paint is told from the canvas's black
# border, the grey around it and the white canvas by its colour: its darkest channel below 200 and
# its brightest at least 60 above that. The pointer waits over the menu bar meanwhile, so that no
# tip outline is inverted into the view.

# The box "left top right bottom" of the paint in a screenshot (XWD, 24 or 32 bits a pixel), within
# the rectangle L T R B given, or "none".
# shellcheck disable=SC2016 # the variables are perl's
xwd_paint_box='
use strict; use warnings;
my ($file, $l, $t, $r, $bottom) = @ARGV;
open(my $in, "<:raw", $file) or die "cannot read $file: $!\n";
my $data = do { local $/; <$in> };
my @h = unpack("N25", $data);
my ($size, $version, $format, $order, $bits, $line, $colours) = @h[0, 1, 2, 7, 11, 12, 19];
die "$file: no ZPixmap XWD of 24 or 32 bits a pixel\n"
    unless $version == 7 && $format == 2 && ($bits == 24 || $bits == 32);
my $n = $bits / 8;
my @shifts = map { my ($mask, $s) = ($h[$_], 0); $s++ while $mask && !($mask & (1 << $s)); $s } 14, 15, 16;
my $start = $size + 12 * $colours;
my ($left, $top, $right, $low) = (1e9, 1e9, -1, -1);
for my $y ($t .. $bottom) {
    my $row = substr($data, $start + $y * $line + $n * $l, $n * ($r - $l + 1));
    # Only a byte below 200 can belong to paint: rows of white and grey are passed over quickly.
    while ($row =~ /[\x00-\xc7]/g) {
        my $i = int((pos($row) - 1) / $n);
        my @bytes = unpack("C*", substr($row, $n * $i, $n));
        @bytes = reverse @bytes if $order;
        my $pixel = 0;
        $pixel |= $bytes[$_] << (8 * $_) for 0 .. $n - 1;
        my @c = sort { $a <=> $b } map { ($pixel >> $_) & 255 } @shifts;
        if ($c[0] < 200 && $c[2] - $c[0] >= 60) {
            my $x = $l + $i;
            $left = $x if $x < $left;
            $right = $x if $x > $right;
            $top = $y if $y < $top;
            $low = $y;
        }
        pos($row) = $n * ($i + 1);
    }
}
print $right < 0 ? "none\n" : "$left $top $right $low\n";
'
# paint_on_screen NAME: a screenshot into $work/NAME.xwd and the box of the paint in the part of the
# view where the mark is before and after the drag.
paint_on_screen() {
    xwd -root -silent >"$work/$1.xwd"
    perl -e "$xwd_paint_box" "$work/$1.xwd" "$((cx - 200))" "$((cy - 60))" "$((cx + 500))" "$((cy + 300))"
}
# box_moved_by BEFORE AFTER DX DY: every side of the box moved by DX, DY, give or take a pixel.
box_moved_by() {
    local -a a b
    local i d
    read -ra a <<<"$1"
    read -ra b <<<"$2"
    ((${#a[@]} == 4 && ${#b[@]} == 4)) || return 1
    for ((i = 0; i < 4; i++)); do
        d=$((b[i] - a[i] - (i % 2 ? $4 : $3)))
        ((d >= -1 && d <= 1)) || return 1
    done
}

step "key repeat on, after 250 ms and 30 times a second"
xset r on
xset r rate 250 30

step "Space held 1 s over the view on a busy machine, a left drag of 300 x 200: the picture follows all of it"
xdotool mousemove "$cx" "$((fy + 8))"
mark=''
mark_shown() {
    mark=$(paint_on_screen before-pan)
    [[ $mark != none ]]
}
wait_until 10 "the short stroke in a screenshot" mark_shown
note "the short stroke shows at $mark (left top right bottom)"
focus "$frame"
px=$((cx - 250)) py=$((cy - 200))
xdotool mousemove "$px" "$py"
for ((i = 0; i < $(nproc); i++)); do
    (while :; do :; done) &
    busy_pids+=($!)
done
xdotool keydown space sleep 1 mousedown 1
for ((i = 1; i <= 30; i++)); do
    xdotool mousemove "$((px + 10 * i))" "$((py + 200 * i / 30))"
    sleep 0.02
done
xdotool mouseup 1 keyup space
for pid in "${busy_pids[@]}"; do
    stop_process "$pid"
done
busy_pids=()
xdotool mousemove "$cx" "$((fy + 8))"
# The view is redrawn once the events are through: a few tries.
for ((i = 0; i < 30; i++)); do
    moved=$(paint_on_screen after-pan)
    box_moved_by "$mark" "$moved" 300 200 && break
    sleep 0.1
done
if ! box_moved_by "$mark" "$moved" 300 200; then
    [[ $moved != none ]] || fail "after the drag no paint shows where the short stroke could be"
    read -r ml mt _ <<<"$mark"
    read -r al at _ <<<"$moved"
    fail "a drag of 300 x 200 with Space held past the repeat delay moved the picture by $((al - ml)) x $((at - mt)): the short stroke went from $mark to $moved"
fi
note "the short stroke shows at $moved"
frame_title_is "Pintavel - [$run/lost.bmp]" || fail "the pan painted: the frame's title is \"$(frame_title)\""

# ---- A colour from the wheel, and the eraser -------------------------------------------------------

# On the settings window's Color wheel tab, a click on the ring's right end takes hue 0, a click at
# the square's top right corner full saturation and value: pure red, which Fill paint makes the
# whole paint. Places inside the settings window, measured at its Arial 11-pixel font: the tab
# 226, 115; the wheel's centre 141, 213 (its ring 67 to 80 pixels out, its square 90 pixels a
# side); Fill paint 61, 344.
step "red from the Color wheel, Fill paint"
read -r sx sy < <(xdotool getwindowgeometry --shell "$settings" |
    awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"] }')
focus "$settings"
xdotool mousemove $((sx + 226)) $((sy + 115)) click 1
sleep 0.2
xdotool mousemove $((sx + 141 + 73)) $((sy + 213)) click 1
xdotool mousemove $((sx + 141 + 43)) $((sy + 213 - 43)) click 1
xdotool mousemove $((sx + 61)) $((sy + 344)) click 1

step "a new painting (Ctrl+N), maximised; a red stroke across the middle"
new_maximised_painting
focus "$frame"
stroke_across_middle

# The eraser crosses the red stroke at the view's centre four times, a little to the left, in the
# middle, a little to the right and in the middle again (a fibre tip sweeping down a column can
# leave a thread of paint in it): the canvas columns 310 to 330 lose nearly all their red there,
# those 60 pixels and more to the left keep it.
step "E, and four eraser strokes down across the middle of the red one; E again"
xdotool key e
for dx in -6 0 6 0; do
    xdotool mousemove "$((cx + dx))" "$((cy - 70))" mousedown 1
    for ((y = cy - 60; y <= cy + 70; y += 10)); do
        xdotool mousemove "$((cx + dx))" "$y"
        sleep 0.01
    done
    xdotool mouseup 1
    sleep 0.3 # a press while the last stroke's dabs are painted is not taken
done
xdotool key e

step "Save (Ctrl+S) as $run/erased.bmp: red, but where the eraser went"
xdotool key ctrl+s
dialog=$(wait_window "Save As")
focus "$dialog"
xdotool type --delay 10 "$run/erased.bmp"
xdotool key Return
wait_until 20 "end of the \"Save As\" dialog" has_no_window "Save As"
wait_frame_title "Pintavel - [$run/erased.bmp]"
wait_until 10 "$run/erased.bmp" has_file "$run/erased.bmp"
"$checker" "$run/erased.bmp" --kind bmp --size 640x480 --white-margin 30 \
    --red-share "$((320 + x0 - cx + 40)),$((row - 15)),260,$((row + 15)),20,100" \
    --red-share "310,$((row - 15)),330,$((row + 15)),0,10" ||
    fail "erased.bmp is not a red stroke erased in its middle"

# ---- Undo right after a big stroke ----------------------------------------------------------------

# A big tip keeps a stroke painting for seconds after the button is up; Ctrl+Z at once still takes
# back the whole stroke and Ctrl+Y brings all of it back. The Size field lies 165, 163 pixels into
# the settings window, on its first tab.
step "a big brush: Size 1000 typed into the settings window"
focus "$settings"
xdotool mousemove $((sx + 40)) $((sy + 115)) click 1 # back to the first tab
sleep 0.2
xdotool mousemove $((sx + 165)) $((sy + 163)) click --repeat 3 --delay 80 1
xdotool key ctrl+a
xdotool type --delay 10 "1000"
xdotool key Tab

step "a new painting (Ctrl+N), maximised"
new_maximised_painting

# Six quick sweeps of 400 pixels queue some 1,200 dabs of the big tip, which take seconds to paint.
step "a big stroke to and fro across the middle, and Ctrl+Z the moment the button is up"
focus "$frame"
sweeps=()
for ((i = 1; i <= 6; i++)); do
    sweeps+=(sleep 0.02 mousemove "$((i % 2 ? x1 : x0))" "$cy")
done
xdotool mousemove "$x0" "$cy" mousedown 1 "${sweeps[@]}" sleep 0.02 mouseup 1 key ctrl+z
wait_frame_title "Pintavel - [Untitled Painting *]"

step "Save (Ctrl+S) as $run/undo.bmp: a white canvas"
xdotool key ctrl+s
# Typed while Undo waits for the stroke's dabs, the key is handled once they are painted.
wait_until 120 "window \"Save As\"" has_window "Save As"
dialog=$(window_named "Save As")
focus "$dialog"
xdotool type --delay 10 "$run/undo.bmp"
xdotool key Return
wait_until 20 "end of the \"Save As\" dialog" has_no_window "Save As"
wait_frame_title "Pintavel - [$run/undo.bmp]"
"$checker" "$run/undo.bmp" --kind bmp --size 640x480 --white-margin 240 ||
    fail "Ctrl+Z right after the stroke left paint behind"

# The menu keys act from the settings window as well, a number field there having the focus.
step "Ctrl+Y in the settings window brings the whole stroke back, Ctrl+S there saves it"
focus "$settings"
xdotool key ctrl+y
wait_frame_title "Pintavel - [$run/undo.bmp *]"
xdotool key ctrl+s
wait_frame_title "Pintavel - [$run/undo.bmp]"
# The tip reaches far above the row it was dragged along: every column of the span holds paint
# 120 to 160 rows above it.
"$checker" "$run/undo.bmp" --kind bmp --size 640x480 --painted "$((320 + x0 - cx + 40)),$((row - 160)),$((320 + x1 - cx - 40)),$((row - 120))" ||
    fail "Ctrl+Y did not bring back the whole stroke of the big brush"

# ---- A preset typed by name, and help without a browser --------------------------------------------

# A file dialog closed with Enter leaves no name-completion pop-up behind: the pointer is free,
# and the first stroke with the preset lands.
step "Load preset... by typing a name and Enter, then paint at once"
focus "$settings"
xdotool mousemove $((sx + 50)) $((sy + 20)) click 1
dialog=$(wait_window "Open")
focus "$dialog"
xdotool type --delay 30 "wet-rou"
sleep 0.5 # the completion pop-up comes up
xdotool type --delay 30 "nd.bps"
xdotool key Return
wait_until 20 "end of the preset dialog" has_no_window "Open"
xdotool mousemove "$x0" "$((cy + 60))" mousedown 1 mousemove "$x1" "$((cy + 60))" sleep 0.05 mouseup 1
wait_frame_title "Pintavel - [$run/undo.bmp *]"
focus "$frame"
xdotool key ctrl+s
wait_frame_title "Pintavel - [$run/undo.bmp]"

# ---- Layers ---------------------------------------------------------------------------------------

# A layer over the white background: painted, then hidden, faded to nothing, screened and cleared,
# each undone again. The picture as shown goes to the file: white where the layer shows nothing,
# the stroke where it does. The Layers window's list, opacity field and mode list have fixed places.
layers_window=''
read_layers_window() {
    read -r layers_window _ _ lx ly _ < <(app_windows | awk '$6 == "no" && $7 == "Layers" && NF == 7') &&
        [[ -n $layers_window ]]
}
frame_title_is_not_layers() { [[ $(frame_title) != *layers.bmp* ]]; }
# Saves with Ctrl+S from the frame (the document has its name) and waits for the new file.
save_layers() {
    rm -f "$run/layers.bmp"
    focus "$frame"
    xdotool key ctrl+s
    wait_until 20 "$run/layers.bmp written" has_file "$run/layers.bmp"
}
layers_white() {
    "$checker" "$run/layers.bmp" --kind bmp --size 640x480 --white-margin 240 || fail "$1"
}
layers_painted() {
    "$checker" "$run/layers.bmp" --kind bmp --size 640x480 --painted "$painted" --white-margin 30 || fail "$1"
}
undo_and_see_the_stroke() {
    focus "$frame"
    xdotool key ctrl+z
    save_layers
    layers_painted "Ctrl+Z did not bring the layer's stroke back after $1"
}

step "a new painting, maximised; a new layer (Ctrl+Shift+N) and a stroke on it"
new_maximised_painting
wait_until 20 "the Layers window" read_layers_window
note "the Layers window $layers_window at $lx,$ly"
focus "$frame"
xdotool key ctrl+shift+n
wait_frame_title "Pintavel - [Untitled Painting *]"
stroke_across_middle

step "Save (Ctrl+S): the question about layers first, Save, then the name $run/layers.bmp"
focus "$frame"
xdotool key ctrl+s
wait_until 20 "the question about layers" has_message_box
box=$(message_boxes)
focus "$box"
xdotool key Return
wait_until 20 "end of the question" has_no_message_box
dialog=$(wait_window "Save As")
focus "$dialog"
xdotool type --delay 10 "$run/layers.bmp"
xdotool key Return
wait_until 20 "end of the \"Save As\" dialog" has_no_window "Save As"
wait_until 20 "$run/layers.bmp written" has_file "$run/layers.bmp"
# A flat file keeps only the picture as shown: the document stays modified.
wait_frame_title "Pintavel - [$run/layers.bmp *]"
layers_painted "the stroke on the layer is not in the picture as shown"

step "the layer's eye hides it; Ctrl+Z shows it again"
# The top row of the list is the layer, its eye the second column from the right.
xdotool mousemove "$((lx + 8 + 220 - 22 - 11))" "$((ly + 8 + 12))" click 1
save_layers
has_no_message_box || fail "the question about layers came a second time"
layers_white "the hidden layer still shows"
undo_and_see_the_stroke "hiding the layer"

step "opacity 0 in the Layers window; Ctrl+Z"
xdotool mousemove "$((lx + 95))" "$((ly + 317))" click --repeat 2 --delay 80 1
xdotool key ctrl+a
xdotool type --delay 10 "0"
xdotool key Return
save_layers
layers_white "the layer at opacity 0 still shows"
undo_and_see_the_stroke "opacity 0"

step "mode Screen (two down from Normal) in the Layers window; Ctrl+Z"
xdotool mousemove "$((lx + 95))" "$((ly + 317))" click 1
xdotool key Tab Down Down
save_layers
layers_white "the layer screened over white still shows"
undo_and_see_the_stroke "the mode"

step "Clear layer (Delete); Ctrl+Z"
focus "$frame"
xdotool key Delete
save_layers
layers_white "the cleared layer still shows"
undo_and_see_the_stroke "Clear layer"

step "Close (Ctrl+W), answer No to saving the changes"
focus "$frame"
xdotool key ctrl+w
wait_until 20 "question about saving" has_message_box
box=$(message_boxes)
focus "$box"
xdotool key alt+n
wait_until 20 "end of the question" has_no_message_box
wait_until 20 "the layered picture closed" frame_title_is_not_layers

# On a machine without a web browser the launcher complains and fails, as this stand-in does on
# every machine: the page opens in the program's own help window, and the complaint stays out of
# the program's output.
step "Help > Contents (F1) without a browser: the program's own help window"
[[ $(command -v xdg-open) == "$work/bin/xdg-open" ]] || fail "the stand-in launcher is not the one found"
focus "$frame"
xdotool key F1
wait_window "Pintavel Help" >/dev/null
if grep -q "xdg-open" "$work/pintavel.log"; then
    fail "the launcher's output reached the terminal"
fi

step "File > Exit, answer No to saving the changes"
open_file_menu
xdotool key Up Return # from New round to the last entry, Exit
wait_until 20 "question about saving" has_message_box
box=$(message_boxes)
focus "$box"
xdotool key alt+n
app_must_run=0
wait_until 30 "end of the program" program_ended
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 0)) || fail "the program ended with exit code $status"
note "the program ended with exit code 0"

step "the files are as they were saved, and nothing else was left in the folder"
[[ $(cd "$run" && md5sum out.bmp out.jpg out.png) == "$sums" ]] || fail "answering No changed a saved file"
left=$(find "$run" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
[[ $left == "Presets broken.bmp erased.bmp layers.bmp lost.bmp out.bmp out.jpg out.png splash.bmp undo.bmp " ]] || fail "the working folder holds: $left"

step "passed"
