#!/usr/bin/env bash
# fuzz/run.sh [seconds] [workers]: builds the three fuzzers in build-fuzz/ and shares that time between them
# (default 60 s, one worker), a third each and in this order: rule_reader_fuzzer, the rule file's reader
# alone; pattern_reader_fuzzer, langton-sim's RLE pattern reader and writer; rule_file_fuzzer, which also
# steps and draws every rule file. Every seed and kept input is first replayed through its fuzzer. Exits
# non-zero when an input crashes or trips a check; the input is kept in build-fuzz/artifacts/, named after
# its fuzzer. Replay one with: build-fuzz/FUZZER FILE
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
workers=${2:-1}
build=$root/build-fuzz
compiler=${LANGTON_FUZZ_CXX:-clang++-14}

case "$seconds$workers" in
*[!0-9]*) echo "usage: fuzz/run.sh [seconds] [workers]" >&2; exit 2 ;;
esac
# libFuzzer takes a time of 0 as no limit, so each fuzzer gets at least a second; the last takes what
# the division leaves.
third=$((seconds / 3 > 0 ? seconds / 3 : 1))
last=$((seconds - 2 * (seconds / 3) > 0 ? seconds - 2 * (seconds / 3) : 1))

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$build" -j "${LANGTON_JOBS:-$(nproc)}" >/dev/null

# New inputs land in each fuzzer's own folder, since the slow one would spend its time replaying the fast
# one's finds; the seeds in the source tree are never written to.
mkdir -p "$build/corpus" "$build/corpus-reader" "$build/corpus-pattern" "$build/artifacts"
# A fuzzer that stops on a failing input leaves its scratch folder behind; tmp/ holds nothing else.
rm -rf "$build/tmp"
mkdir -p "$build/tmp"
declare -A corpus_of=([rule_reader_fuzzer]=$build/corpus-reader [pattern_reader_fuzzer]=$build/corpus-pattern
                      [rule_file_fuzzer]=$build/corpus)
declare -A seeds_of=([rule_reader_fuzzer]=$root/fuzz/corpus [pattern_reader_fuzzer]=$root/fuzz/corpus-pattern
                     [rule_file_fuzzer]=$root/fuzz/corpus)
declare -A dictionary_of=([rule_reader_fuzzer]=$root/fuzz/rule-file.dict
                          [pattern_reader_fuzzer]=$root/fuzz/pattern.dict [rule_file_fuzzer]=$root/fuzz/rule-file.dict)

summaries=()
fail() { # fuzzer, log, reason
    tail -n 60 "$2"
    [ "${#summaries[@]}" -eq 0 ] || printf '%s\n' "${summaries[@]}"
    echo "$1: FAILED ($3); inputs kept in $build/artifacts/$1-*, log in $2"
    echo "replay one with: $build/$1 FILE"
    exit 1
}

# Forked workers drop a failing seed without a word, so every seed and kept input is replayed plainly first.
for fuzzer in rule_reader_fuzzer pattern_reader_fuzzer rule_file_fuzzer; do
    log=$build/$fuzzer.log
    status=0
    TMPDIR=$build/tmp "$build/$fuzzer" -runs=0 -artifact_prefix="$build/artifacts/$fuzzer-" \
        "${corpus_of[$fuzzer]}" "${seeds_of[$fuzzer]}" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "$fuzzer" "$log" "a seed or kept input fails, exit $status"
done

run_fuzzer() { # fuzzer, seconds
    local fuzzer=$1 share=$2
    local log=$build/$fuzzer.log corpus=${corpus_of[$1]}
    local options=(-max_total_time="$share" -max_len=8192 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
                   -dict="${dictionary_of[$fuzzer]}" -artifact_prefix="$build/artifacts/$fuzzer-")
    if [ "$workers" -gt 1 ]; then
        options+=(-fork="$workers")
    fi

    # A forked run may also end 0 after a worker's failure; the inputs it kept tell.
    local artifacts_before status=0
    artifacts_before=$(find "$build/artifacts" -type f -name "$fuzzer-*" | wc -l)
    TMPDIR=$build/tmp "$build/$fuzzer" "${options[@]}" "$corpus" "${seeds_of[$fuzzer]}" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "$fuzzer" "$log" "exit $status"
    [ "$(find "$build/artifacts" -type f -name "$fuzzer-*" | wc -l)" -eq "$artifacts_before" ] \
        || fail "$fuzzer" "$log" "a worker kept a failing input"

    # A single worker prints final stats; forked runs end on a progress line of their own.
    local executions rate
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    if [ -z "$executions" ]; then
        executions=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
    fi
    if [ -z "$rate" ] && [ -n "$executions" ]; then
        rate=$((executions / share))
    fi
    local units size saved found
    found=$(grep -o 'corp: [0-9]*[^ ]*' "$log" | tail -n 1 | sed 's/corp: //') # "units/bytes" or "units"
    units=${found%%/*}
    size=${found#"$units"}
    saved=$(find "$corpus" -type f | wc -l)
    summaries+=("$fuzzer: passed, ${executions:-?} executions in $share s (${rate:-?} a second), corpus ${units:-?} inputs${size:+ (${size#/})}, $saved new inputs kept in $corpus")
}

run_fuzzer rule_reader_fuzzer "$third"
run_fuzzer pattern_reader_fuzzer "$third"
run_fuzzer rule_file_fuzzer "$last"
printf '%s\n' "${summaries[@]}"
