# shellcheck shell=bash
# soak/xvfb-session.sh: sourced by the soak scripts. A private Xvfb server, and the program run on it.

# Starts Xvfb on a free display and exports DISPLAY; XVFB_PID is the server's process.
start_xvfb() {
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    local waited=0
    # The server writes its display number once it accepts clients.
    while [ ! -s "$number_file" ]; do
        if ! is_running "$XVFB_PID" || [ "$waited" -ge 100 ]; then
            echo "Xvfb did not start" >&2
            rm -f "$number_file"
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    DISPLAY=:$(head -n 1 "$number_file")
    export DISPLAY
    rm -f "$number_file"
}

stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}

# VmRSS of a process in kB, empty once it has ended.
resident_kb() {
    sed -n "s/^VmRSS:[[:space:]]*\([0-9]*\) kB$/\1/p" "/proc/$1/status" 2>/dev/null || true
}

# True while process $1 runs; a child that has ended but is not yet reaped counts as ended.
is_running() {
    local state
    state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1)
    [ -n "$state" ] && [ "$state" != Z ]
}

# shellcheck disable=SC2034 # PROGRAM_STATUS is read by the scripts that source this file
# Waits up to $2 seconds for process $1, a child of this shell, to end; PROGRAM_STATUS gets its exit code
# (empty when it did not end, after which it is killed).
wait_for_exit() {
    local pid=$1 limit=$2 waited=0
    PROGRAM_STATUS=
    while is_running "$pid" && [ "$waited" -lt $((limit * 10)) ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if is_running "$pid"; then
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return 1
    fi
    PROGRAM_STATUS=0
    wait "$pid" || PROGRAM_STATUS=$?
}
