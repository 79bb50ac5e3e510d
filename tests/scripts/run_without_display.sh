#!/usr/bin/env bash
# scripts/run.sh as a newcomer meets it, on a copy of the scripts whose apt-get, cmake and program are
# stand-ins (nothing is installed or built): without a display, or with a DISPLAY at which no X server
# answers (none there, a refused TCP port as a stale ssh -X leaves, a stopped server), it says so in one
# line on standard error and still runs the program; with one that answers (a real Xvfb) it says nothing
# of displays; apt's and the build's output stay in build/run.log with one line per step on the terminal;
# a failed build shows its error, ends non-zero and runs nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/checkout/scripts" "$scratch/bin" "$scratch/runtime"
cp "$root"/scripts/* "$scratch/checkout/scripts/"

# Root, with every package missing: deps.sh runs apt-get, which prints as much as apt does.
printf '#!/bin/sh\necho 0\n' >"$scratch/bin/id"
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/dpkg-query"
printf '#!/bin/sh\nfor i in $(seq 400); do echo "Get:$i http://deb.debian.org/debian bookworm/main package-$i"; done\n' \
    >"$scratch/bin/apt-get"
# cmake configures with some chatter, and builds "langton": a program that notes that it ran and says
# nothing. With FAIL_BUILD set, the build fails as a compiler does.
cat >"$scratch/bin/cmake" <<'CMAKE'
#!/bin/sh
if [ "$1" = --build ]; then
    for i in $(seq 60); do echo "[ $i%] Building CXX object src/file$i.cpp.o"; done
    if [ -n "${FAIL_BUILD:-}" ]; then
        echo "src/Grid.cpp:12:5: error: expected ';' before '}' token"
        exit 2
    fi
    printf '#!/bin/sh\necho ran >"$RAN"\n' >build/langton
    chmod +x build/langton
else
    mkdir -p build
    for i in $(seq 30); do echo "-- Looking for thing $i - found"; done
fi
CMAKE
chmod +x "$scratch/bin"/*

failures=0
fail() {
    echo "FAILED ($case): $1"
    failures=$((failures + 1))
}
run() { # case, environment...
    case=$1
    shift
    rm -rf "$scratch/checkout/build" "$scratch/ran"
    status=0
    env -i PATH="$scratch/bin:/usr/bin:/bin" HOME="$scratch" LANGTON_JOBS=2 RAN="$scratch/ran" "$@" \
        bash "$scratch/checkout/scripts/run.sh" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    log=$scratch/checkout/build/run.log
}
steps_only() { # every line on standard output is a step's
    ! grep -qv '^-> ' "$scratch/out" || fail "standard output holds more than the steps: $(grep -v '^-> ' "$scratch/out" | head -1)"
    grep -q '^-> apt-get install: ' "$scratch/out" || fail "no line for the install step"
    [ "$(cat "$log" 2>/dev/null | grep -c '^Get:')" -eq 800 ] || fail "build/run.log does not hold apt's output" # update, install
}

run "no display" XDG_RUNTIME_DIR="$scratch/runtime"
[ "$status" -eq 0 ] || fail "exit status $status"
[ -f "$scratch/ran" ] || fail "the program did not run"
steps_only
[ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "not one line on standard error"
grep -q 'no display' "$scratch/err" || fail "the line does not say that there is no display"
grep -q 'DISPLAY' "$scratch/err" || fail "the line does not say what it looked at"
grep -q 'desktop session' "$scratch/err" || fail "the line does not say what to do"
terminal=$(cat "$scratch/out" "$scratch/err" | wc -l)

# A display number no server has: neither socket there, nor its TCP port taken.
free=4900
while [ -e "/tmp/.X11-unix/X$free" ] || grep -q "@/tmp/.X11-unix/X$free\$" /proc/net/unix \
    || grep -qi ":$(printf '%04X' $((6000 + free))) " /proc/net/tcp /proc/net/tcp6 2>/dev/null; do
    free=$((free + 1))
done
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill -CONT $xvfb 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
read -r -t 30 -u "$displayfd" number || { echo "FAILED: Xvfb did not start"; exit 1; }
run "a display that answers" DISPLAY=":$number" XDG_RUNTIME_DIR="$scratch/runtime"
[ "$status" -eq 0 ] || fail "exit status $status"
[ -f "$scratch/ran" ] || fail "the program did not run"
steps_only
[ ! -s "$scratch/err" ] || fail "standard error: $(cat "$scratch/err")"

for display in ":$free" "localhost:$free.0" "stopped :$number"; do
    [[ $display != stopped* ]] || kill -STOP $xvfb
    display=${display#stopped }
    run "DISPLAY=$display, where no X server answers" DISPLAY="$display" XDG_RUNTIME_DIR="$scratch/runtime"
    [ "$status" -eq 0 ] || fail "exit status $status"
    [ -f "$scratch/ran" ] || fail "the program did not run"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "not one line on standard error: $(cat "$scratch/err")"
    grep -q 'no display answered' "$scratch/err" || fail "the line does not say that no display answered"
    grep -qF "DISPLAY=$display" "$scratch/err" || fail "the line does not name the display"
done
kill -CONT $xvfb

/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$scratch/runtime/wayland-0"
run "a Wayland socket where libwayland looks by default" XDG_RUNTIME_DIR="$scratch/runtime"
[ ! -s "$scratch/err" ] || fail "standard error: $(cat "$scratch/err")"

run "a failed build" FAIL_BUILD=1
[ "$status" -ne 0 ] || fail "exit status 0"
[ ! -f "$scratch/ran" ] || fail "the program ran"
grep -qF "src/Grid.cpp:12:5: error: expected ';' before '}' token" "$scratch/out" || fail "the error is not shown"
grep -q "^<- building build/langton .*: failed (exit 2)" "$scratch/out" || fail "the failed step is not named"
grep -q 'build/run.log' "$scratch/err" || fail "standard error does not name the log"

[ $failures -eq 0 ] || exit 1
echo "run.sh: $terminal lines on the terminal without a display, one of them about the display"
