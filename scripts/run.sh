#!/usr/bin/env bash
# Builds the program (Release, in build/) and runs it there, beside the langton.txt that it reads.
# Installing and building show one line per step; their whole output goes to build/run.log, and a
# failed step shows its last lines. Where the program can find no display, this says so in one line
# before running it (the program itself says nothing and ends at once).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
jobs=${LANGTON_JOBS:-$(nproc)}
# The viewer alone, which needs only what 'deps.sh run' installs. A build folder that is already
# configured (by the test command, say) keeps its tests and tools.
options=()
[ -f build/CMakeCache.txt ] || options=(-DLANGTON_TESTS=OFF -DLANGTON_BENCHMARKS=OFF -DLANGTON_TOOLS=OFF)
mkdir -p build
log=build/run.log
set +e
(
    set -e
    bash scripts/deps.sh run
    step "configuring build/" cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${options[@]}"
    step "building build/langton ($jobs jobs)" cmake --build build -j "$jobs" --target langton
) 2>&1 | show_steps "$log"
status=$?
set -e
if [ $status -ne 0 ]; then
    echo "scripts/run.sh: stopped before the viewer could run (exit $status); the whole output is in $log" >&2
    exit $status
fi

# Where the program looks: X11 through DISPLAY, Wayland through WAYLAND_SOCKET, WAYLAND_DISPLAY or, as
# libwayland does without them, the socket wayland-0 in XDG_RUNTIME_DIR.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${WAYLAND_SOCKET:-}" ] \
    && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/wayland-0" ]; then
    echo "scripts/run.sh: found no display (DISPLAY, WAYLAND_DISPLAY and WAYLAND_SOCKET unset, no wayland-0" \
        "socket), so the viewer opens no window and ends at once: run this from a terminal in a desktop" \
        "session, or over ssh -X from one" >&2
fi
cd build
exec ./langton
