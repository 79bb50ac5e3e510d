#!/usr/bin/env bash
# soak/offscreen-soak.sh [generations] [rule file]: builds the off-screen soak in build-fuzz-soak/ and runs it
# (default 1,000,000 generations of data/langton.txt, resident memory sampled every tenth of the run).
# Exits non-zero when resident memory grows after warm-up. Run by hand; it takes several minutes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
generations=${1:-1000000}
rules=${2:-$root/data/langton.txt}
build=$root/build-fuzz-soak

cmake -S "$root/soak" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
"$build/langton-offscreen-soak" "$rules" "$generations"
