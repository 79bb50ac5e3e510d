#!/usr/bin/env bash
# bash scripts/test.sh [PHASE]...: builds and runs the test suite phase by phase, every phase when none is
# named, and ends with one line per phase saying whether it passed and how long it took, the failed ones
# last. Fails if any phase fails, or if the run changed the checkout outside the build folders (wrote a
# file that git tracks, even with the same bytes, or made or removed one). The phases, in order:
#   release    the Release build (build/) and its tests
#   sanitizer  the AddressSanitizer and UndefinedBehaviorSanitizer build (build-asan/) and its tests, and a
#              few of them from a copy of the checkout at a path with a space, in a folder only its owner enters
#   leaks      LeakSanitizer on the real program of build-asan/ under a virtual X server
#   fuzz       a bounded fuzzing run (LANGTON_FUZZ_SECONDS, default 60 s in all)
#   package    the Debian package, built as the README says in a folder of its own and checked
#   windows    langton.exe for 64-bit Windows, cross-built, tested under Wine and packed (build-windows/)
#   windows32  the same for 32-bit Windows, under Wine's 32-bit side (build-windows32/)
#   web        the browser build (build-web/), tested in node and headless Chromium
# Each phase installs what it needs. LANGTON_JOBS sets the build's parallel jobs (default: every core).
#
# What reaches the terminal: a phase's whole output is kept in build/test-logs/PHASE.log, and its noisy
# commands (apt-get, cmake, the build, ctest, npm) run as steps (scripts/steps.sh), each shown as one
# "-> WHAT" line. Of a step's own output the terminal shows only compiler and CMake warnings and errors,
# every test that did not pass with what it printed, and ctest's closing summary; of a failed step it also
# shows the last 40 lines, unless ctest showed why. Every line a phase prints outside a step reaches the
# terminal: that is where a phase says what it found (its last lines, say).
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/.."
jobs=${LANGTON_JOBS:-$(nproc)}
source scripts/steps.sh

build_and_test() { # folder, cmake options...
    local folder=$1
    shift
    step "configuring $folder/" cmake -S . -B "$folder" "$@"
    step "building $folder/ ($jobs jobs)" cmake --build "$folder" -j "$jobs"
    local redrawn=$PWD/$folder/e2e-redrawn.log status=0
    rm -f "$redrawn"
    step "testing $folder/ ($jobs at a time)" env LANGTON_E2E_REDRAWN_LOG="$redrawn" \
        ctest --test-dir "$folder" --output-on-failure -j "$jobs" || status=$?
    redrawn_displays "$redrawn"
    return $status
}

# Asserts stay on; -O1 keeps the sanitized program quick enough to keep pace with the display.
sanitizer_options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_COMPILER=clang++
                   -DLANGTON_SANITIZE=ON -DLANGTON_BENCHMARKS=OFF)

# The run command configures build/ without the tests, the benchmarks and the tools: turn them back on.
phase_release() {
    bash scripts/deps.sh
    build_and_test build -DCMAKE_BUILD_TYPE=Release -DLANGTON_TESTS=ON -DLANGTON_BENCHMARKS=ON -DLANGTON_TOOLS=ON
}
# Then the same build from a copy of the checkout at a path with a space and non-ASCII letters, in a folder
# only its owner may enter: the program, its manual page and the checks that meet such a path (a minute).
phase_sanitizer() {
    bash scripts/deps.sh
    build_and_test build-asan "${sanitizer_options[@]}"
    bash tests/scripts/checkout_anywhere.sh "${sanitizer_options[@]}"
}
# The program alone, when the sanitizer phase has not built it already.
phase_leaks() {
    bash scripts/deps.sh
    step "configuring build-asan/" cmake -S . -B build-asan "${sanitizer_options[@]}"
    step "building build-asan/langton ($jobs jobs)" cmake --build build-asan -j "$jobs" --target langton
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
phase_windows() { bash scripts/build-windows.sh 64; }
phase_windows32() { bash scripts/build-windows.sh 32; }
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
    "windows32:Windows 32-bit"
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

minutes() { # seconds
    if [ "$1" -ge 60 ]; then
        printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
    else
        printf '%d s' "$1"
    fi
}

mkdir -p build/test-logs
# A test run leaves the checkout as it found it: what it writes goes to the build folders.
started=build/test-logs/started
touch "$started"
git_here=false
git rev-parse --is-inside-work-tree >/dev/null 2>&1 && git_here=true
$git_here && untracked_before=$(git ls-files --others --exclude-standard --deleted)
passed=()
failed=()
for phase in "${phases[@]}"; do
    name=${phase%%:*}
    label=${phase#*:}
    [[ " ${chosen[*]} " == *" $name "* ]] || continue
    log=build/test-logs/$name.log
    echo "== $label (its whole output: $log)"
    start=$SECONDS
    status=0
    LANGTON_TEST_PHASE=$name bash "$self" </dev/null 2>&1 | show_steps "$log" || status=$?
    took=$(minutes $((SECONDS - start)))
    if [ $status -eq 0 ]; then
        passed+=("$label: passed in $took")
    else
        failed+=("$label: failed after $took (log: $log)")
    fi
done

if $git_here; then
    # Tracked files written since the start (even with the same bytes), and files made or removed.
    changed=()
    asked=() # what the run was asked to refresh
    [ "${LANGTON_UPDATE_SCREENSHOT:-}" != 1 ] || asked+=(docs/web-page.png)
    while IFS= read -r -d '' file; do
        [ ! "$file" -nt "$started" ] || [[ " ${asked[*]} " == *" $file "* ]] || changed+=("$file")
    done < <(git ls-files -z)
    while IFS= read -r file; do
        changed+=("$file")
    done < <(comm -13 <(sort <<<"$untracked_before") <(git ls-files --others --exclude-standard --deleted | sort))
    [ ${#changed[@]} -eq 0 ] || failed+=("checkout: the run changed ${changed[*]}, outside the build folders")
else
    echo "(not a git checkout: not checked for files the run changed)"
fi

echo "== summary: ${#passed[@]} passed, ${#failed[@]} failed, in $(minutes "$SECONDS")"
for line in "${passed[@]}" "${failed[@]}"; do
    echo "$line"
done
[ ${#failed[@]} -eq 0 ]
