# Sourced by the scripts. A script's noisy commands (apt-get, cmake, ctest, npm) run as steps:
#   step WHAT COMMAND...   prints "-> WHAT", runs COMMAND with its standard error on standard output,
#                          prints "<- WHAT: done in N s" or "<- WHAT: failed (exit S) after N s", and
#                          returns COMMAND's status. COMMAND is a command, not a function: errexit does
#                          not reach into a function called from a condition.
#   ... | show_steps LOG   writes every line it reads to LOG and shows on its standard output what a
#                          person follows (steps.awk says what): each step's "->" line, what a step's
#                          tools say about failures and warnings, ctest's results and every line printed
#                          outside a step; a failed step's last lines unless ctest already showed why.
# A script run alone, not through show_steps, shows everything.
steps_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

step() { # what, command...
    local what=$1 start=$SECONDS status=0
    shift
    echo "-> $what"
    "$@" 2>&1 || status=$?
    if [ $status -eq 0 ]; then
        echo "<- $what: done in $((SECONDS - start)) s"
    else
        echo "<- $what: failed (exit $status) after $((SECONDS - start)) s"
    fi
    return $status
}

show_steps() { # log file
    local options=()
    # mawk reads its input in blocks unless told otherwise, which would hold the terminal back.
    case $(awk -W version 2>/dev/null) in *mawk*) options=(-W interactive) ;; esac
    awk "${options[@]}" -v logfile="$1" -f "$steps_folder/steps.awk"
}

# The display numbers that the end-to-end checks drew again because another server held them
# (tests/e2e/e2e_support.py), from the log the test run named in LANGTON_E2E_REDRAWN_LOG: said at the
# phase's end, where a person reads.
redrawn_displays() { # log
    local count=0
    [ ! -f "$1" ] || count=$(wc -l <"$1")
    echo "End-to-end checks: display numbers drawn again, as another server held them: $count"
    [ "$count" = 0 ] || sed 's/^/  /' "$1"
}
