#!/usr/bin/env bash
# bash scripts/build-windows.sh [64|32]: builds langton.exe for 64-bit (the default; in build-windows/) or
# 32-bit Windows (in build-windows32/) with mingw-w64, with its installer, runs the Windows tests under
# Wine (the 32-bit build under Wine's 32-bit side, in a 64-bit Windows as most users have it), and packs
# the ZIP: FOLDER/langton-<version>-win64.zip and .msi, or -win32. Fails if anything fails; the packages
# are kept only from a build whose tests passed. LANGTON_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bits=${1:-64}
case $bits in
64) folder=build-windows toolchain=cmake/mingw-w64-x86_64.cmake triplet=x86_64-w64-mingw32 deps=windows ;;
32) folder=build-windows32 toolchain=cmake/mingw-w64-i686.cmake triplet=i686-w64-mingw32 deps=windows32 ;;
*)
    echo "usage: bash scripts/build-windows.sh [64|32]" >&2
    exit 2
    ;;
esac
bash scripts/deps.sh $deps
jobs=${LANGTON_JOBS:-$(nproc)}

# What the Wine wrapper ran twice and the screenshots the checks took again, from the build (which
# lists the tests under Wine) and the test run: said at the end, where a person reads.
reruns=$folder/wine/reruns.log
retakes=$folder/wine/retakes.log
rm -f "$reruns" "$retakes"
second_tries() {
    local count=0
    [ ! -f "$reruns" ] || count=$(wc -l <"$reruns")
    echo "Windows tests: test programs run twice, because Wine ended them before they started: $count"
    [ "$count" = 0 ] || sed 's/^/  /' "$reruns"
    count=0
    [ ! -f "$retakes" ] || count=$(wc -l <"$retakes")
    echo "Windows tests: torn screenshots taken again: $count"
    [ "$count" = 0 ] || sed 's/^/  /' "$retakes"
}
trap second_tries EXIT
# langton-sim.exe is held byte for byte to a native langton-sim, built beside the cross build.
step "configuring $folder/native/" cmake -S . -B "$folder/native" -DCMAKE_BUILD_TYPE=Release \
    -DLANGTON_TESTS=OFF -DLANGTON_BENCHMARKS=OFF -DLANGTON_TOOLS=ON
step "building $folder/native/langton-sim ($jobs jobs)" cmake --build "$folder/native" -j "$jobs" --target langton-sim
step "configuring $folder/" \
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE=$toolchain -DCMAKE_BUILD_TYPE=Release \
    -DLANGTON_NATIVE_SIM="$PWD/$folder/native/langton-sim" \
    --no-warn-unused-cli # a configured folder keeps its toolchain, and CMake would say it ignored this one
step "building $folder/ ($jobs jobs)" cmake --build "$folder" -j "$jobs"
log=$folder/wine/ctest.log
mkdir -p "$folder/wine"
step "testing $folder/ under Wine ($jobs at a time)" \
    bash -c 'set -o pipefail; ctest --test-dir "$1" --output-on-failure -j "$2" | tee "$3"' - "$folder" "$jobs" "$log"

# Both builds have the AVX2 loops beside the portable ones (a build without vector loops names its kernel
# tests .../None), and their tests run wherever the processor has AVX2: none may be skipped there.
if grep -E 'Test +#[0-9]+: [^ ]*/None ' "$log"; then
    echo "$folder: the build has no AVX2 loops" >&2
    exit 1
fi
if grep -qw avx2 /proc/cpuinfo && grep -E 'Test +#[0-9]+: [^ ]*(/Avx2|VectorLoopsGiveThePortableResults) .*Skipped' "$log"; then
    echo "$folder: the AVX2 loops' tests were skipped on a processor that has AVX2" >&2
    exit 1
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$folder/CMakeCache.txt")
name=langton-$version-win$bits
files=$(sed -n 's/^LANGTON_WINDOWS_PACKAGE_FILES:INTERNAL=//p' "$folder/CMakeCache.txt")
for program in $(tr ',' '\n' <<<"$files" | grep '\.exe$'); do
    # Only DLLs that Windows itself ships: the C and C++ runtimes are linked in.
    imports=$($triplet-objdump -p "$folder/$program" | sed -n 's/^\s*DLL Name: //p')
    for dll in $imports; do
        case ${dll,,} in
        kernel32.dll | user32.dll | gdi32.dll | dwmapi.dll | winmm.dll | msvcrt.dll) ;;
        *)
            echo "$program needs $dll, which Windows does not ship" >&2
            exit 1
            ;;
        esac
    done
done

# The AVX2 loops fault on an aligned 256-bit move to the stack, which GCC does not align here; the
# toolchain files have the assembler make them unaligned.
for program in $(tr ',' '\n' <<<"$files" | grep '\.exe$' | sed "s|^|$folder/|") "$folder/tests/langton_tests.exe"; do
    if $triplet-objdump -d "$program" | grep -E 'vmov(dqa|dqa64|aps|apd)[^,]*%ymm|vmov(dqa|dqa64|aps|apd).*,%ymm'; then
        echo "$program has aligned 256-bit moves, which may fault on its stack" >&2
        exit 1
    fi
done

step "packing the ZIP" cpack --config "$folder/CPackConfig.cmake" -B "$folder" -G ZIP
/usr/bin/python3 - "$folder/$name.zip" "$files" <<'PYTHON'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as package:
    names = sorted(info.filename for info in package.infolist() if not info.is_dir())
    folder = sys.argv[1].rsplit("/", 1)[-1][:-len(".zip")]
    expected = sorted(folder + "/" + name for name in sys.argv[2].split(","))
    if names != expected:
        sys.exit("the package holds %r, not %r" % (names, expected))
    for info in package.infolist():
        print("%10d  %s" % (info.file_size, info.filename))
PYTHON
# The installer, built with the program and installed by the tests: its files as Windows Installer lists them.
msiinfo export "$folder/$name.msi" File | tail -n +4 | awk -F '\t' '{ printf "%10d  %s (installer)\n", $4, $3 }'
for package in "$folder/$name.zip" "$folder/$name.msi"; do
    echo "Windows package: $package ($(stat -c %s "$package") bytes)"
done
