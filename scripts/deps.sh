#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is missing, in two
# steps (scripts/steps.sh): apt-get update, apt-get install. Prints nothing when none is missing.
# Every package the project needs is listed here, in one place: 'deps.sh' for the Linux builds and
# their tests, 'deps.sh run' for the viewer alone, 'deps.sh package' for the Debian package,
# 'deps.sh windows' and 'deps.sh windows32' for the 64- and 32-bit Windows builds, 'deps.sh web' for the
# browser build, 'deps.sh arm64' for the 64-bit ARM build.
set -euo pipefail

# Building and running the viewer: what the run command needs.
run_packages=(
    build-essential cmake            # compiler and build
    libsdl2-dev libx11-dev           # window and presentation
    libwayland-dev                   # the window natively on Wayland
    libdecor-0-plugin-1-cairo        # its title bar and close box where the compositor draws none (GNOME)
)
# Building the Debian package adds langton-sim, its manual page and CPack's tools.
package_packages=(
    help2man                         # the manual page of langton-sim
    dpkg-dev                         # dpkg-shlibdeps, for the dependencies of the Debian package
    file                             # CPack's DEB generator finds the binaries with it
)
# The test command needs everything.
packages=(
    "${run_packages[@]}" "${package_packages[@]}"
    pkg-config
    libpng-dev libgif-dev zlib1g-dev # the tests read the pictures and animations langton-sim writes
    clang libclang-rt-14-dev         # the sanitizer build
    llvm                             # llvm-symbolizer, for the sanitizers' reports
    libgtest-dev libbenchmark-dev    # tests and benchmarks
    xvfb python3-xlib x11-utils xdotool imagemagick # end-to-end tests under a virtual X server
    openbox                          # ... with a window manager that dies before the map
    sway grim weston                 # ... and natively under headless Wayland compositors
    desktop-file-utils               # checking the installed menu entry
    lintian appstream                # checking the Debian package and its AppStream metadata
)
# The Windows builds (scripts/build-windows.sh) ask for these with 'deps.sh windows' (64-bit) and
# 'deps.sh windows32' (32-bit, which adds i386 to dpkg's architectures for Wine's 32-bit side).
windows_common_packages=(
    cmake googletest                 # GoogleTest's sources, built for Windows
    wine wine64                      # running the Windows tests, in a 64-bit Windows
    xvfb openbox python3-xlib        # their screen, a window manager, the end-to-end checks
    "${run_packages[@]}" help2man    # the native langton-sim that langton-sim.exe is held to
    icoutils                         # icotool: the program's icon from the PNGs
    wixl msitools                    # the MSI installer, and its tables read back
)
windows_packages=("${windows_common_packages[@]}" g++-mingw-w64-x86-64-posix) # with std::thread
windows32_packages=("${windows_common_packages[@]}" g++-mingw-w64-i686-posix wine32:i386)
# The browser build (scripts/build-web.sh) asks for these with 'deps.sh web': the page's tests compare
# it with a native langton-sim, built beside it.
web_packages=(
    emscripten                       # the compiler, with its own clang, node's acorn and its libraries
    googletest                       # GoogleTest's sources, built with emscripten
    chromium                         # the page's tests, headless
    "${run_packages[@]}" help2man    # the native langton-sim
)
# The 64-bit ARM build (scripts/build-arm64.sh) asks for these with 'deps.sh arm64': the cross compiler, the
# arm64 libraries beside the native ones (multiarch), and the emulator that runs the tests.
arm64_packages=(
    cmake g++-aarch64-linux-gnu      # the cross compiler
    libsdl2-dev:arm64 libx11-dev:arm64 libwayland-dev:arm64 # the viewer's libraries, for arm64
    help2man                         # the manual page of langton-sim
    libgtest-dev:arm64               # the tests
    libpng-dev:arm64 libgif-dev:arm64 zlib1g-dev:arm64 # ... which read langton-sim's pictures
    qemu-user-static                 # running them, under binfmt_misc
    xvfb python3-xlib x11-utils xdotool imagemagick openbox sway grim weston # the viewer's end-to-end checks
    desktop-file-utils               # checking the installed menu entry
    dpkg-dev file lintian appstream  # the Debian package, its dependencies and its checks
)
# Node from elsewhere (nodesource's, say) comes with its own npm, and Debian's npm package would
# conflict with it: Debian's node and npm are installed only where no node or npm is found.
command -v node >/dev/null || web_packages+=(nodejs)
command -v npm >/dev/null || web_packages+=(npm)
[ "${1:-}" = windows ] && packages=("${windows_packages[@]}")
[ "${1:-}" = windows32 ] && packages=("${windows32_packages[@]}")
[ "${1:-}" = arm64 ] && packages=("${arm64_packages[@]}")
[ "${1:-}" = web ] && packages=("${web_packages[@]}")
[ "${1:-}" = run ] && packages=("${run_packages[@]}")
[ "${1:-}" = package ] && packages=("${run_packages[@]}" "${package_packages[@]}")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Packages of another architecture beside the native ones: apt must know it before it reads the lists.
foreign=""
[ "${1:-}" = arm64 ] && foreign=arm64
[ "${1:-}" = windows32 ] && foreign=i386
add_architecture=""
[ -z "$foreign" ] || add_architecture="dpkg --add-architecture $foreign && "
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    # Without sudo, or with a sudo that refuses this user, say in one line what root has to run, rather than
    # fail on a missing command or in the middle of sudo's errors. sudo may ask for a password only where
    # there is a terminal to type it on.
    as_root="as root, run: ${add_architecture}apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    if ! command -v sudo >/dev/null 2>&1; then
        echo "scripts/deps.sh: packages are missing and this user is not root and has no sudo; $as_root" >&2
        exit 1
    fi
    if ! sudo -n true 2>/dev/null && ! { (: </dev/tty) 2>/dev/null && sudo -v </dev/tty; }; then
        echo "scripts/deps.sh: packages are missing and this user is not root and sudo refused it; $as_root" >&2
        exit 1
    fi
    sudo=(sudo)
fi
source "$(dirname "$0")/steps.sh"
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
    step "dpkg --add-architecture $foreign" "${sudo[@]}" dpkg --add-architecture "$foreign"
fi
step "apt-get update" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
step "apt-get install: ${missing[*]}" \
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
