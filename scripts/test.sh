#!/usr/bin/env bash
# bash scripts/test.sh [PHASE]...: builds and runs the test suite phase by phase, every phase when none is
# named, and ends with one line per phase saying whether it passed, the failed ones last. Fails if any
# phase fails. The phases, in order:
#   release    the Release build (build/) and its tests
#   sanitizer  the AddressSanitizer and UndefinedBehaviorSanitizer build (build-asan/) and its tests
#   leaks      LeakSanitizer on the real program of build-asan/ under a virtual X server
#   fuzz       a bounded fuzzing run (LANGTON_FUZZ_SECONDS, default 60 s in all)
#   package    the Debian package, built as the README says in a folder of its own and checked
#   windows    langton.exe, cross-built, tested under Wine and packed (build-windows/)
#   web        the browser build (build-web/), tested in node and headless Chromium
# Each phase installs what it needs. Its output is shown and kept in build/test-logs/PHASE.log.
# LANGTON_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/.."
jobs=${LANGTON_JOBS:-$(nproc)}

build_and_test() { # folder, cmake options...
    local folder=$1
    shift
    cmake -S . -B "$folder" "$@"
    cmake --build "$folder" -j "$jobs"
    (cd "$folder" && ctest --output-on-failure -j "$jobs")
}

# Asserts stay on; -O1 keeps the sanitized program quick enough to keep pace with the display.
sanitizer_options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_COMPILER=clang++
                   -DLANGTON_SANITIZE=ON -DLANGTON_BENCHMARKS=OFF)

# The run command configures build/ without the tests, the benchmarks and the tools: turn them back on.
phase_release() {
    bash scripts/deps.sh
    build_and_test build -DCMAKE_BUILD_TYPE=Release -DLANGTON_TESTS=ON -DLANGTON_BENCHMARKS=ON -DLANGTON_TOOLS=ON
}
phase_sanitizer() {
    bash scripts/deps.sh
    build_and_test build-asan "${sanitizer_options[@]}"
}
# The program alone, when the sanitizer phase has not built it already.
phase_leaks() {
    bash scripts/deps.sh
    cmake -S . -B build-asan "${sanitizer_options[@]}"
    cmake --build build-asan -j "$jobs" --target langton
    bash soak/leak-check.sh build-asan/langton
}
phase_fuzz() {
    bash scripts/deps.sh
    bash fuzz/run.sh "${LANGTON_FUZZ_SECONDS:-60}"
}
phase_package() {
    bash scripts/deps.sh
    /usr/bin/python3 tests/install/debian_package.py
}
phase_windows() { bash scripts/build-windows.sh; }
phase_web() { bash scripts/build-web.sh; }
phase_arm64() { bash scripts/build-arm64.sh; }

# Name, and what the summary calls it; a new phase is a function above and a line here.
phases=(
    "release:Release tests"
    "sanitizer:sanitizer tests"
    "leaks:leak check"
    "fuzz:fuzzing"
    "package:package"
    "windows:Windows"
    "web:web"
    "arm64:ARM64"
)

# One phase in a shell of its own, so that the first command that fails ends that phase alone.
if [ -n "${LANGTON_TEST_PHASE:-}" ]; then
    "phase_$LANGTON_TEST_PHASE"
    exit 0
fi

names=()
for phase in "${phases[@]}"; do
    names+=("${phase%%:*}")
done
chosen=("$@")
[ $# -gt 0 ] || chosen=("${names[@]}")
for name in "${chosen[@]}"; do
    if [[ " ${names[*]} " != *" $name "* ]]; then
        echo "usage: bash scripts/test.sh [PHASE]...   (PHASE: ${names[*]}; none: all of them)" >&2
        exit 2
    fi
done

mkdir -p build/test-logs
passed=()
failed=()
for phase in "${phases[@]}"; do
    name=${phase%%:*}
    label=${phase#*:}
    [[ " ${chosen[*]} " == *" $name "* ]] || continue
    log=build/test-logs/$name.log
    echo "== $label"
    if LANGTON_TEST_PHASE=$name bash "$self" </dev/null 2>&1 | tee "$log"; then
        passed+=("$label: passed")
    else
        failed+=("$label: failed (log: $log)")
    fi
done

echo "== summary"
for line in "${passed[@]}" "${failed[@]}"; do
    echo "$line"
done
[ ${#failed[@]} -eq 0 ]
