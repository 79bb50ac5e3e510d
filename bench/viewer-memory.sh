#!/usr/bin/env bash
# bench/viewer-memory.sh [program] [seconds]: the viewer's memory after it has run some seconds (default 5), under
# Xvfb and natively on Wayland without a GPU (headless sway rendering with pixman): resident and private dirty
# memory from /proc/PID/smaps_rollup, and the graphics libraries mapped, if any. sway refuses root, so a root
# caller runs it as nobody. Needs Xvfb and sway.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "${1:-$root/build/langton}")
seconds=${2:-5}

source "$root/bench/headless-sway.sh"
start_sway langton-memory-bench
servers=("$sway")
viewer=
finish() {
    if [ -n "$viewer" ]; then kill "$viewer" 2>/dev/null || true; wait "$viewer" 2>/dev/null || true; fi
    for server in "${servers[@]}"; do kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; done
    rm -rf "$runtime"
}
trap finish EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$runtime/display" >/dev/null 2>&1 &
servers+=($!)
wait_for_sway "$runtime/display"
[ -s "$runtime/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=:$(head -n 1 "$runtime/display")

measure() { # label, then the environment to run the viewer in
    local label=$1
    shift
    (cd "$(dirname "$program")" && exec env -u DISPLAY -u WAYLAND_DISPLAY "$@" "$program") &
    viewer=$!
    sleep "$seconds"
    awk -v label="$label" '/^Rss:/ { rss = $2 } /^Private_Dirty:/ { dirty = $2 }
        END { printf "%-8s resident %6.1f MB, private dirty %5.1f MB\n", label, rss / 1024, dirty / 1024 }' \
        /proc/"$viewer"/smaps_rollup
    local graphics
    graphics=$(awk '{ print $6 }' /proc/"$viewer"/maps | grep -E '/lib(GL|EGL|GLX|LLVM|vulkan)[^/]*$|_dri\.so$' |
        sort -u | xargs -r -n 1 basename | tr '\n' ' ' || true)
    echo "         graphics libraries mapped: ${graphics:-none}"
    kill "$viewer"
    wait "$viewer" 2>/dev/null || true
    viewer=
}
measure X11 DISPLAY="$display"
measure Wayland XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket"
