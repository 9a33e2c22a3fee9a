#!/usr/bin/env bash
# Start-up time, measured from outside as a painter sees it: wall time from launching the program
# until its frame "Pintavel" is shown, beside the same measure for an empty Qt window
# (ptv_empty_window), so that the figure reads as a ratio; and until the "Brush Settings" window is
# shown as well, the whole start-up. Each program starts RUNS times, the two taking turns, under an
# X server of this script's own, and is stopped once its windows show.
#
#   StartupTime.sh PINTAVEL EMPTY_WINDOW DATA_FOLDER [RUNS]
#
# A window counts as shown when the X server maps it. ptv_wait_windows, built beside the empty
# window, launches each program and takes that moment from the server's own events: nothing polls
# while a program starts. (Until this was so, a poll with a fresh xdotool every 10 ms added 15 to
# 25 ms to both figures, a far larger share of the empty window's, and the ratios read low.) A
# figure, not a verdict: nothing here fails on a slow start.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/xserver.sh"
if [[ $# -lt 3 || $# -gt 4 ]]; then
    echo "usage: $0 PINTAVEL EMPTY_WINDOW DATA_FOLDER [RUNS]" >&2
    exit 2
fi
program=$(realpath "$1")
empty=$(realpath "$2")
data=$(realpath "$3")
runs=${4:-10}
stopwatch=$(dirname "$empty")/ptv_wait_windows
[[ -x $stopwatch ]] || { echo "$stopwatch is missing: it is built beside $empty" >&2; exit 2; }
require_tools Xvfb
start_measured_session "$data" startup

# Milliseconds from launching the executable until a window with exactly each title is mapped, in
# the order given, one figure a title; the program is stopped once the last one shows.
time_to_windows() {
    (cd "$work/run" && "$stopwatch" "$@" 2>>"$work/programs.log") || {
        echo "$1 did not show all of its windows (its output, then the X server's, below)" >&2
        running "$xvfb_pid" || echo "the X server on $DISPLAY is gone" >&2
        cat "$work/programs.log" "$work/xvfb.log" >&2
        exit 1
    }
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -n | head -n 1; }

# One untimed start of each first: the files they read come into the cache.
ms=$(time_to_windows "$program" Pintavel "Brush Settings")
ms=$(time_to_windows "$empty" Empty)
frame_times=() all_times=() empty_times=()
for ((k = 0; k < runs; k++)); do
    times=$(time_to_windows "$program" Pintavel "Brush Settings")
    read -r frame all <<<"$times"
    frame_times+=("$frame")
    all_times+=("$all")
    ms=$(time_to_windows "$empty" Empty)
    empty_times+=("$ms")
done

frame_median=$(printf '%s\n' "${frame_times[@]}" | median)
frame_min=$(printf '%s\n' "${frame_times[@]}" | minimum)
all_median=$(printf '%s\n' "${all_times[@]}" | median)
all_min=$(printf '%s\n' "${all_times[@]}" | minimum)
empty_median=$(printf '%s\n' "${empty_times[@]}" | median)
empty_min=$(printf '%s\n' "${empty_times[@]}" | minimum)

line() { printf '%-42s %8s ms %10s\n' "$1" "$2" "$3"; }
echo "Start-up under Xvfb $DISPLAY, launch to window shown, $runs runs each"
echo "runs (ms): Pintavel ${frame_times[*]}; Brush Settings ${all_times[*]}; Empty ${empty_times[*]}"
printf -- '-%.0s' {1..66}
echo
printf '%-42s %11s %10s\n' Benchmark Time Iterations
printf -- '-%.0s' {1..66}
echo
line StartupToFrameShown_median "$frame_median" "$runs"
line StartupToFrameShown_min "$frame_min" "$runs"
line StartupToSettingsAlsoShown_median "$all_median" "$runs"
line StartupToSettingsAlsoShown_min "$all_min" "$runs"
line EmptyWindowShown_median "$empty_median" "$runs"
line EmptyWindowShown_min "$empty_min" "$runs"
awk -v a="$frame_median" -v b="$empty_median" \
    'BEGIN { if (b > 0) printf "StartupToFrameShown_median / EmptyWindowShown_median = %.2f\n", a / b }'
