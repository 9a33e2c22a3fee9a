#!/usr/bin/env bash
# One program for a user and a display: a second start that names pictures hands them to the
# program already running and ends; the running program opens them, at once when it is free and
# once its dialog has closed when it is not; a picture open already only comes to the front; a
# start naming none brings the program to the front and ends; --new-instance starts another
# program, which leaves the hand-over to the first; after a crash the next program takes the socket
# over; a start facing a stuck program goes on by itself within about 5 s and says so; and a flood
# of idle connections, with the usual limit of 1024 open files, leaves the hand-over working. With
# no window manager, the frame has the keyboard from the start and takes it back when a dialog
# closes. Under an X server of the script's own, without a window manager, as the other end-to-end
# scripts run.
#
#   HandOver.sh PINTAVEL DATA_FOLDER SOCKET_FLOOD
#
# The active document is kept maximised, so that the frame's title, "Pintavel - [caption]", says
# which picture is in front.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AppWindows.sh"
require_arguments 3 "PINTAVEL DATA_FOLDER SOCKET_FLOOD" "$@"
program=$(realpath "$1")
data=$(realpath "$2")
flood=$(realpath "$3")
require_tools Xvfb xdotool xwininfo
# The usual limit of open files on a desktop, which a flood of connections must not exhaust (the
# flood raises its own).
ulimit -S -n 1024

begin_session handover "$data" # run is the running program's working folder
pictures=$work/pictures        # where the second starts are made, with names relative to it
other_pid='' flood_pid='' held=0

# A second start in the pictures folder with these arguments: it must end by itself, with 0, within
# ten seconds, the first program still running.
second_start() {
    local status=0
    (cd "$pictures" && exec timeout 10 "$program" "$@") >>"$work/second.log" 2>&1 || status=$?
    ((status == 0)) || fail "the second start ended with $status"
    running "$app_pid" || fail "the running program went"
}

# The program's frames on the display, its own and any other program's.
frames() { app_windows | awk '$6 == "no" && $7 == "Pintavel" && $2 >= 1000' | wc -l; }
frames_are() { (($(frames) == $1)); }

# Starts the flood tool: COUNT connections to the hand-over's socket within SECONDS, held until it
# is stopped; waits until it has all it can get, and sets held to how many.
start_flood() {
    "$flood" "$socket" "$1" "$2" >"$work/flood.count" 2>>"$work/flood.log" &
    flood_pid=$!
    wait_until $(($2 + 10)) "the flood's connections" test -s "$work/flood.count"
    held=$(<"$work/flood.count")
}

on_failure() {
    echo "frame title: $( [[ -n $frame ]] && frame_title)" >&2
    cat "$work/pintavel.log" "$work/second.log" "$work/other.log" "$work/flood.log" >&2 2>/dev/null || true
}
stop_helpers() {
    [[ -n $flood_pid ]] && stop_process "$flood_pid"
    [[ -n $other_pid ]] && stop_process "$other_pid"
    return 0
}

start_session_display
socket=$XDG_RUNTIME_DIR/pintavel-${DISPLAY//[^A-Za-z0-9.-]/_}.socket
mkdir "$pictures"
cp "$data/splash.bmp" "$pictures/first one.bmp"
cp "$data/splash.bmp" "$pictures/second.bmp"

step "the running program has the keyboard from the start, with no window manager to give it"
start_program
wait_until 10 "keyboard focus on the frame" has_focus "$frame"

step "a new picture, maximised"
open_file_menu
area_top=$(file_menu_top)
xdotool key Escape Escape
wait_until 10 "end of the File menu" file_menu_gone
xdotool key ctrl+n
wait_until 20 "window \"New Painting\"" has_window "New Painting"
focus "$(window_named "New Painting")"
xdotool key Return
wait_until 20 "end of the \"New Painting\" dialog" has_no_window "New Painting"
maximise_document
wait_frame_title "Pintavel - [Untitled Painting]"

step "a second start with a relative name hands it over and ends"
second_start "first one.bmp"
wait_frame_title "Pintavel - [$pictures/first one.bmp]"

step "while a dialog is open, a handed picture waits for it to close"
focus "$frame"
xdotool key ctrl+n
wait_until 20 "window \"New Painting\"" has_window "New Painting"
second_start "file://$pictures/second.bmp"
sleep 1
has_window "New Painting" || fail "the dialog went"
[[ $(frame_title) == "Pintavel - [$pictures/first one.bmp]" ]] || fail "opened under the dialog: $(frame_title)"
focus "$(window_named "New Painting")"
xdotool key Escape
wait_frame_title "Pintavel - [$pictures/second.bmp]"
wait_until 10 "keyboard focus back on the frame once the dialog closed" has_focus "$frame"

step "a picture open already comes to the front"
second_start "$pictures/first one.bmp"
wait_frame_title "Pintavel - [$pictures/first one.bmp]"

step "a start without pictures brings the running program to the front and ends"
settings=$(window_named "Brush Settings")
focus "$settings"
# The pointer on the window, as a painter's comes: the program's clock of X events passes the
# focus change, which X would otherwise let no older request of the program's undo.
xdotool mousemove --window "$settings" 20 20 mousemove --window "$settings" 30 30
sleep 0.3
second_start
wait_until 10 "keyboard focus on the frame" has_focus "$frame"
frames_are 1 || fail "$(frames) frames"

step "--new-instance starts another program, which leaves the hand-over to the first"
(cd "$run" && exec "$program" --new-instance) >>"$work/other.log" 2>&1 &
other_pid=$!
wait_until 30 "a second frame" frames_are 2
wait_until 20 "end of the second program's splash" no_splash
second_start "second.bmp"
wait_frame_title "Pintavel - [$pictures/second.bmp]"
running "$other_pid" || fail "the second program went"
stop_process "$other_pid"
other_pid=''
wait_until 10 "the second program's frame gone" frames_are 1

step "after a crash, the next program takes the socket over"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=''
start_program
second_start "second.bmp"
maximise_document
wait_frame_title "Pintavel - [$pictures/second.bmp]"

step "a stuck program: a start goes on by itself within about 5 s and says so"
kill -STOP "$app_pid"
start_flood 200 2
note "$held connections fill the stuck program's queue"
started=$(date +%s%N)
(cd "$run" && exec "$program" "$pictures/first one.bmp") >"$work/other.log" 2>&1 &
other_pid=$!
wait_until 15 "the start's word that the running program did not answer" \
    grep -q "did not answer" "$work/other.log"
took=$((($(date +%s%N) - started) / 1000000))
note "gave up after $took ms"
((took >= 4500 && took < 9000)) || fail "gave up after $took ms, not after about 5 s"
wait_until 30 "the start's own frame" frames_are 2
kill -CONT "$app_pid"
stop_process "$flood_pid"
flood_pid=''
stop_process "$other_pid"
other_pid=''
wait_until 10 "the start's own frame gone" frames_are 1
second_start "first one.bmp"
wait_frame_title "Pintavel - [$pictures/first one.bmp]"

step "1100 idle connections, the program limited to 1024 open files, leave the socket working"
start_flood 1100 20
note "$held connections held"
((held == 1100)) || fail "the flood got $held connections in"
[[ -S $socket ]] || fail "the socket's name went"
stop_process "$flood_pid"
flood_pid=''
second_start "second.bmp"
wait_frame_title "Pintavel - [$pictures/second.bmp]"
frames_are 1 || fail "$(frames) frames"

step "passed"
