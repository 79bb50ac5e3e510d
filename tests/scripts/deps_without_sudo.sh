#!/usr/bin/env bash
# scripts/deps.sh run by a user who is not root, with packages missing, on a machine without sudo and on
# one whose sudo refuses the user: one line on standard error with the apt-get line to run as root, a
# non-zero exit, and nothing tried.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
# A PATH of its own: the few commands the script needs, a user id other than root, and a package
# database in which nothing is installed. No apt-get.
for command in grep env; do
    ln -s "$(command -v "$command")" "$bin/$command"
done
printf '#!/bin/sh\necho 1000\n' >"$bin/id"
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
chmod +x "$bin/id" "$bin/dpkg-query"
# A sudo that refuses: it notes what it was asked, and a sudo asked to run anything but "true" or to check
# the user's credentials has been asked to install.
cat >"$bin/refusing-sudo" <<'SUDO'
#!/bin/sh
echo "$*" >>"$SUDO_ASKED"
exit 1
SUDO
chmod +x "$bin/refusing-sudo"

failures=0
for case in "no sudo" "a sudo that refuses this user"; do
    rm -f "$bin/sudo" "$bin/asked"
    [ "$case" = "no sudo" ] || ln -s refusing-sudo "$bin/sudo"
    status=0
    PATH=$bin SUDO_ASKED=$bin/asked /bin/bash "$root/scripts/deps.sh" run >"$bin/out" 2>"$bin/err" </dev/null || status=$?
    fail() {
        echo "FAILED ($case): $1"
        echo "exit status $status; standard output:"; cat "$bin/out"
        echo "standard error:"; cat "$bin/err"
        failures=$((failures + 1))
    }
    if [ "$status" -eq 0 ]; then fail "exit status 0"
    elif [ "$status" -eq 127 ]; then fail "a command was not found"
    elif [ -s "$bin/out" ]; then fail "something on standard output"
    elif [ "$(wc -l <"$bin/err")" -ne 1 ]; then fail "not one line on standard error"
    elif ! grep -q 'as root' "$bin/err"; then fail "the line does not say to run it as root"
    elif ! grep -Eq 'apt-get install -y --no-install-recommends( [a-z0-9.+-]+)+$' "$bin/err"; then
        fail "the line does not end in an apt-get line"
    elif grep -qvx -e 'true' -e '-n true' -e '-v' "$bin/asked" 2>/dev/null; then
        fail "sudo was asked to run $(grep -vx -e 'true' -e '-n true' -e '-v' "$bin/asked" | head -1)"
    else
        for package in build-essential cmake libsdl2-dev; do # some of the viewer's packages, all missing here
            grep -q " $package\( \|\$\)" "$bin/err" || fail "the apt-get line leaves out $package"
        done
    fi
    [ "$case" = "no sudo" ] || [ -s "$bin/asked" ] || fail "sudo was never asked: the case tested nothing"
done
[ $failures -eq 0 ] || exit 1
echo "deps.sh without sudo, and with a sudo that refuses: one line, exit $status"
