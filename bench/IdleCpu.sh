#!/usr/bin/env bash
# What an idle program costs: the processor time Pintavel takes over SECONDS seconds, starting 5 s
# after three documents were each painted with one stroke and the pointer left them, beside the
# same measure for an empty Qt window (ptv_empty_window) in the same run. Both run under an X server
# of this script's own. The time is the process's user and system time from /proc, as a
# percentage of one core.
#
#   IdleCpu.sh PINTAVEL EMPTY_WINDOW DATA_FOLDER [SECONDS]
#
# A figure, not a verdict: nothing here fails on a busy program.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/xserver.sh"
if [[ $# -lt 3 || $# -gt 4 ]]; then
    echo "usage: $0 PINTAVEL EMPTY_WINDOW DATA_FOLDER [SECONDS]" >&2
    exit 2
fi
program=$(realpath "$1")
empty=$(realpath "$2")
data=$(realpath "$3")
seconds=${4:-60}
require_tools Xvfb xdotool
start_measured_session "$data" idle

# The id of the window with exactly this title, or the program's output and the end.
window() {
    wait_for_window "$1" 60 && return 0
    echo "no window \"$1\" (the program's output below)" >&2
    cat "$work/programs.log" >&2
    exit 1
}

# User and system time of the process so far, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Percentage of one core over the measuring time.
measure() {
    local before after
    before=$(cpu_ticks "$app_pid")
    sleep "$seconds"
    after=$(cpu_ticks "$app_pid")
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
        'BEGIN { printf "%.3f", 100 * t / hz / s }'
}

# Pintavel: three new paintings, one stroke on each, the pointer away from them.
(cd "$work/run" && exec "$program") >>"$work/programs.log" 2>&1 &
app_pid=$!
frame=$(window Pintavel)
sleep 3 # the splash goes
read -r fx fy < <(xdotool getwindowgeometry --shell "$frame" | awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"] }')
for ((i = 0; i < 3; i++)); do
    xdotool windowfocus --sync "$frame" 2>/dev/null || true
    xdotool key ctrl+n
    dialog=$(window "New Painting")
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key Return
    sleep 1
    # New documents open cascaded from the top left of the frame's client area: this point lies on
    # the newest.
    x=$((fx + 200 + 20 * i)) y=$((fy + 200 + 20 * i))
    xdotool mousemove "$x" "$y" mousedown 1 mousemove $((x + 100)) "$y" sleep 0.1 mouseup 1
    sleep 2
done
xdotool mousemove 0 0 # off the documents: the menu bar's corner
sleep 5
pintavel=$(measure)
stop_process "$app_pid"
app_pid=

(cd "$work/run" && exec "$empty") >>"$work/programs.log" 2>&1 &
app_pid=$!
window Empty >/dev/null
sleep 5
reference=$(measure)
stop_process "$app_pid"
app_pid=

echo "Idle processor time under Xvfb $DISPLAY over $seconds s, in % of one core"
printf -- '-%.0s' {1..66}
echo
printf '%-42s %12s\n' Benchmark "% of a core"
printf -- '-%.0s' {1..66}
echo
printf '%-42s %12s\n' IdleThreeDocumentsPainted "$pintavel"
printf '%-42s %12s\n' IdleEmptyWindow "$reference"
