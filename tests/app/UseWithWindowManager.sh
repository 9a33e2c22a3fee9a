#!/usr/bin/env bash
# Uses Pintavel under a window manager (openbox), as most painters run it: the frame's shortcuts
# act while the Brush Settings window has the focus, a preset loaded by typing its name leaves no
# pop-up behind so the first stroke with it lands, and Help on a machine without a web browser
# opens the program's own help window without a word on the terminal.
#
#   UseWithWindowManager.sh PINTAVEL IMAGE_CHECK DATA_FOLDER
#
# Documents live inside the frame's MDI area; while one is maximised, the frame's title reads
# "Pintavel - [caption]", which is where the captions are read. Every wait is bounded.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"
require_arguments 3 "PINTAVEL IMAGE_CHECK DATA_FOLDER" "$@"
program=$(realpath "$1")
checker=$(realpath "$2")
data=$(realpath "$3")
require_tools Xvfb openbox xdotool xwininfo xprop xmessage

begin_session wm "$data"
wm_pid='' other_pid=''

step() { echo "== $*"; }
fail() {
    echo "FAILED: $*" >&2
    exit 1
}


has_window() { [[ -n $(windows_named "$1") ]]; }
has_no_window() { [[ -z $(windows_named "$1") ]]; }
wait_window() {
    wait_until 20 "window \"$1\"" has_window "$1"
    windows_named "$1" | head -n 1
}
# The window manager gives the focus; the script asks for it and waits until it is there.
has_focus() { [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]]; }
activate() {
    xdotool windowactivate "$1" 2>/dev/null || true
    wait_until 10 "window $1 active" has_focus "$1"
}
# Absolute position of a window's client area: X Y W H.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        /^  Width:/ { w = $NF } /^  Height:/ { h = $NF } END { print x, y, w, h }'
}
# Visible pop-ups (menus, completion lists) of the program.
popups() {
    local id
    for id in $(xdotool search --onlyvisible --class '^pintavel$' 2>/dev/null || true); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && echo "$id"
    done
    return 0
}
no_popup() { [[ -z $(popups) ]]; }
has_popup() { [[ -n $(popups) ]]; }

on_failure() {
    echo "---- program output:" >&2
    cat "$work/pintavel.log" >&2 2>/dev/null || true
    echo "---- windows:" >&2
    xwininfo -root -tree >&2 2>/dev/null || true
}
stop_helpers() {
    [[ -n $other_pid ]] && stop_process "$other_pid"
    [[ -n $wm_pid ]] && stop_process "$wm_pid"
    return 0
}

step "an X server and openbox"
start_x_server "$work" || fail "no X server could start (see $work/xvfb.log)"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/xdg
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until 20 "window manager" wm_running

export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING \
    QT_FONT_DPI QT_AUTO_SCREEN_SCALE_FACTOR
failing_launcher "$work/bin"
quiet_foreign_sanitizer_reports "$work"

step "the program, in a copy of the data folder"
(cd "$run" && exec "$program") >"$work/pintavel.log" 2>&1 &
app_pid=$!
app_must_run=1
frame=$(wait_window "Pintavel")
settings=$(wait_window "Brush Settings")
splash_gone() { [[ -z $(xdotool search --onlyvisible --name '^Pintavel$' 2>/dev/null | grep -v "^$frame\$") ]]; }
wait_until 20 "end of the splash" splash_gone

# The window manager offers no maximise for a fixed-size tool window.
can_maximise() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q _NET_WM_ACTION_MAXIMIZE; }
allowed_actions() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q _NET_WM_ACTION_CLOSE; }
wait_until 10 "the window manager's actions for Brush Settings" allowed_actions "$settings"
can_maximise "$settings" && fail "the window manager can maximise Brush Settings"

# The outer frame of a window, the manager's borders included: X Y W H.
outer_frame() {
    local x y w h l r t b
    read -r x y w h < <(geometry "$1")
    IFS=', ' read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')
    echo "$((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))"
}
# Whether a window's frame ends exactly at the screen's (1600 x 1000) bottom right corner.
in_the_corner() {
    local x y w h
    read -r x y w h < <(outer_frame "$1")
    ((x + w == 1600 && y + h == 1000))
}

# The window manager's order, bottom first, and whether window A stands above window B there.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed 's/^[^#]*#//' | tr ',' '\n' | awk '{ print $1 + 0 }'; }
rank() { stacking | grep -n -x "$(($1))" | cut -d: -f1; }
above() {
    local a b
    a=$(rank "$1") b=$(rank "$2")
    [[ -n $a && -n $b ]] && ((a > b))
}
transient_for() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | awk '/window id/ { print $NF + 0 }'; }
# Asks to stay above every window, whoever owns it.
stays_on_top() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q -E '_NET_WM_STATE_(ABOVE|STAYS_ON_TOP)'; }

step "the Brush Settings window belongs to the frame: above it, and below another program brought up"
[[ $(transient_for "$settings") == $((frame)) ]] || fail "Brush Settings is not transient for the frame"
stays_on_top "$settings" && fail "Brush Settings asks to stay above every window"
xmessage -name pintavel-other -geometry 500x500+0+200 "another program" >/dev/null 2>&1 &
other_pid=$!
other_window() { xdotool search --onlyvisible --name '^pintavel-other$' 2>/dev/null | head -n 1; }
has_other() { [[ -n $(other_window) ]]; }
wait_until 20 "the other program's window" has_other
other=$(other_window)
activate "$frame"
above "$settings" "$frame" || fail "Brush Settings is behind the frame: $(stacking | tr '\n' ' ')"
activate "$other"
above "$other" "$settings" || fail "Brush Settings covers another program's window: $(stacking | tr '\n' ' ')"
activate "$frame"
above "$settings" "$frame" && above "$frame" "$other" ||
    fail "the frame came up without Brush Settings over it: $(stacking | tr '\n' ' ')"

step "closing Brush Settings minimises it; F8 brings it back above the frame"
activate "$settings"
xdotool key alt+F4
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'state: Iconic'; }
wait_until 10 "Brush Settings minimised" iconic "$settings"
activate "$frame"
xdotool key F8
shown() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'state: Normal'; }
wait_until 10 "Brush Settings back" shown "$settings"
above "$settings" "$frame" || fail "Brush Settings came back behind the frame: $(stacking | tr '\n' ' ')"

step "a new painting, maximised; its dialog opened at the pointer in the screen's corner stays whole"
activate "$frame"
xdotool mousemove 1580 980
xdotool key ctrl+n
dialog=$(wait_window "New Painting")
# Framed only as it maps, the dialog is placed again once its title bar is known.
wait_until 10 "New Painting's frame against the bottom right corner ($(outer_frame "$dialog"))" \
    in_the_corner "$dialog"
[[ $(transient_for "$dialog") == $((frame)) ]] || fail "New Painting is not transient for the frame"
stays_on_top "$dialog" && fail "New Painting asks to stay above every window"
activate "$other"
above "$other" "$dialog" || fail "New Painting covers another program's window: $(stacking | tr '\n' ' ')"
stop_process "$other_pid"
other_pid=''
activate "$dialog"
wait_until 10 "the window manager's actions for New Painting" allowed_actions "$dialog"
can_maximise "$dialog" && fail "the window manager can maximise New Painting"
can_maximise "$frame" || fail "the frame cannot be maximised"
xdotool key Return
wait_until 20 "end of the \"New Painting\" dialog" has_no_window "New Painting"
read -r fx fy fw fh < <(geometry "$frame")
# The document stands 25 pixels below the top of the MDI area, under the menu bar: a double click
# on its title bar maximises it.
for y in 50 55 60 65 70; do
    frame_title_is "Pintavel - [Untitled Painting]" && break
    xdotool mousemove $((fx + fw / 2)) $((fy + y)) click --repeat 2 --delay 80 1
    sleep 0.5
done
wait_frame_title "Pintavel - [Untitled Painting]"
cx=$((fx + fw / 2)) cy=$((fy + fh / 2))

step "a stroke, then Ctrl+Z and Ctrl+S with the Brush Settings window active"
xdotool mousemove $((cx - 150)) "$cy" mousedown 1 mousemove $((cx - 50)) "$cy" sleep 0.05 \
    mousemove $((cx + 150)) "$cy" sleep 0.05 mouseup 1
wait_frame_title "Pintavel - [Untitled Painting *]"
activate "$settings"
xdotool key ctrl+z ctrl+s
dialog=$(wait_window "Save As")
activate "$dialog"
xdotool type --delay 10 "$run/undone.bmp"
xdotool key Return
wait_frame_title "Pintavel - [$run/undone.bmp]"
"$checker" "$run/undone.bmp" --kind bmp --size 640x480 --white-margin 240 ||
    fail "Ctrl+Z from the Brush Settings window did not take the stroke back"

step "Load preset... by typing a name and Enter, then paint at once"
read -r sx sy _ _ < <(geometry "$settings")
xdotool mousemove $((sx + 50)) $((sy + 20)) click 1
dialog=$(wait_window "Open")
activate "$dialog"
xdotool type --delay 30 "wet-rou"
sleep 0.5 # the completion pop-up comes up
xdotool type --delay 30 "nd.bps"
xdotool key Return
wait_until 20 "end of the preset dialog" has_no_window "Open"
wait_until 10 "no pop-up left" no_popup
xdotool mousemove $((cx - 150)) $((cy + 50)) mousedown 1 mousemove $((cx + 150)) $((cy + 50)) sleep 0.05 mouseup 1
wait_frame_title "Pintavel - [$run/undone.bmp *]"

step "Help > Contents (F1) without a browser: the program's own help window, nothing on the terminal"
activate "$frame"
xdotool key F1
help=$(wait_window "Pintavel Help")
if grep -q "xdg-open" "$work/pintavel.log"; then
    fail "the launcher's output reached the terminal"
fi

step "the menus from the keyboard: F10 in the Brush Settings window, Alt+F in the frame"
for keys in "$settings F10" "$frame alt+f"; do
    read -r window key <<<"$keys"
    activate "$window"
    xdotool key "$key"
    wait_until 10 "a menu dropped down by $key" has_popup
    xdotool key Escape Escape
    wait_until 10 "the menu closed" no_popup
done

step "leaving: Alt+F4 on the help window, then on the frame, answering No"
activate "$help"
xdotool key alt+F4
wait_until 10 "end of the help window" has_no_window "Pintavel Help"
activate "$frame"
xdotool key alt+F4
box() { xdotool search --onlyvisible --name '^Pintavel$' 2>/dev/null | grep -v "^$frame\$" | head -n 1; }
has_box() { [[ -n $(box) ]]; }
wait_until 20 "question about saving" has_box
activate "$(box)"
xdotool key alt+n
app_must_run=0
program_ended() { ! running "$app_pid"; }
wait_until 30 "end of the program" program_ended
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 0)) || fail "the program ended with exit code $status"
step "passed"
