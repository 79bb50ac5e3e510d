#!/usr/bin/env bash
# fuzz/run.sh [seconds] [workers]: builds the rule-file fuzzer in build-fuzz/ and runs it for that long
# (default 60 s, one worker). Exits non-zero when an input crashes or trips a check; the input is kept
# in build-fuzz/artifacts/. Replay one with: build-fuzz/rule_file_fuzzer FILE
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
workers=${2:-1}
build=$root/build-fuzz
compiler=${LANGTON_FUZZ_CXX:-clang++-14}

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# New inputs land in the first folder; the seeds in the source tree are never written to.
mkdir -p "$build/corpus" "$build/artifacts" "$build/tmp"
options=(-max_total_time="$seconds" -max_len=8192 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
         -dict="$root/fuzz/rule-file.dict" -artifact_prefix="$build/artifacts/")
if [ "$workers" -gt 1 ]; then
    options+=(-fork="$workers")
fi

log=$build/fuzz.log
fail() {
    tail -n 60 "$log"
    echo "rule_file_fuzzer: FAILED ($1); inputs kept in $build/artifacts/, log in $log"
    exit 1
}

# Forked workers drop a failing seed without a word, so every seed and kept input is replayed plainly first.
status=0
TMPDIR=$build/tmp "$build/rule_file_fuzzer" -runs=0 -artifact_prefix="$build/artifacts/" \
    "$build/corpus" "$root/fuzz/corpus" >"$log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "a seed or kept input fails, exit $status"

# A forked run may also end 0 after a worker's failure; the inputs it kept tell.
artifacts_before=$(find "$build/artifacts" -type f | wc -l)
TMPDIR=$build/tmp "$build/rule_file_fuzzer" "${options[@]}" "$build/corpus" "$root/fuzz/corpus" >"$log" 2>&1 \
    || status=$?
[ "$status" -eq 0 ] || fail "exit $status"
[ "$(find "$build/artifacts" -type f | wc -l)" -eq "$artifacts_before" ] || fail "a worker kept a failing input"

# A single worker prints final stats; forked runs end on a progress line of their own.
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
if [ -z "$executions" ]; then
    executions=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
fi
corpus=$(grep -o 'corp: [0-9]*[^ ]*' "$log" | tail -n 1 | sed 's/corp: //') # "units/bytes" or "units"
units=${corpus%%/*}
size=${corpus#"$units"}
saved=$(find "$build/corpus" -type f | wc -l)
echo "rule_file_fuzzer: passed, ${executions:-?} executions in $seconds s, corpus ${units:-?} inputs${size:+ (${size#/})}," \
     "$saved new inputs kept in $build/corpus"
