#!/usr/bin/env bash
# Process helpers and a private X server, shared by the scripts that run the real program.
# Source it, then: start_x_server <folder for its files>; it sets xvfb_pid and exports DISPLAY.

# Whether the process is alive (a zombie counts as gone).
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ ${stat%% *} != Z ]]
}

# Asks the process to end, insists after 5 s, and reaps it.
stop_process() {
    local pid=$1 i
    running "$pid" || { wait "$pid" 2>/dev/null || true; return 0; }
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
        running "$pid" || break
        sleep 0.1
    done
    running "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
}

# An X server on the first free display from :90 on; its log is <folder>/xvfb.log.
start_x_server() {
    local folder=$1 n i display=
    for ((n = 90; n < 190; n++)); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        : >"$folder/xvfb.display"
        # -noreset: the server would otherwise reset when its last client leaves, and a program
        # started right after another one had stopped could find no display to connect to.
        Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp -noreset -displayfd 3 \
            3>"$folder/xvfb.display" >"$folder/xvfb.log" 2>&1 &
        xvfb_pid=$!
        # Ready once it has written its display number; gone at once when another server got there first.
        for ((i = 0; i < 100; i++)); do
            [[ -s $folder/xvfb.display ]] && break
            running "$xvfb_pid" || break
            sleep 0.1
        done
        if [[ -s $folder/xvfb.display ]]; then
            display=:$(tr -d '[:space:]' <"$folder/xvfb.display")
            break
        fi
        stop_process "$xvfb_pid"
        xvfb_pid=
    done
    [[ -n $display ]] || return 1
    export DISPLAY=$display
}

# The program on the X server started above, whatever the calling environment asks of Qt, with a
# runtime folder of its own in FOLDER, and a state folder of its own there too: its recovery
# copies never reach the home folder of whoever runs the tests.
qt_on_x_server() {
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING \
        QT_FONT_DPI QT_AUTO_SCREEN_SCALE_FACTOR PINTAVEL_RECOVERY_SECONDS
    export XDG_RUNTIME_DIR=$1/xdg
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    export XDG_STATE_HOME=$1/state
    export XDG_CONFIG_HOME=$1/config # the list of recent pictures
    export XDG_DATA_HOME=$1/data     # the painter's presets and paints
}

# For the scripts that measure the program from outside (bench/): a scratch folder (work), an X
# server of their own with Qt set to use it, and the program's working folder $work/run made from
# DATA as ./run.sh gives it. On exit the program (app_pid) and the server stop and the folder goes.
#   start_measured_session DATA NAME
start_measured_session() {
    local data=$1 name=$2
    work=$(mktemp -d "${TMPDIR:-/tmp}/pintavel-$name.XXXXXX")
    xvfb_pid='' app_pid=''
    trap end_measured_session EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    start_x_server "$work" || { echo "no X server could start on a display from :90 to :189" >&2; exit 1; }
    qt_on_x_server "$work"
    mkdir "$work/run"
    cp -R "$data/splash.bmp" "$data/Presets" "$work/run/"
}

end_measured_session() {
    local status=$?
    trap - EXIT
    [[ -n $app_pid ]] && stop_process "$app_pid"
    [[ -n $xvfb_pid ]] && stop_process "$xvfb_pid"
    rm -rf "$work"
    exit "$status"
}

# For the end-to-end tests (tests/app): a scratch folder (work) and in it the program's working
# folder (run) made from DATA as ./run.sh gives it. On exit the program (app_pid), whatever
# stop_helpers stops when the script defines it, and the X server stop; the folder goes, or stays
# for a look when the script failed, after on_failure, when the script defines it, has printed
# what the script wants seen then.
#   begin_session NAME DATA
begin_session() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/pintavel-$1.XXXXXX")
    run=$work/run
    xvfb_pid='' app_pid='' frame=''
    app_must_run=0
    trap end_session EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    mkdir "$run"
    cp -R "$2/splash.bmp" "$2/Presets" "$run/"
}

end_session() {
    local status=$?
    trap - EXIT
    if ((status != 0)) && [[ -n $xvfb_pid ]] && declare -F on_failure >/dev/null; then
        on_failure || true
    fi
    # A program the script stopped (SIGSTOP) must go on to be able to end.
    [[ -n $app_pid ]] && { kill -CONT "$app_pid" 2>/dev/null || true; stop_process "$app_pid"; }
    declare -F stop_helpers >/dev/null && stop_helpers
    [[ -n $xvfb_pid ]] && stop_process "$xvfb_pid"
    if ((status == 0)); then rm -rf "$work"; else echo "kept for a look: $work" >&2; fi
    exit "$status"
}

# The ids of the visible windows named exactly NAME, one a line (xdotool's own search ignores
# letter case).
windows_named() {
    local id
    for id in $(xdotool search --onlyvisible --name "^${1}\$" 2>/dev/null); do
        [[ $(xdotool getwindowname "$id" 2>/dev/null) == "$1" ]] && echo "$id"
    done
    return 0
}

# The id of the first visible window named exactly NAME, waiting up to LIMIT seconds (20).
wait_for_window() {
    local name=$1 limit=${2:-20} id i
    for ((i = 0; i < limit * 10; i++)); do
        id=$(windows_named "$name" | head -n 1)
        if [[ -n $id ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Runs the command every 0.1 s until it succeeds, for at most LIMIT seconds; while the program is
# expected to run (app_must_run, app_pid), its end fails the wait at once. The script defines fail.
#   wait_until LIMIT "what is awaited" COMMAND...
wait_until() {
    local limit=$1 what=$2
    shift 2
    local deadline=$(($(date +%s%N) + limit * 1000000000))
    until "$@"; do
        if ((${app_must_run:-0})) && ! running "$app_pid"; then
            fail "the program ended while waiting for $what"
        fi
        (($(date +%s%N) < deadline)) || fail "no $what within $limit s"
        sleep 0.1
    done
}

# The title of the program's frame (the script sets frame), where a maximised document's caption
# shows as "Pintavel - [caption]".
frame_title() { xdotool getwindowname "$frame" 2>/dev/null; }
frame_title_is() { [[ $(frame_title) == "$1" ]]; }
wait_frame_title() { wait_until 30 "frame title \"$1\"" frame_title_is "$1"; }

# Puts first on the PATH, in FOLDER, an xdg-open that behaves as the desktop's launcher does on a
# machine without a web browser: it complains on its error output and fails.
failing_launcher() {
    mkdir -p "$1"
    printf '#!/bin/sh\necho "xdg-open: no method available for opening $1" >&2\nexit 3\n' >"$1/xdg-open"
    chmod +x "$1/xdg-open"
    export PATH=$1:$PATH
}

# Stops the script with its usage unless it got exactly N arguments:
#   require_arguments N "ARG1 ARG2 ..." "$@"
require_arguments() {
    local count=$1 usage=$2
    shift 2
    if [[ $# -ne $count ]]; then
        echo "usage: $0 $usage" >&2
        exit 2
    fi
}

# Stops the script when one of the tools is missing.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing $tool: scripts/deps.sh lists its package" >&2; exit 1; }
    done
}

# Under AddressSanitizer, libxkbcommon-x11 takes key names with strndup from buffers that hold no
# terminating zero, which strict string checks report as an overflow, and libdbus keeps a buffer
# to the end, which the leak check reports: neither is ours, so those reports are off for the
# program started after this. The suppressions file goes into FOLDER.
#   quiet_foreign_sanitizer_reports FOLDER
quiet_foreign_sanitizer_reports() {
    if [[ -n ${ASAN_OPTIONS:-} ]]; then
        export ASAN_OPTIONS=$ASAN_OPTIONS:strict_string_checks=0
    fi
    echo "leak:libdbus-1.so" >"$1/lsan.supp"
    export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$1/lsan.supp
}
