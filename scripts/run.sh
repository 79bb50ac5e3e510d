#!/usr/bin/env bash
# Builds the program (Release, in build/) and runs it there, beside the langton.txt that it reads.
# Installing and building show one line per step; their whole output goes to build/run.log, and a
# failed step shows its last lines. Where the program can find no display, or the X server DISPLAY names
# does not answer, this says so in one line before running it (the program itself says nothing and ends
# at once).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
jobs=${LANGTON_JOBS:-$(nproc)}
# The viewer alone, which needs only what 'deps.sh run' installs. A build folder that is already
# configured (by the test command, say) keeps its tests and tools.
options=()
[ -f build/CMakeCache.txt ] || options=(-DLANGTON_TESTS=OFF -DLANGTON_BENCHMARKS=OFF -DLANGTON_TOOLS=OFF)
mkdir -p build
log=build/run.log
set +e
(
    set -e
    bash scripts/deps.sh run
    step "configuring build/" cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${options[@]}"
    step "building build/langton ($jobs jobs)" cmake --build build -j "$jobs" --target langton
) 2>&1 | show_steps "$log"
status=$?
set -e
if [ $status -ne 0 ]; then
    echo "scripts/run.sh: stopped before the viewer could run (exit $status); the whole output is in $log" >&2
    exit $status
fi

# Whether the X server that DISPLAY names answers, as Xlib reaches it: a local display's abstract socket,
# then its socket file; a host's TCP port 6000 + N. It answers when it replies to a connection set-up within
# 3 s (refused or not, cookie or not). Perl, which every Debian has, speaks to the socket; a name of another
# form counts as answering, since this cannot tell.
x_server_answers() { # display name
    command -v perl >/dev/null 2>&1 || return 0
    perl -MSocket=:DEFAULT,getaddrinfo -e '
        my ($protocol, $host, $number) = $ARGV[0] =~ m{^(?:(\w+)/)?([^/]*?):(\d+)(?:\.\d+)?$} or exit 0;
        my @addresses;
        if (($host eq "" || $host eq "unix") && (!defined $protocol || $protocol eq "unix")) {
            @addresses = map { [AF_UNIX, pack_sockaddr_un($_)] } "\0/tmp/.X11-unix/X$number", "/tmp/.X11-unix/X$number";
        } else {
            my ($error, @found) = getaddrinfo($host, 6000 + $number, {socktype => SOCK_STREAM});
            @addresses = map { [$_->{family}, $_->{addr}] } @found;
        }
        for my $address (@addresses) {
            socket(my $connection, $address->[0], SOCK_STREAM, 0) or next;
            connect($connection, $address->[1]) or next;
            # Set-up: little-endian, protocol 11.0, no authorisation. Any reply is an answer.
            syswrite($connection, pack("A1 x v v v v x2", "l", 11, 0, 0, 0));
            my $ready = "";
            vec($ready, fileno($connection), 1) = 1;
            exit(select($ready, undef, undef, 3) > 0 && sysread($connection, my $reply, 1) ? 0 : 1);
        }
        exit 1;
    ' "$1"
}

# Where the program looks: X11 through DISPLAY, Wayland through WAYLAND_SOCKET, WAYLAND_DISPLAY or, as
# libwayland does without them, the socket wayland-0 in XDG_RUNTIME_DIR.
if [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${WAYLAND_SOCKET:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/wayland-0" ]; then
    if [ -z "${DISPLAY:-}" ]; then
        echo "scripts/run.sh: found no display (DISPLAY, WAYLAND_DISPLAY and WAYLAND_SOCKET unset, no wayland-0" \
            "socket), so the viewer opens no window and ends at once: run this from a terminal in a desktop" \
            "session, or over ssh -X from one" >&2
    elif ! x_server_answers "$DISPLAY"; then
        echo "scripts/run.sh: no display answered (no X server answers at DISPLAY=$DISPLAY, and no Wayland display" \
            "is set), so the viewer opens no window and ends at once: a display that has gone, or an ssh -X" \
            "session whose link has; run this from a terminal in a desktop session, or over a new ssh -X" >&2
    fi
fi
cd build
exec ./langton
