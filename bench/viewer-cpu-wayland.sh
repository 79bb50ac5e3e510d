#!/usr/bin/env bash
# bench/viewer-cpu-wayland.sh [program] [late-seconds]: the viewer's CPU natively on Wayland without a GPU, under
# headless sway rendering with pixman, early (seconds 2 to 22) and late (20 seconds from late-seconds on,
# default 90, when the field is full). sway refuses root, so a root caller runs it as nobody. Needs sway.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "${1:-$root/build/langton}")
late=${2:-90}

source "$root/bench/headless-sway.sh"
start_sway langton-wayland-bench
compositor=$sway
viewer=
finish() {
    if [ -n "$viewer" ]; then kill "$viewer" 2>/dev/null || true; wait "$viewer" 2>/dev/null || true; fi
    kill "$compositor" 2>/dev/null || true
    wait "$compositor" 2>/dev/null || true
    rm -rf "$runtime"
}
trap finish EXIT
wait_for_sway

cpu_of() { # the CPU time of a process so far, all its threads, in nanoseconds
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}
measure() { # from to
    local start
    start=$(cpu_of "$viewer")
    sleep "$(($2 - $1))"
    awk -v used=$(($(cpu_of "$viewer") - start)) -v seconds=$(($2 - $1)) -v label="viewer, seconds $1-$2" \
        -v threads="$(ls /proc/"$viewer"/task | wc -l)" 'BEGIN {
        cores = used / 1e9 / seconds
        printf "%-28s %.4f cores, %.3f ms of CPU per frame at 60 Hz, %d threads\n", label, cores, cores * 1000 / 60, threads }'
}

(cd "$(dirname "$program")" && unset DISPLAY && XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" exec "$program") &
viewer=$!
sleep 2
measure 2 22
sleep $((late - 22))
measure "$late" $((late + 20))
