#!/usr/bin/env bash
# bench/viewer-cpu.sh [program] [late-seconds]: the viewer's CPU per frame under a virtual X server, early
# (seconds 2 to 22) and late (20 seconds from late-seconds on, default 90, when the field is full), and the
# same for the bare presenting loop (build/bench/bare-present-loop) in both of its modes, for comparison.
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
trap 'kill $server 2>/dev/null || true' EXIT
sleep 1

ticks=$(getconf CLK_TCK)
cpu_of() { # utime + stime of a process, in clock ticks
    awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}
measure() { # pid from to label
    sleep "$2"
    local start end
    start=$(cpu_of "$1")
    sleep "$(($3 - $2))"
    end=$(cpu_of "$1")
    awk -v used=$((end - start)) -v ticks="$ticks" -v seconds=$(($3 - $2)) -v label="$4" 'BEGIN {
        cores = used / ticks / seconds
        printf "%-40s %.4f cores, %.3f ms of CPU per frame at 60 Hz\n", label, cores, cores * 1000 / 60 }'
}

(cd "$(dirname "$program")" && DISPLAY=$display exec "$program") &
viewer=$!
measure $viewer 2 22 "viewer, seconds 2-22"
measure $viewer $((late - 22)) $((late - 2)) "viewer, seconds $late-$((late + 20))"
kill -TERM $viewer; wait $viewer || true

if [ -x "$bare" ]; then
    for mode in renderer window-surface; do
        DISPLAY=$display "$bare" "$mode" &
        loop=$!
        measure $loop 2 22 "bare loop ($mode), seconds 2-22"
        kill -TERM $loop; wait $loop || true
    done
fi
