#!/usr/bin/env bash
# Checks the Wine wrapper's test mode with stand-ins for Wine's loader: only a program that ended at
# once, with a failure and without a word, is run a second time, that second run is logged, and the
# output passes through while the program runs.
#
#   wine_session_reruns.sh WINE-SESSION-SCRIPT
set -euo pipefail
session=$(realpath "$1")
scratch=$(mktemp -d)
home=$scratch/home
# A prefix that looks made, so that no wineboot runs; the wrapper's server serves it.
mkdir -p "$home/prefix" && touch "$home/prefix/system.reg"
trap 'bash "$session" "$home" stop >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
# The quick bound stretched well above a stand-in's start on a busy machine, and the slow stand-in
# well above it.
export WINE_SESSION_QUICK_MS=500
failures=0

# A stand-in whose Nth run (from 1) does what its Nth argument says: silent (fails at once without a
# word), slow-silent (the same after a second), loud (fails at once with a report), pass (passes with a
# word), quiet-pass (passes without one).
cat >"$scratch/loader" <<'STANDIN'
#!/usr/bin/env bash
count=$(($(cat "$STANDIN_RUNS" 2>/dev/null || echo 0) + 1))
echo $count >"$STANDIN_RUNS"
behaviours=("$@")
case ${behaviours[count - 1]:-missing} in
silent) exit 1 ;;
slow-silent) sleep 1; exit 1 ;;
loud) echo "[  FAILED  ] a test"; exit 1 ;;
pass) echo "[  PASSED  ] 1 test."; exit 0 ;;
quiet-pass) exit 0 ;;
*) echo "run $count was not expected" >&2; exit 3 ;;
esac
STANDIN
chmod +x "$scratch/loader"
export WINE_SESSION_LOADER=$scratch/loader

# case: behaviours of successive runs | expected status | runs | lines in the rerun log
while IFS='|' read -r behaviours status runs logged; do
    export STANDIN_RUNS=$scratch/runs
    rm -f "$STANDIN_RUNS" "$home/reruns.log"
    got=0
    # shellcheck disable=SC2086
    bash "$session" "$home" test $behaviours >"$scratch/out" 2>"$scratch/err" || got=$?
    got_runs=$(cat "$STANDIN_RUNS")
    got_logged=0
    [ ! -f "$home/reruns.log" ] || got_logged=$(wc -l <"$home/reruns.log")
    if [ "$got $got_runs $got_logged" != "$status $runs $logged" ]; then
        echo "FAILED: stand-in '$behaviours': status $got, $got_runs runs, $got_logged logged reruns;" \
            "expected status $status, $runs runs, $logged logged; printed: $(cat "$scratch/out" "$scratch/err")"
        failures=$((failures + 1))
    else
        echo "stand-in '$behaviours': status $got after $got_runs runs, $got_logged logged"
    fi
done <<'CASES'
silent pass|0|2|1
silent silent|1|2|1
slow-silent pass|1|1|0
loud pass|1|1|0
quiet-pass|0|1|0
CASES
# The rerun's line names the program and its arguments.
rm -f "$home/reruns.log" "$scratch/runs"
STANDIN_RUNS=$scratch/runs bash "$session" "$home" test silent pass >/dev/null 2>&1
if ! grep -q "^silent pass ended with status 1 after [0-9]* ms without a word" "$home/reruns.log"; then
    echo "FAILED: the rerun log says: $(cat "$home/reruns.log")"
    failures=$((failures + 1))
fi

# Output while the program runs: a stand-in that prints a line and then hangs.
cat >"$scratch/hang" <<'STANDIN'
#!/usr/bin/env bash
echo "started"
exec sleep 30
STANDIN
chmod +x "$scratch/hang"
WINE_SESSION_LOADER=$scratch/hang bash "$session" "$home" test >"$scratch/stream" 2>&1 &
wrapper=$!
for _ in $(seq 100); do
    grep -q started "$scratch/stream" && break
    sleep 0.05
done
if grep -q started "$scratch/stream" && kill -0 $wrapper 2>/dev/null; then
    echo "a hanging program's first line came through while it ran"
else
    echo "FAILED: a hanging program's first line did not come through within 5 s"
    failures=$((failures + 1))
fi
pkill -P $wrapper 2>/dev/null || true
kill $wrapper 2>/dev/null || true
wait $wrapper 2>/dev/null || true

[ $failures = 0 ] && echo passed
exit $((failures > 0))
