#!/usr/bin/env bash
# Builds the program (Release, in build/) and runs it there, beside the langton.txt that it reads.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
# The viewer alone, which needs only what 'deps.sh run' installs. A build folder that is already
# configured (by the test command, say) keeps its tests and tools.
options=()
[ -f build/CMakeCache.txt ] || options=(-DLANGTON_TESTS=OFF -DLANGTON_BENCHMARKS=OFF -DLANGTON_TOOLS=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${options[@]}"
cmake --build build -j "$(nproc)" --target langton
cd build
exec ./langton
