#!/usr/bin/env bash
# Builds the program (Release, in build/) and runs it there, beside the langton.txt that it reads.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target langton
cd build
exec ./langton
