#!/usr/bin/env bash
# bash tests/scripts/checkout_anywhere.sh [CMAKE OPTION]...: the checkout copied to a folder whose path has a
# space and non-ASCII letters, inside a folder only its owner may enter (mode 700: for root, the case of a
# clone in /root), configured there with the options given, built (the program, langton-sim and its manual
# page, which help2man makes through a shell), and a few end-to-end checks run there: those that preload a
# library (LD_PRELOAD splits at spaces), the one that runs a case as nobody (who cannot enter the folder),
# and, for a sanitizer build, the leak check (whose suppressions file lies in the checkout). Sourced steps
# show one line each; the last line says what ran. About 20 s on 6 jobs for the sanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/steps.sh"
jobs=${LANGTON_JOBS:-$(nproc)}
start=$SECONDS

scratch=$(mktemp -d) # mode 700
trap 'rm -rf "$scratch"' EXIT
checkout="$scratch/my projects/läufe"
mkdir -p "$checkout"
# What the checkout holds as it is now, edits included, and nothing of its build folders.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard \
        | while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done \
        | tar --null -T - -cf -) | tar -xf - -C "$checkout"
else
    tar -C "$root" --exclude='./build*' -cf - . | tar -xf - -C "$checkout"
fi

build="$checkout/build"
sanitized=false
[[ " $* " != *" -DLANGTON_SANITIZE=ON "* ]] || sanitized=true
step "configuring a checkout in a folder of its own ($scratch)" \
    cmake -S "$checkout" -B "$build" -DLANGTON_TESTS=ON -DLANGTON_TOOLS=ON "$@"
step "building the program, langton-sim, its manual page and the checks' helpers there ($jobs jobs)" \
    cmake --build "$build" -j "$jobs" --target langton langton-sim langton-sim-manual-page langton-sdl-seams \
    langton-expected-generations langton-bare-present-loop
checks=(WindowAppears PictureIsAGeneration BlackFieldWithoutRules RefusedRendererEndsAtOnce)
step "testing there: ${checks[*]}" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "^EndToEnd\\.($(IFS='|'; echo "${checks[*]}"))\$" \
    --no-tests=error
ran=("${checks[@]}")
if $sanitized; then
    step "the leak check there" bash "$checkout/soak/leak-check.sh" "$build/langton"
    ran+=(leak-check.sh)
fi
echo "a checkout in \"$checkout\" ($(stat -c %a "$scratch") on $scratch): built there, and passed there:" \
    "${ran[*]}; in $((SECONDS - start)) s"
