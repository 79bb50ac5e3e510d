#!/usr/bin/env bash
# scripts/deps.sh run by a user who is not root, on a machine without sudo, with packages missing: one
# line on standard error with the apt-get line to run as root, a non-zero exit, and nothing tried.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
# A PATH of its own: the few commands the script needs, a user id other than root, and a package
# database in which nothing is installed. No sudo, no apt-get.
for command in grep env; do
    ln -s "$(command -v "$command")" "$bin/$command"
done
printf '#!/bin/sh\necho 1000\n' >"$bin/id"
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
chmod +x "$bin/id" "$bin/dpkg-query"

status=0
PATH=$bin /bin/bash "$root/scripts/deps.sh" run >"$bin/out" 2>"$bin/err" || status=$?
fail() {
    echo "FAILED: $1"
    echo "exit status $status; standard output:"; cat "$bin/out"
    echo "standard error:"; cat "$bin/err"
    exit 1
}
[ "$status" -ne 0 ] || fail "exit status 0"
[ "$status" -ne 127 ] || fail "a command was not found"
[ ! -s "$bin/out" ] || fail "something on standard output"
[ "$(wc -l <"$bin/err")" -eq 1 ] || fail "not one line on standard error"
grep -q 'as root' "$bin/err" || fail "the line does not say to run it as root"
grep -Eq 'apt-get install -y --no-install-recommends( [a-z0-9.+-]+)+$' "$bin/err" \
    || fail "the line does not end in an apt-get line"
for package in build-essential cmake libsdl2-dev; do # some of the viewer's packages, all missing here
    grep -q " $package\( \|\$\)" "$bin/err" || fail "the apt-get line leaves out $package"
done
echo "deps.sh without sudo: one line, exit $status"
