#!/usr/bin/env bash
# soak/leak-check.sh BINARY [seconds]: the program built with -DLANGTON_SANITIZE=ON, run under a private Xvfb
# for a few seconds (default 4) and closed with WM_DELETE_WINDOW, then once more with no display at all.
# Fails on a leak that LeakSanitizer reports beyond soak/lsan.supp, on any other sanitizer report, and on an
# exit code other than 0. Takes about 10 s.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=soak/xvfb-session.sh
source "$here/xvfb-session.sh"

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 BINARY [seconds]   (BINARY built with -DLANGTON_SANITIZE=ON)" >&2
    exit 2
fi
binary=$(realpath "$1")
seconds=${2:-4}
if ! grep -qa __asan_init "$binary"; then
    echo "leak-check: $binary is not built with AddressSanitizer; configure with -DLANGTON_SANITIZE=ON" >&2
    exit 2
fi

# The libraries under the program keep no frame pointers: unwind slowly, or their frames (and so the
# suppressions) are lost.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=40:halt_on_error=1
# The options' parser ends a value at a space unless it is quoted.
export LSAN_OPTIONS="suppressions='$here/lsan.supp':print_suppressions=1"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

logs=$(mktemp -d)
program_pid=
cleanup() {
    if [ -n "$program_pid" ] && is_running "$program_pid"; then
        kill -9 "$program_pid" 2>/dev/null || true
    fi
    stop_xvfb
    rm -rf "$logs"
}
trap cleanup EXIT

failures=0

# Judges one run from its exit code and its sanitizer log.
judge() {
    local name=$1 status=$2 log=$3
    local suppressed
    suppressed=$(awk '/^Suppressions used:/ { on = 1; next } on && $1 ~ /^[0-9]+$/ { printf "%s%s (%s B)", sep, $3, $2; sep = ", " }' "$log")
    if grep -q 'ERROR: LeakSanitizer' "$log"; then
        echo "leak-check: $name: LEAK of our own (exit $status):"
        cat "$log"
        failures=$((failures + 1))
    elif grep -q 'ERROR: AddressSanitizer\|runtime error:' "$log"; then
        echo "leak-check: $name: sanitizer report (exit $status):"
        cat "$log"
        failures=$((failures + 1))
    elif [ "$status" != 0 ]; then
        echo "leak-check: $name: exit code $status, expected 0"
        cat "$log"
        failures=$((failures + 1))
    else
        echo "leak-check: $name: exit 0, no leak of ours${suppressed:+; suppressed: $suppressed}"
    fi
}

# The program reads langton.txt from its working folder; the build keeps a copy beside the binary.
cd "$(dirname "$binary")"

start_xvfb
"$binary" </dev/null 2>"$logs/window.log" &
program_pid=$!
if /usr/bin/python3 "$here/close-window.py" --wait "$program_pid" 15; then
    sleep "$seconds"
    /usr/bin/python3 "$here/close-window.py" "$program_pid" 5 || true
    if wait_for_exit "$program_pid" 20; then
        judge "window closed after $seconds s" "$PROGRAM_STATUS" "$logs/window.log"
    else
        echo "leak-check: the program did not end within 20 s of the close request"
        failures=$((failures + 1))
    fi
else
    echo "leak-check: no window appeared"
    cat "$logs/window.log"
    failures=$((failures + 1))
fi
program_pid=
stop_xvfb

status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$binary" </dev/null 2>"$logs/nodisplay.log" || status=$?
judge "no display" "$status" "$logs/nodisplay.log"

[ "$failures" -eq 0 ]
