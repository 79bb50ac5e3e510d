#!/usr/bin/env bash
# Builds and runs the whole test suite twice: Release (build/), and with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/). Fails if anything fails in either.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

status=0
build_and_test() {
    local folder=$1
    shift
    echo "== $folder"
    if cmake -S . -B "$folder" "$@" && cmake --build "$folder" -j "$jobs"; then
        (cd "$folder" && ctest --output-on-failure -j "$jobs") || status=1
    else
        status=1
    fi
}

# The run command configures build/ without the tests, the benchmarks and the tools: turn them back on.
build_and_test build -DCMAKE_BUILD_TYPE=Release -DLANGTON_TESTS=ON -DLANGTON_BENCHMARKS=ON -DLANGTON_TOOLS=ON
# Asserts stay on; -O1 keeps the sanitized program quick enough to keep pace with the display.
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_CXX_COMPILER=clang++ -DLANGTON_SANITIZE=ON -DLANGTON_BENCHMARKS=OFF

# Leaks of the real program under a virtual X server, and a bounded fuzzing run over the rule file.
if [ -x build-asan/langton ]; then
    echo "== leak check"
    bash soak/leak-check.sh build-asan/langton || status=1
fi
echo "== fuzzing the rule file (${LANGTON_FUZZ_SECONDS:-60} s)"
bash fuzz/run.sh "${LANGTON_FUZZ_SECONDS:-60}" || status=1

# The Debian package, built as the README says in a folder of its own and checked as installed.
echo "== Debian package"
/usr/bin/python3 tests/install/debian_package.py || status=1

# langton.exe for Windows, cross-built, tested under Wine and packed (build-windows/).
bash scripts/build-windows.sh || status=1
bash scripts/build-web.sh || status=1 # the browser version, tested under node and in headless Chromium

[ $status -eq 0 ] && echo "All tests passed in every build." || echo "Some tests FAILED."
exit $status
