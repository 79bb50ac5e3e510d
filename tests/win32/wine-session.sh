#!/usr/bin/env bash
# Runs the Windows tests under Wine, in a Wine prefix and on a virtual X server of the build folder's own.
#
#   wine-session.sh HOME start          a test run begins: the prefix, an Xvfb with a window manager,
#                                       and one wineserver that stays until stop
#   wine-session.sh HOME run PROGRAM... runs a Windows program there
#   wine-session.sh HOME test PROGRAM... the same for a test program (the tests' emulator): one that
#                                       Wine ends before it starts is run once more, and that is noted
#                                       in HOME/reruns.log
#   wine-session.sh HOME stop           the test run ends: the server, the window manager and Xvfb go
#
# HOME holds the prefix, Mesa's cache, the logs and the display's number. Everything that starts in
# the background writes to the logs there: Wine's helpers keep inherited descriptors open, and a test
# runner waiting for the end of a pipe would then wait for ever.
set -euo pipefail
# A failure of this script must never look like a test that failed without a word.
trap 'echo "wine-session.sh: \"$BASH_COMMAND\" failed with status $?" >&2' ERR

home=$(realpath -m "$1")
mode=$2
shift 2
mkdir -p "$home/logs"

export WINEPREFIX=$home/prefix
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installer dialogs, no menu entries or file associations in the user's desktop, and
# no debugger waiting on a crashed test.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export XDG_CACHE_HOME=$home/cache
export XDG_CONFIG_HOME=$home/config
export XDG_DATA_HOME=$home/data

# The 64-bit loader runs both kinds of program, as 64-bit Windows does: a 32-bit one goes on to Wine's
# 32-bit side (Debian's wine32), and fails to start where that is missing. The prefix is a 64-bit one
# for both, with the 32-bit system folder and Program Files of its own.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wine=${WINE_SESSION_LOADER:-$wine} # a stand-in, for the checks of this script
export WINELOADER=$wine
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# Makes the prefix once; several tests may ask for it at the same time.
ensure_prefix() {
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            "$wine" wineboot -i >>"$home/logs/wineboot.log" 2>&1 </dev/null
            "$wineserver" -w
        fi
    ) 9>"$home/prefix.lock"
}

# Wine keeps its server's socket in a folder named after the prefix's device and inode: under
# /run/user/UID/wine where the user has that folder (a desktop login), else, in Debian's Wine, in a
# private temporary folder whose name it writes into the prefix.
server_socket_exists() {
    local device inode folder
    read -r device inode < <(stat -c '%d %i' "$WINEPREFIX")
    folder=${TMPDIR:-/tmp}/.wine-$(id -u)
    if [ -d "/run/user/$(id -u)" ] && [ -r "/run/user/$(id -u)" ]; then
        folder=/run/user/$(id -u)/wine
    elif [ -f "$WINEPREFIX/wineserver" ]; then
        folder=${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver")
    fi
    [ -S "$(printf '%s/server-%x-%x/socket' "$folder" "$device" "$inode")" ]
}

# A server that outlives its clients for the given seconds (none: until killed). Where one runs
# already, the new one ends at once.
start_server() {
    setsid "$wineserver" "$@" </dev/null >>"$home/logs/wineserver.log" 2>&1 &
    # The socket appears when the server is up; its clients would otherwise start one of their own.
    for _ in $(seq 250); do
        server_socket_exists && break
        sleep 0.02
    done
}

# The machine a Windows executable is built for, in hex (8664: x86-64, 14c: x86); nothing for what is
# no such file, as Wine's own programs named without a path.
pe_machine() {
    [ -f "$1" ] || return 0
    local header
    header=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 0
    [ -n "$header" ] || return 0
    local machine
    machine=$(od -An -tx2 -j$((header + 4)) -N2 "$1" 2>/dev/null | tr -d ' ') || return 0
    [ -z "$machine" ] || printf '%x\n' $((16#$machine))
}

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

case $mode in
start)
    ensure_prefix
    if ! alive "$home/xvfb.pid"; then
        fifo=$home/display.fifo
        rm -f "$fifo" && mkfifo "$fifo"
        setsid Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp 7>"$fifo" </dev/null \
            >>"$home/logs/xvfb.log" 2>&1 &
        echo $! >"$home/xvfb.pid"
        read -r -t 30 number <"$fifo"
        rm -f "$fifo"
        echo ":$number" >"$home/display"
        # A window manager, as on a desktop: without one Wine waits two seconds at every window's end
        # for a withdrawal that nobody confirms.
        DISPLAY=:$number setsid openbox --sm-disable </dev/null >>"$home/logs/openbox.log" 2>&1 &
        echo $! >"$home/openbox.pid"
        # The pointer to the lower right corner, off every window the tests open: a window that
        # appears under it gets a mouse move that no test asked for.
        /usr/bin/python3 -c 'import sys; from Xlib import display
screen = display.Display(sys.argv[1]); screen.screen().root.warp_pointer(1023, 767); screen.sync()' ":$number"
    fi
    # The session's server must be one that never ends by itself. Listing the tests at build time leaves
    # one that ends 30 s after its last program has gone, and a new server cannot take over from one
    # that is still up: so that one is ended first.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    status=0
    setsid "$wineserver" -p </dev/null >>"$home/logs/wineserver.log" 2>&1 || status=$?
    if [ $status != 0 ]; then
        echo "wine-session.sh: the session's wineserver did not start (status $status: 2 is another server" \
            "holding $WINEPREFIX)" >&2
        exit 1
    fi
    # Wine's services start with the first program and then stay with the server: started here, they
    # hold the log open rather than the first test's output.
    "$wine" wineboot </dev/null >>"$home/logs/wineboot.log" 2>&1
    ;;
run | test)
    ensure_prefix
    if alive "$home/xvfb.pid" && [ -f "$home/display" ]; then
        DISPLAY=$(cat "$home/display")
        export DISPLAY
    else
        unset DISPLAY # outside a test run, as when the build lists the tests
    fi
    unset WAYLAND_DISPLAY
    start_server -p30
    # A 32-bit program runs under the 32-bit loader itself: through the 64-bit one it would be started
    # as a process of its own, by start.exe, and this process would not be the program (its CPU time,
    # its signals).
    if [ -z "${WINE_SESSION_LOADER:-}" ] && [ "$(pe_machine "$1")" = 14c ]; then
        wine=/usr/lib/wine/wine
    fi
    [ "$mode" = test ] || exec "$wine" "$@"
    # Now and then Wine ends a program with status 1 and without a word before the program has started:
    # after 12 to 14 ms, where a program that does nothing took 52 ms or more here. A test program that ends
    # so is run once more; the rerun is said and logged, for the summary of the test run. Any other end
    # stands. The output passes through as it comes, so that a hang shows what came before it.
    quick_ms=${WINE_SESSION_QUICK_MS:-40}
    output=$(mktemp -d)
    trap 'rm -rf "$output"' EXIT
    mkfifo "$output/out" "$output/err"
    # Each stream passes through as it comes, its first byte kept aside: it tells whether anything came.
    pass_on() { # FIRST-BYTE-FILE, from standard input to standard output
        dd bs=1 count=1 of="$1" status=none || true
        cat "$1"
        exec cat
    }
    for attempt in 1 2; do
        pass_on "$output/out.first" <"$output/out" &
        out_pid=$!
        pass_on "$output/err.first" <"$output/err" >&2 &
        err_pid=$!
        started=$EPOCHREALTIME
        status=0
        "$wine" "$@" >"$output/out" 2>"$output/err" </dev/null || status=$?
        ended=$EPOCHREALTIME
        # The program's own output is through once it has ended; a helper of Wine's that kept the
        # descriptors open is not waited for.
        for _ in $(seq 100); do
            kill -0 $out_pid 2>/dev/null || kill -0 $err_pid 2>/dev/null || break
            sleep 0.02
        done
        kill $out_pid $err_pid 2>/dev/null || true
        wait $out_pid $err_pid 2>/dev/null || true
        elapsed_ms=$(((${ended//[.,]/} - ${started//[.,]/}) / 1000))
        if [ $status = 0 ] || [ -s "$output/out.first" ] || [ -s "$output/err.first" ] \
            || [ $elapsed_ms -ge $quick_ms ] || [ $attempt = 2 ]; then
            exit $status
        fi
        note="$* ended with status $status after $elapsed_ms ms without a word; it is run once more"
        echo "wine-session.sh: $note" >&2
        echo "$note" >>"$home/reruns.log"
    done
    ;;
stop)
    "$wineserver" -k 2>/dev/null || true
    for name in openbox xvfb; do
        if alive "$home/$name.pid"; then
            kill "$(cat "$home/$name.pid")" 2>/dev/null || true
        fi
        rm -f "$home/$name.pid"
    done
    rm -f "$home/display"
    ;;
*)
    echo "usage: $0 HOME start|run PROGRAM...|test PROGRAM...|stop" >&2
    exit 2
    ;;
esac
