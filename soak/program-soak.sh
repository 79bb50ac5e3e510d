#!/usr/bin/env bash
# soak/program-soak.sh BINARY [seconds]: runs the real program under a private Xvfb for that long (default 180 s),
# samples its resident memory every 10 s, then closes its window as the close box does (WM_DELETE_WINDOW).
# Reports peak and final VmRSS and the exit code; exits non-zero when the program fails to show its window,
# to close, or to exit 0, or when its memory grows after the first sample. Run by hand.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=soak/xvfb-session.sh
source "$here/xvfb-session.sh"

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 BINARY [seconds]   (e.g. build/langton)" >&2
    exit 2
fi
binary=$(realpath "$1")
seconds=${2:-180}
interval=10
allowed_growth_kb=1024 # more than allocator noise: something kept per frame

program_pid=
cleanup() {
    if [ -n "$program_pid" ] && is_running "$program_pid"; then
        kill -9 "$program_pid" 2>/dev/null || true
    fi
    stop_xvfb
}
trap cleanup EXIT

start_xvfb
# The program reads langton.txt from its working folder; the build keeps a copy beside the binary.
cd "$(dirname "$binary")"
"$binary" </dev/null &
program_pid=$!

if ! /usr/bin/python3 "$here/close-window.py" --wait "$program_pid" 15; then
    echo "program-soak: FAILED, no window appeared"
    exit 1
fi

echo "program-soak: $binary on $DISPLAY for $seconds s, VmRSS every $interval s"
first_kb=
last_kb=
peak_kb=0
elapsed=0
while [ "$elapsed" -lt "$seconds" ]; do
    step=$((seconds - elapsed < interval ? seconds - elapsed : interval))
    sleep "$step"
    elapsed=$((elapsed + step))
    rss=$(resident_kb "$program_pid")
    if [ -z "$rss" ] || ! is_running "$program_pid"; then
        echo "program-soak: FAILED, the program ended by itself after about $elapsed s"
        exit 1
    fi
    printf '%8s s %10s kB\n' "$elapsed" "$rss"
    first_kb=${first_kb:-$rss}
    last_kb=$rss
    [ "$rss" -gt "$peak_kb" ] && peak_kb=$rss
done

/usr/bin/python3 "$here/close-window.py" "$program_pid" 5
if ! wait_for_exit "$program_pid" 15; then
    echo "program-soak: FAILED, the program did not end within 15 s of the close request"
    exit 1
fi
program_pid=

growth=$((last_kb - first_kb))
verdict=flat
[ "$growth" -gt "$allowed_growth_kb" ] && verdict=GROWING
echo "program-soak: peak VmRSS $peak_kb kB, final VmRSS $last_kb kB, growth after the first sample $growth kB" \
     "($verdict), exit code $PROGRAM_STATUS"
[ "$PROGRAM_STATUS" -eq 0 ] && [ "$verdict" = flat ]
