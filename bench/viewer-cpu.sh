#!/usr/bin/env bash
# bench/viewer-cpu.sh [program] [late-seconds]: the viewer's CPU per frame under a virtual X server, early
# (seconds 2 to 22) and late (20 seconds from late-seconds on, default 90, when the field is full), beside
# the bare presenting loop (build/bench/bare-present-loop) in both of its modes, which run at the same
# time on the same server, so that the ratios come from the same moments of a machine that may be busy.
# Needs Xvfb. Frames are counted as the display's 60 Hz: every program here keeps to one per refresh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "${1:-$root/build/langton}")
late=${2:-90}
bare=$(dirname "$program")/bench/bare-present-loop
[ -x "$bare" ] || bare=$root/build/bench/bare-present-loop

display=:$((RANDOM % 400 + 500))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; kill $server 2>/dev/null || true' EXIT
sleep 1

cpu_of() { # the CPU time of a process so far, all its threads, in nanoseconds (the clock ticks of
           # /proc/PID/stat are too coarse for a few milliseconds a second)
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}
# Over the same seconds for every process: label=pid pairs.
measure() { # from to label=pid...
    local from=$1 to=$2 pair
    shift 2
    declare -A start
    sleep "$from"
    for pair in "$@"; do start[$pair]=$(cpu_of "${pair#*=}"); done
    sleep "$((to - from))"
    for pair in "$@"; do
        awk -v used=$(($(cpu_of "${pair#*=}") - start[$pair])) -v seconds=$((to - from)) \
            -v label="${pair%=*}, seconds $SECONDS_FROM-$SECONDS_TO" 'BEGIN {
            cores = used / 1e9 / seconds
            printf "%-44s %.4f cores, %.3f ms of CPU per frame at 60 Hz\n", label, cores, cores * 1000 / 60 }'
    done
}

(cd "$(dirname "$program")" && DISPLAY=$display exec "$program") &
pids+=($!)
processes=("viewer=$!")
if [ -x "$bare" ]; then
    for mode in window-surface renderer; do
        DISPLAY=$display "$bare" "$mode" &
        pids+=($!)
        processes+=("bare loop ($mode)=$!")
    done
fi
SECONDS_FROM=2 SECONDS_TO=22 measure 2 22 "${processes[@]}"
SECONDS_FROM=$late SECONDS_TO=$((late + 20)) measure $((late - 22)) $((late - 2)) "${processes[@]}"
kill -TERM "${pids[@]}"
wait "${pids[@]}" || true
