#!/usr/bin/env bash
# One program for a user and a display: a second start that names pictures hands them to the
# program already running and ends; the running program opens them, at once when it is free and
# once its dialog has closed when it is not; a picture open already only comes to the front; and
# after a crash the next program takes the socket over. With no window manager, the frame has the
# keyboard from the start and takes it back when a dialog closes. Under an X server of the script's own,
# without a window manager, as the other end-to-end scripts run.
#
#   HandOver.sh PINTAVEL DATA_FOLDER
#
# The active document is kept maximised, so that the frame's title, "Pintavel - [caption]", says
# which picture is in front.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AppWindows.sh"
require_arguments 2 "PINTAVEL DATA_FOLDER" "$@"
program=$(realpath "$1")
data=$(realpath "$2")
require_tools Xvfb xdotool xwininfo

work=$(mktemp -d "${TMPDIR:-/tmp}/pintavel-handover.XXXXXX")
run=$work/run         # the running program's working folder
pictures=$work/pictures # where the second starts are made, with names relative to it
xvfb_pid='' app_pid=''
frame=''

# A second start in the pictures folder with these arguments: it must end by itself, with 0, within
# ten seconds, the first program still running.
second_start() {
    local status=0
    (cd "$pictures" && exec timeout 10 "$program" "$@") >>"$work/second.log" 2>&1 || status=$?
    ((status == 0)) || fail "the second start ended with $status"
    running "$app_pid" || fail "the running program went"
}

cleanup() {
    local status=$?
    trap - EXIT
    if ((status != 0)); then
        echo "frame title: $( [[ -n $frame ]] && frame_title)" >&2
        cat "$work/pintavel.log" "$work/second.log" >&2 2>/dev/null || true
    fi
    [[ -n $app_pid ]] && stop_process "$app_pid"
    [[ -n $xvfb_pid ]] && stop_process "$xvfb_pid"
    ((status == 0)) && rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

step "starting an X server"
start_x_server "$work" || fail "no X server could start (see $work/xvfb.log)"
qt_on_x_server "$work"
quiet_foreign_sanitizer_reports "$work"
mkdir "$run" "$pictures"
cp -R "$data/splash.bmp" "$data/Presets" "$run/"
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

step "after a crash, the next program takes the socket over"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=''
start_program
second_start "second.bmp"
maximise_document
wait_frame_title "Pintavel - [$pictures/second.bmp]"

step "passed"
