#!/usr/bin/env bash
# Without a window manager, nothing but the program gives the keyboard back or keeps its windows in
# order. Every dialog the painter closes gives the keyboard back to the window of the program that
# had it, so the next key acts without a click: each step below opens its dialog with a key sent
# with no focus given by the script. The Brush Settings window stays above the frame, and the
# dialogs above both, after error boxes and when a second start brings the frame to the front;
# such a start leaves an open dialog or menu in front and with the keyboard.
#
#   WindowOrder.sh PINTAVEL DATA_FOLDER
#
# Under an X server of the script's own, without a window manager.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AppWindows.sh"
require_arguments 2 "PINTAVEL DATA_FOLDER" "$@"
program=$(realpath "$1")
data=$(realpath "$2")
require_tools Xvfb xdotool xwininfo

begin_session order "$data"

on_failure() {
    echo "---- focus: $(xdotool getwindowfocus 2>/dev/null); visible windows (id w h x y override name):" >&2
    app_windows >&2 || true
    echo "---- stacking, topmost first:" >&2
    xwininfo -root -children >&2 2>/dev/null || true
    cat "$work/pintavel.log" "$work/second.log" >&2 2>/dev/null || true
}

# The keyboard is on the window, given by the program alone.
keyboard_on() {
    wait_until 5 "keyboard focus on window $1 ($2)" has_focus "$1"
}

# A window of the program opened by the keys given, sent wherever the keyboard is; its id.
opened_by() {
    local name=$1
    shift
    xdotool key "$@"
    wait_until 20 "window \"$name\"" has_window "$name"
    window_named "$name"
}

# Escape closes the dialog, which has the keyboard; the keyboard goes back to the window given.
escape_back_to() {
    local dialog=$1 back=$2 name
    name=$(xdotool getwindowname "$dialog")
    keyboard_on "$dialog" "the dialog \"$name\" has it once open"
    xdotool key Escape
    wait_until 20 "end of \"$name\"" has_no_window "$name"
    keyboard_on "$back" "back once \"$name\" closed"
}

# Window A stands above window B (xwininfo lists the screen's windows topmost first).
above() {
    local stacking a b
    stacking=$(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }')
    a=$(grep -n -x "$(printf '0x%x' "$1")" <<<"$stacking" | cut -d: -f1)
    b=$(grep -n -x "$(printf '0x%x' "$2")" <<<"$stacking" | cut -d: -f1)
    [[ -n $a && -n $b ]] && ((a < b))
}
must_be_above() {
    above "$1" "$2" || fail "$3 is behind $4"
}

# A second start naming a picture: it hands it over to the running program and ends.
second_start() {
    local status=0
    (cd "$run" && exec timeout 10 "$program" "$@") >>"$work/second.log" 2>&1 || status=$?
    ((status == 0)) || fail "the second start ended with $status"
}

start_session_display
failing_launcher "$work/bin"
printf 'BM garbage' >"$run/broken.bmp"

step "the program, with the keyboard on its frame"
start_program
settings=$(window_named "Brush Settings")
keyboard_on "$frame" "from the start"
must_be_above "$settings" "$frame" "the Brush Settings window" "the frame at the start"

step "New (Ctrl+N), Enter: a picture, and the keyboard back on the frame"
dialog=$(opened_by "New Painting" ctrl+n)
keyboard_on "$dialog" "the dialog has it once open"
xdotool key Return
wait_until 20 "end of \"New Painting\"" has_no_window "New Painting"
keyboard_on "$frame" "back once \"New Painting\" closed"

step "each dialog opened by its key and closed with Escape gives the keyboard back to the frame"
escape_back_to "$(opened_by "Resize canvas" ctrl+r)" "$frame"
escape_back_to "$(opened_by "Select Color" shift+Delete)" "$frame" # Erase...
# Scale image... is the Edit menu's last entry: Alt, Right to Edit, Down drops it, Up wraps round.
escape_back_to "$(opened_by "Scale image" alt Right Down Up Return)" "$frame"
escape_back_to "$(opened_by "Open" ctrl+o)" "$frame"
escape_back_to "$(opened_by "Pintavel Help" F1)" "$frame"

step "Print (Ctrl+P) over the settings window, its printer settings (Space) over it; Escape, Escape"
print=$(opened_by "Print image" ctrl+p)
must_be_above "$print" "$settings" "the print dialog" "the Brush Settings window"
keyboard_on "$print" "the print dialog has it once open"
printer=$(opened_by "Printer settings" space) # the focus starts on "Printer settings..."
must_be_above "$printer" "$print" "the printer settings" "the print dialog"
escape_back_to "$printer" "$print"
escape_back_to "$print" "$frame"

step "an error box (Open a damaged file): Enter, and the keyboard back on the frame, the settings window above it"
dialog=$(opened_by "Open" ctrl+o)
keyboard_on "$dialog" "the Open dialog has it once open"
xdotool type --delay 10 "$run/broken.bmp"
xdotool key Return
wait_until 20 "message box" has_message_box
box=$(message_boxes)
keyboard_on "$box" "the message box has it once open"
must_be_above "$box" "$frame" "the message box" "the frame"
xdotool key Return
wait_until 20 "end of the message box" has_no_message_box
keyboard_on "$frame" "back once the message box closed"
must_be_above "$settings" "$frame" "the Brush Settings window" "the frame after the error box"

step "a dialog opened from the settings window gives the keyboard back to it"
focus "$settings"
read -r sx sy < <(xdotool getwindowgeometry --shell "$settings" |
    awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"] }')
xdotool mousemove $((sx + 50)) $((sy + 20)) click 1 # Load preset...
wait_until 20 "window \"Open\"" has_window "Open"
escape_back_to "$(window_named "Open")" "$settings"
xdotool mousemove $((fx + fw / 2)) $((fy + fh / 2))
focus "$frame"

step "a hand-over of a missing picture: the error box in front, the settings window above the frame"
second_start "$run/missing.bmp"
wait_until 20 "message box" has_message_box
box=$(message_boxes)
must_be_above "$box" "$settings" "the error box" "the Brush Settings window"
must_be_above "$settings" "$frame" "the Brush Settings window" "the frame brought to the front"
keyboard_on "$box" "the error box has it"
xdotool key Return
wait_until 20 "end of the message box" has_no_message_box
keyboard_on "$frame" "back once the error box closed"
must_be_above "$settings" "$frame" "the Brush Settings window" "the frame after the hand-over's error box"

step "a hand-over while New Painting is open: the dialog stays in front, with the keyboard"
dialog=$(opened_by "New Painting" ctrl+n)
keyboard_on "$dialog" "the dialog has it once open"
second_start "$run/splash.bmp"
sleep 0.5 # the hand-over is answered at once; the frame has been raised by now
must_be_above "$dialog" "$settings" "New Painting" "the Brush Settings window after the hand-over"
must_be_above "$settings" "$frame" "the Brush Settings window" "the frame after the hand-over"
keyboard_on "$dialog" "the dialog keeps it through the hand-over"
escape_back_to "$dialog" "$frame"

step "a hand-over while the File menu is open: the menu stays in front"
open_file_menu
menu=$(app_windows | awk '$6 == "yes" && $3 > 100 && !seen++ { print $1 }')
second_start "$run/splash.bmp"
sleep 0.5
file_menu_shown || fail "the File menu closed"
must_be_above "$menu" "$frame" "the File menu" "the frame after the hand-over"
must_be_above "$settings" "$frame" "the Brush Settings window" "the frame after the hand-over"
xdotool key Escape Escape
wait_until 10 "end of the File menu" file_menu_gone

step "Ctrl+N still opens New from the frame"
escape_back_to "$(opened_by "New Painting" ctrl+n)" "$frame"

step "passed"
