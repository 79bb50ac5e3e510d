#!/usr/bin/env bash
# What show_steps (scripts/steps.sh) lets through to the terminal from a phase's output, and that the
# log keeps every line: a step's own output stays in the log, a failed test shows what it printed, a
# failed step shows its last lines, and a phase's lines outside steps always reach the terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$root/scripts/steps.sh"

failures=0
check() { # what, command...
    local what=$1
    shift
    if ! "$@"; then
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}
shown() { grep -qxF -- "$1" "$scratch/terminal"; }
hidden() { ! grep -qF -- "$1" "$scratch/terminal"; }

# A phase as its scripts print it: an install step, a ctest run with a failure, then its own last lines.
phase() {
    set -e
    echo "before any step"
    step "apt-get install: cmake" sh -c 'for i in $(seq 500); do echo "Unpacking package-$i ..."; done'
    step "configuring build/" printf '%s\n' "-- Looking for SDL2" "CMake Warning at CMakeLists.txt:3 (message):" \
        "  what CMake warns of" "" "-- Configuring done"
    step "testing build/" sh -c 'cat <<CTEST
Test project /tmp/build
    Start 1: Good
    Start 2: Bad
1/3 Test #1: Good .............................   Passed    0.01 sec
2/3 Test #2: Bad ..............................***Failed    0.01 sec
-> a line of the failed test
the expected cell state was 3
    Start 3: Skip
3/3 Test #3: Skip .............................***Skipped   0.01 sec

67% tests passed, 1 tests failed out of 3

The following tests FAILED:
	  2 - Bad (Failed)
Errors while running CTest
CTEST
exit 8' || true
    step "building build/" sh -c 'for i in $(seq 100); do echo "[ $i%] Building CXX object $i.o"; done
echo "src/Grid.cpp:12:5: warning: unused variable"
echo "src/Grid.cpp:40:1: error: expected declaration"; exit 2' || true
    echo "fuzzing: 3 targets, 123456 executions"
}
phase 2>&1 | show_steps "$scratch/log" >"$scratch/terminal"

check "the log keeps every line" [ "$(grep -c '^Unpacking package-' "$scratch/log")" -eq 500 ]
check "the log keeps the test's output" grep -qxF "the expected cell state was 3" "$scratch/log"
check "a line outside a step is shown" shown "before any step"
check "a step's line is shown" shown "-> apt-get install: cmake"
check "a step's output is not shown" hidden "Unpacking package-"
check "a successful step's end is not shown" hidden "<- apt-get install: cmake"
check "a passed test is not shown" hidden "Test #1: Good"
check "a skipped test is not shown on its own" hidden "Test #3: Skip"
check "ctest's Start lines are not shown" hidden "Start 1: Good"
check "a failed test is shown" shown "2/3 Test #2: Bad ..............................***Failed    0.01 sec"
check "a failed test's output is shown, even a line like a step's" shown "-> a line of the failed test"
check "all of it" shown "the expected cell state was 3"
check "ctest's summary is shown" shown "67% tests passed, 1 tests failed out of 3"
check "with the tests that failed" shown "	  2 - Bad (Failed)"
check "the step's failure is shown" grep -qx -- "<- testing build/: failed (exit 8) after [0-9]* s" "$scratch/terminal"
check "ctest's failure shows no extra tail" hidden "Test project /tmp/build"
check "CMake's warning is shown" shown "CMake Warning at CMakeLists.txt:3 (message):"
check "with what it says" shown "  what CMake warns of"
check "and no more" hidden "-- Configuring done"
check "a compiler's warning is shown" shown "src/Grid.cpp:12:5: warning: unused variable"
check "a failed build shows its last lines" shown "[ 100%] Building CXX object 100.o"
check "but not all of them" hidden "[ 50%] Building CXX object 50.o"
check "a phase's last line is shown" shown "fuzzing: 3 targets, 123456 executions"
lines=$(wc -l <"$scratch/terminal")
logged=$(wc -l <"$scratch/log")
check "few lines on the terminal ($lines)" [ "$lines" -lt 80 ]

# A phase that stops inside a step (killed, say) still shows that step's last lines.
{
    echo "-> building build-asan/"
    seq 1000 | sed 's/^/compiling /'
} | show_steps "$scratch/log" >"$scratch/terminal"
check "a step cut short shows its last lines" shown "compiling 1000"

if [ $failures -ne 0 ]; then
    echo "the terminal showed:"
    cat "$scratch/terminal"
    exit 1
fi
echo "show_steps: $lines lines on the terminal out of $logged in the log"
