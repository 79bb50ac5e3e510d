#!/usr/bin/env bash
# Builds langton.exe for 64-bit Windows with mingw-w64 (in build-windows/), runs the Windows tests
# under Wine, and packs build-windows/langton-<version>-win64.zip. Fails if anything fails; the ZIP
# is made only from a build whose tests passed. LANGTON_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/deps.sh windows
folder=build-windows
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
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DLANGTON_NATIVE_SIM="$PWD/$folder/native/langton-sim" \
    --no-warn-unused-cli # a configured folder keeps its toolchain, and CMake would say it ignored this one
step "building $folder/ ($jobs jobs)" cmake --build "$folder" -j "$jobs"
step "testing $folder/ under Wine ($jobs at a time)" ctest --test-dir "$folder" --output-on-failure -j "$jobs"

# Only DLLs that Windows itself ships: the C and C++ runtimes are linked in.
for program in langton.exe langton-sim.exe; do
    imports=$(x86_64-w64-mingw32-objdump -p "$folder/$program" | sed -n 's/^\s*DLL Name: //p')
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

# The AVX2 loops fault on an aligned 256-bit move to the stack, which GCC does not align here.
for program in "$folder/langton.exe" "$folder/langton-sim.exe" "$folder/tests/langton_tests.exe"; do
    if x86_64-w64-mingw32-objdump -d "$program" | grep -E 'vmov(dqa|dqa64|aps|apd)[^,]*%ymm|vmov(dqa|dqa64|aps|apd).*,%ymm'; then
        echo "$program has aligned 256-bit moves, which may fault on its stack" >&2
        exit 1
    fi
done

step "packing the ZIP" cpack --config "$folder/CPackConfig.cmake" -B "$folder" -G ZIP
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$folder/CMakeCache.txt")
package=$folder/langton-$version-win64.zip
/usr/bin/python3 - "$package" <<'PYTHON'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as package:
    names = sorted(info.filename for info in package.infolist() if not info.is_dir())
    folder = sys.argv[1].rsplit("/", 1)[-1][:-len(".zip")]
    expected = sorted(folder + "/" + name for name in ("README.txt", "langton.exe", "langton-sim.exe", "langton.txt"))
    if names != expected:
        sys.exit("the package holds %r, not %r" % (names, expected))
    for info in package.infolist():
        print("%10d  %s" % (info.file_size, info.filename))
PYTHON
echo "Windows package: $package ($(stat -c %s "$package") bytes)"
