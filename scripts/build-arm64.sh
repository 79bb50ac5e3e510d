#!/usr/bin/env bash
# Cross-builds the viewer and langton-sim for 64-bit ARM Linux (Raspberry Pi OS 64-bit, ARM laptops) in
# build-arm64/, runs the tests under qemu-user: the platform-free and SDL layer tests, langton-sim's checks,
# the viewer's end-to-end checks on Xvfb and on headless Wayland compositors, and the install checks; then
# packs build-arm64/langton_<version>_arm64.deb and checks a package built afresh as the amd64 one is
# (tests/install/debian_package.py --arm64). Fails if anything fails. Needs root, or sudo, for the packages
# and for binfmt_misc.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/deps.sh arm64
jobs=${LANGTON_JOBS:-$(nproc)}
folder=build-arm64

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The tests start arm64 programs from programs (the test binary starts langton-sim, the end-to-end checks
# the viewer, help2man the tool): the kernel hands them to the emulator through binfmt_misc, as Debian's
# qemu-user-static sets up on a machine that runs binfmt-support or systemd. The registration is Debian's,
# /usr/lib/binfmt.d/qemu-aarch64.conf; its F flag opens the emulator once, so that it serves programs
# started in another root folder too (the package check's unshare --root).
# Both are the machine's, for every user, until it restarts: say so, and how to undo them.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
    "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
    echo "mounted binfmt_misc at $binfmt for the emulator (undo: sudo umount $binfmt)"
fi
if [ ! -e "$binfmt/qemu-aarch64" ]; then
    "${sudo[@]}" sh -c "cat /usr/lib/binfmt.d/qemu-aarch64.conf > $binfmt/register"
    echo "registered qemu-aarch64 with binfmt_misc: every arm64 program on this machine now runs under it, until" \
        "the machine restarts (undo: echo -1 | sudo tee $binfmt/qemu-aarch64)"
fi
if ! grep -qx enabled "$binfmt/qemu-aarch64"; then
    echo "binfmt_misc's qemu-aarch64 entry is disabled: enable it with 'update-binfmts --enable qemu-aarch64'" >&2
    exit 1
fi

step "configuring $folder/" \
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DLANGTON_TESTS=ON -DLANGTON_TOOLS=ON -DLANGTON_BENCHMARKS=OFF \
    --no-warn-unused-cli # a configured folder keeps its toolchain, and CMake would say it ignored this one
step "building $folder/ ($jobs jobs)" cmake --build "$folder" -j "$jobs"

# Every program of the build is for AArch64, and the step runs its NEON loops.
for program in "$folder/langton" "$folder/langton-display.so" "$folder/langton-sim" "$folder/tests/langton_tests" \
    "$folder/tests/langton_sim_tests"; do
    machine=$(LC_ALL=C readelf -h "$program" | sed -n 's/^ *Machine: *//p')
    if [ "$machine" != AArch64 ]; then
        echo "$program is built for $machine, not AArch64" >&2
        exit 1
    fi
done
tests=$("$folder/tests/langton_tests" --gtest_list_tests)
grep -q '/Neon' <<<"$tests" || {
    echo "the kernel tests have no NEON run" >&2
    exit 1
}

# What the emulator cannot do as the kernel does, and the checks that meet it (the same pass natively):
# - qemu-user cannot send or deliver every real-time signal (it keeps some of the host's for itself): kill()
#   with SIGRTMAX fails with EINVAL.
# - qemu-user catches every signal that ends a process by default, even one ignored since exec (as under
#   nohup), so that a blocking system call of the program returns EINTR where natively nothing happens.
# - binfmt_misc's O flag hands the emulator the program as an open file: started with descriptors 0 to 2
#   closed, the emulator's copy of the program is descriptor 0 before the program runs (the row of
#   EndToEnd.WaysToStart that starts it so is skipped under the emulator).
# - The rows of EndToEnd.DisplayFailingDuringStartUp that kill or stop the X server, the compositor or the
#   window manager at chosen milliseconds of the program's start-up pick those moments for a program that
#   runs at the processor's speed; ten times slower under the emulator, they meet other moments, and were
#   seen to outlast their clocks (1 run in 4, 15 at a time). The table skips them itself (--emulated, set
#   by CMake for an emulated build) and runs its other rows.
emulator_limits=(
    "LangtonSim.TerminatingSignalsRemoveTheTemporaryFileAndEndTheRun"
    "LangtonSim.SignalsIgnoredAtStartStayIgnored"
)
echo "Not run under the emulator (see scripts/build-arm64.sh): ${emulator_limits[*]}"
excluded=$(printf '^%s$|' "${emulator_limits[@]}")
# Each emulated program takes a core's worth of the emulator's work: fewer at a time keep the end-to-end
# checks' clocks, which are stretched for the emulator alone, meaningful on a busy machine.
test_jobs=$((jobs < 6 ? jobs : 6))
redrawn=$PWD/$folder/e2e-redrawn.log
rm -f "$redrawn"
trap 'redrawn_displays "$redrawn"' EXIT
step "testing $folder/ under qemu-user ($test_jobs at a time)" env LANGTON_E2E_REDRAWN_LOG="$redrawn" \
    ctest --test-dir "$folder" --output-on-failure -j "$test_jobs" -E "${excluded%|}"

# CPack's tar writer cannot name files whose path has letters outside the locale's character set (a checkout in
# ".../läufe" under the C locale, as a login shell without LANG has): it packs under a UTF-8 one.
utf8=()
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || utf8=(env LC_ALL=C.UTF-8)
step "packing the Debian package" "${utf8[@]}" cpack --config "$folder/CPackConfig.cmake" -B "$folder" -G DEB
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$folder/CMakeCache.txt")
package=$folder/langton_${version}_arm64.deb
dpkg-deb --field "$package" Package Version Architecture Depends
step "checking a package built afresh" /usr/bin/python3 tests/install/debian_package.py --arm64
echo "arm64 package: $package ($(stat -c %s "$package") bytes)"
