#!/usr/bin/env bash
# Work that survives a crash: starts Pintavel under an X server of its own with recovery copies
# every second, paints and saves a picture, paints on it, waits for the recovery copy of that
# second stroke, kills the program with SIGKILL, starts it again, accepts the offer to open the
# copy, and saves: the file then holds both strokes, the copies are gone, and a normal exit leaves
# no recovery folder behind. Before the exit the picture is made read-only and saved again: a
# message says so, Save as opens in its folder, and the file stays as it was.
#
#   Recovery.sh PINTAVEL IMAGE_CHECK DATA_FOLDER
#
# There is no window manager: the script gives the keyboard focus itself. While a document is
# maximised the frame's title reads "Pintavel - [caption]", which is where the captions are read.
# Every wait is bounded; when a step fails, the windows, the program's output and the state folder
# are printed.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AppWindows.sh"
require_arguments 3 "PINTAVEL IMAGE_CHECK DATA_FOLDER" "$@"
program=$(realpath "$1")
checker=$(realpath "$2")
data=$(realpath "$3")
require_tools Xvfb xdotool xwininfo

begin_session recovery "$data" # run is the program's working folder, where it saves too

# A stroke from x0 to x1 along screen row y.
stroke() {
    local y=$1 x
    xdotool mousemove "$x0" "$y" mousedown 1
    for ((x = x0 + 10; x <= x1; x += 10)); do
        xdotool mousemove "$x" "$y"
        sleep 0.01
    done
    xdotool mouseup 1
}

copies() { find "$recovery" -name '*.bmp' 2>/dev/null | LC_ALL=C sort; }

on_failure() {
    echo "---- state at the failure" >&2
    echo "frame title: $( [[ -n $frame ]] && frame_title)" >&2
    echo "visible windows of the program (id w h x y override name):" >&2
    app_windows >&2 || true
    echo "program output:" >&2
    cat "$work/pintavel.log" >&2 2>/dev/null || true
    echo "state folder:" >&2
    find "$XDG_STATE_HOME" -ls >&2 2>/dev/null || true
    echo "----" >&2
}

start_session_display # XDG_STATE_HOME is a folder of the run's own
export PINTAVEL_RECOVERY_SECONDS=1
recovery=$XDG_STATE_HOME/pintavel/recovery
note "recovery copies in $recovery"

# ---- The first run --------------------------------------------------------------------------------

step "the first run: the frame, and the menu bar's File menu to find the MDI area"
start_program
open_file_menu
area_top=$(file_menu_top)
xdotool key Escape Escape
wait_until 10 "end of the File menu" file_menu_gone
[[ -z $(copies) ]] || fail "copies before any painting: $(copies)"

step "New (Ctrl+N), maximised"
xdotool key ctrl+n
wait_until 20 "window \"New Painting\"" has_window "New Painting"
dialog=$(window_named "New Painting")
focus "$dialog"
xdotool key Return
wait_until 20 "end of the \"New Painting\" dialog" has_no_window "New Painting"
maximise_document
wait_frame_title "Pintavel - [Untitled Painting]"

# At 100 % the canvas centre sits at the view's centre (see UseAsPainter.sh); the checked spans keep
# 40 pixels inside the dragged one.
cx=$((fx + fw / 2)) cy=$((fy + fh / 2))
row=$((240 + cy - (area_top + fy + fh - 17) / 2))
x0=$((cx - 200)) x1=$((cx + 200))
columns="$((320 + x0 - cx + 40)),ROW_TOP,$((320 + x1 - cx - 40)),ROW_BOTTOM"
first=${columns/ROW_TOP/$((row - 30))}
first=${first/ROW_BOTTOM/$((row + 30))}
second=${columns/ROW_TOP/$((row + 150))}
second=${second/ROW_BOTTOM/$((row + 190))}

step "a first stroke, saved (Ctrl+S) as $run/picture.bmp"
stroke "$cy"
wait_frame_title "Pintavel - [Untitled Painting *]"
focus "$frame"
xdotool key ctrl+s
wait_until 20 "window \"Save As\"" has_window "Save As"
dialog=$(window_named "Save As")
focus "$dialog"
xdotool type --delay 10 "$run/picture.bmp"
xdotool key Return
wait_until 20 "end of the \"Save As\" dialog" has_no_window "Save As"
wait_frame_title "Pintavel - [$run/picture.bmp]"
sleep 2 # two rounds of copies: none for a saved picture
[[ -z $(copies) ]] || fail "a saved picture keeps a recovery copy: $(copies)"

step "a second stroke 170 rows lower, not saved"
stroke "$((cy + 170))"
wait_frame_title "Pintavel - [$run/picture.bmp *]"
copy_holds_second_stroke() {
    local copy
    copy=$(copies | head -n 1)
    [[ -n $copy ]] || return 1
    grep -qxF "file=$run/picture.bmp" "${copy%.bmp}.info" 2>/dev/null || return 1
    "$checker" "$copy" --kind bmp --size 640x480 --painted "$second" >/dev/null 2>&1
}
wait_until 30 "a recovery copy of $run/picture.bmp holding the second stroke" copy_holds_second_stroke
note "copy: $(copies)"

step "SIGKILL"
app_must_run=0
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true # reaped: a zombie would still count as running
app_pid=''
[[ -n $(copies) ]] || fail "the copy went with the program"
"$checker" "$run/picture.bmp" --kind bmp --size 640x480 --painted "$second" >/dev/null 2>&1 &&
    fail "the saved file already holds the second stroke"

# ---- The second run -------------------------------------------------------------------------------

step "the second run: the question, answered with Enter (Open)"
start_program
wait_until 20 "the question about the recovery copies" has_message_box
box=$(message_boxes | head -n 1)
focus "$box"
xdotool key Return
wait_until 20 "end of the question" has_no_message_box
# No window of the program had the keyboard before the question came: it goes to the frame.
wait_until 10 "the keyboard on the frame once the question is answered" has_focus "$frame"

step "the picture is back, modified, under its own name"
maximise_document
wait_frame_title "Pintavel - [$run/picture.bmp *]"

step "Save (Ctrl+S) writes it back where it came from, without asking"
focus "$frame"
xdotool key ctrl+s
wait_frame_title "Pintavel - [$run/picture.bmp]"
has_no_window "Save As" || fail "Save asked for a name"
"$checker" "$run/picture.bmp" --kind bmp --size 640x480 --painted "$first" || fail "the first stroke is missing"
"$checker" "$run/picture.bmp" --kind bmp --size 640x480 --painted "$second" || fail "the second stroke is missing"
[[ -z $(copies) ]] || fail "copies left after the save: $(copies)"

step "made read-only, painted on and saved (Ctrl+S): a message, then Save as in its folder"
chmod 444 "$run/picture.bmp"
facts() { stat -c '%i %a %s' "$run/picture.bmp"; sha256sum <"$run/picture.bmp"; }
before=$(facts)
stroke "$((cy - 100))"
wait_frame_title "Pintavel - [$run/picture.bmp *]"
focus "$frame"
xdotool key ctrl+s
wait_until 20 "the message that the file is read-only" has_message_box
has_no_window "Save As" || fail "Save as came before the message"
box=$(message_boxes | head -n 1)
focus "$box"
xdotool key Return
wait_until 20 "end of the message" has_no_message_box
wait_until 20 "window \"Save As\"" has_window "Save As"
dialog=$(window_named "Save As")
focus "$dialog"
xdotool type --delay 10 "copy.bmp" # a name alone: the dialog's folder is the picture's
xdotool key Return
wait_until 20 "end of the \"Save As\" dialog" has_no_window "Save As"
wait_frame_title "Pintavel - [$run/copy.bmp]"
[[ $(facts) == "$before" ]] || fail "the read-only picture was written: $before became $(facts)"
"$checker" "$run/copy.bmp" --kind bmp --size 640x480 --painted "$second" || fail "the copy lacks the second stroke"
leftovers=$(find "$run" "$XDG_STATE_HOME" -name '.*.pintavel-*' 2>/dev/null)
[[ -z $leftovers ]] || fail "temporary files left: $leftovers"

step "File > Exit: no question, a normal end, no recovery folder left"
open_file_menu
xdotool key Up Return # from New round to the last entry, Exit
app_must_run=0
wait_until 30 "end of the program" program_ended
status=0
wait "$app_pid" || status=$?
app_pid=''
((status == 0)) || fail "the program ended with exit code $status"
[[ ! -e $XDG_STATE_HOME/pintavel ]] || fail "left behind: $(find "$XDG_STATE_HOME/pintavel")"

step "passed"
