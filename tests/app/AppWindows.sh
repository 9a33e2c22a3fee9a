# What the end-to-end scripts without a window manager share: their step reports, and reading and
# handling the program's windows with xdotool and xwininfo. Sourced after scripts/xserver.sh; the
# functions read the script's frame geometry (fx, fy, fw, area_top) and app_pid when called.

step() { echo "== $*"; }
note() { echo "   $*"; }
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The X server of the script's own (begin_session made work), with Qt set to use it.
start_session_display() {
    step "starting an X server"
    start_x_server "$work" || fail "no X server could start on a display from :90 to :189 (see $work/xvfb.log)"
    note "display $DISPLAY"
    qt_on_x_server "$work"
    quiet_foreign_sanitizer_reports "$work"
}

# The program's visible top-level windows, one a line: id, width, height, x, y, override-redirect
# (yes for menus and other pop-ups), name.
app_windows() {
    local id
    for id in $(xdotool search --onlyvisible --class '^pintavel$' 2>/dev/null || true); do
        xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
            /^xwininfo: Window id:/ {
                name = ""
                if (index($0, "\"") > 0) { name = $0; sub(/^[^"]*"/, "", name); sub(/"[^"]*$/, "", name) }
            }
            /Absolute upper-left X:/ { x = $NF }
            /Absolute upper-left Y:/ { y = $NF }
            /^  Width:/ { w = $NF }
            /^  Height:/ { h = $NF }
            /Override Redirect State:/ { o = $NF }
            END { if (w != "") printf "%s %s %s %s %s %s %s\n", id, w, h, x, y, o, name }'
    done
}

# The id of the visible window of the program with exactly this name (not a pop-up), if any.
window_named() {
    local id o name found=''
    while read -r id _ _ _ _ o name; do
        [[ -z $found && $o == no && $name == "$1" ]] && found=$id
    done < <(app_windows)
    [[ -n $found ]] && echo "$found"
    return 0
}

has_window() { [[ -n $(window_named "$1") ]]; }
has_no_window() { [[ -z $(window_named "$1") ]]; }

# There is no window manager to give the focus: the script gives it and waits until it is there.
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
focus() {
    xdotool windowfocus "$1" 2>/dev/null || true
    wait_until 10 "keyboard focus on window $1" has_focus "$1"
}

# The top of the File menu, a pop-up dropped down from the left end of the menu bar, while it shows.
file_menu_top() {
    app_windows | awk -v fx="$fx" -v fy="$fy" \
        '$6 == "yes" && $4 <= fx + 60 && $5 <= fy + 60 && $3 > 100 && !seen++ { print $5 }'
}
file_menu_shown() { [[ -n $(file_menu_top) ]]; }
file_menu_gone() { [[ -z $(file_menu_top) ]]; }
# Alt gives the menu bar the keyboard and Down drops its first menu, File, with the first entry
# chosen.
open_file_menu() {
    focus "$frame"
    xdotool key alt
    xdotool key Down
    wait_until 10 "File menu" file_menu_shown
}

# Maximised, the document shows its caption in the frame's title. Its title bar lies 25 pixels
# below the top of the MDI area, which starts where the menus drop down; a double click on it
# maximises.
maximise_document() {
    xdotool mousemove $((fx + fw / 2)) $((area_top + 25 + 10)) click --repeat 2 --delay 80 1
}

# The program has ended (app_pid).
program_ended() { ! running "$app_pid"; }

# The frame and the message boxes share the title "Pintavel"; the frame is the one nearly as wide
# as the screen.
frame_window() { app_windows | awk '$6 == "no" && $7 == "Pintavel" && NF == 7 && $2 >= 1000 && !seen++ { print $1 }'; }
has_frame() { [[ -n $(frame_window) ]]; }
message_boxes() { app_windows | awk '$6 == "no" && $7 == "Pintavel" && NF == 7 && $2 < 1000 { print $1 }'; }
has_message_box() { [[ -n $(message_boxes) ]]; }
has_no_message_box() { [[ -z $(message_boxes) ]]; }
no_splash() { [[ -z $(app_windows | awk '$2 == 420 && $3 == 240') ]]; }

# Starts the program (program) in its working folder (run), its output in work/pintavel.log, and
# waits for its frame, the splash gone; sets app_pid, frame and the frame's geometry fx fy fw fh.
start_program() {
    (cd "$run" && exec "$program") >>"$work/pintavel.log" 2>&1 &
    app_pid=$!
    app_must_run=1
    wait_until 30 "the frame" has_frame
    frame=$(frame_window)
    wait_until 20 "end of the splash" no_splash
    read -r fx fy fw fh < <(xdotool getwindowgeometry --shell "$frame" |
        awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"] }')
}
