#!/usr/bin/env bash
# Files that are not files: a FIFO named as a picture, at start or in a hand-over, is refused at
# once, and what cannot be opened of one start comes in one message box; the program goes on taking
# the keyboard. Before, the program waited in the FIFO's open for a writer that never came. Under
# an X server of the script's own, without a window manager, as the other end-to-end scripts run.
#
#   FifoPictures.sh PINTAVEL DATA_FOLDER
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AppWindows.sh"
require_arguments 2 "PINTAVEL DATA_FOLDER" "$@"
program=$(realpath "$1")
data=$(realpath "$2")
require_tools Xvfb xdotool xwininfo

begin_session fifo "$data"
pictures=$work/pictures

on_failure() { cat "$work/pintavel.log" "$work/second.log" >&2 2>/dev/null; }

box_gone() { ! message_boxes | grep -qx "$1"; }

# The one message box there is: answered with Return, and no second one follows.
answer_the_one_box() {
    wait_until 20 "message box" has_message_box
    sleep 0.5
    (($(message_boxes | wc -l) == 1)) || fail "more than one message box"
    local box
    box=$(message_boxes)
    focus "$box"
    xdotool key Return
    wait_until 10 "end of the message box" box_gone "$box"
    sleep 0.5
    has_no_message_box || fail "a second message box followed"
}

# The program takes the keyboard: Ctrl+N opens New Painting, and Escape closes it.
takes_the_keyboard() {
    focus "$frame"
    xdotool key ctrl+n
    wait_until 20 "window \"New Painting\"" has_window "New Painting"
    focus "$(window_named "New Painting")"
    xdotool key Escape
    wait_until 20 "end of the \"New Painting\" dialog" has_no_window "New Painting"
}

start_session_display
mkdir "$pictures"
cp "$data/splash.bmp" "$pictures/real.bmp"
mkfifo "$pictures/pipe.png"

step "a start naming a FIFO, a file that is not there and a picture: one box, and the picture opens"
(cd "$run" && exec "$program" "$pictures/pipe.png" "$pictures/missing.png" "$pictures/real.bmp") \
    >>"$work/pintavel.log" 2>&1 &
app_pid=$!
app_must_run=1
wait_until 30 "the frame" has_frame
frame=$(frame_window)
answer_the_one_box
wait_until 20 "end of the splash" no_splash
grep -q "real.bmp" "$XDG_CONFIG_HOME/pintavel/recent.ini" 2>/dev/null || fail "real.bmp did not open"

step "the program takes the keyboard: Ctrl+N opens New Painting"
takes_the_keyboard

step "a second start hands the FIFO over and ends; the running program refuses it in a box"
status=0
(cd "$pictures" && exec timeout 10 "$program" pipe.png) >>"$work/second.log" 2>&1 || status=$?
((status == 0)) || fail "the second start ended with $status"
answer_the_one_box
running "$app_pid" || fail "the running program went"
takes_the_keyboard
step "done"
