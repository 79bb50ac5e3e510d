# bench/headless-sway.sh, sourced by the viewer benchmarks that run on Wayland: a runtime folder of its
# own for headless sway, rendering with pixman (no GPU). sway refuses root, so a root caller runs it as
# nobody. After start_sway NAME: runtime (the folder, made from NAME), sway (its process) and, once
# wait_for_sway has returned, socket (its Wayland socket's name in runtime).
start_sway() {
    runtime=$(mktemp -d "/tmp/$1.XXXXXX")
    local as=()
    if [ "$(id -u)" -eq 0 ]; then
        chown 65534:65534 "$runtime"
        as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    chmod 700 "$runtime"
    printf 'output HEADLESS-1 resolution 1280x800\nxwayland disable\n' > "$runtime/config"
    [ "$(id -u)" -eq 0 ] && chown 65534:65534 "$runtime/config"
    env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman "${as[@]}" sway -c "$runtime/config" >/dev/null 2>&1 &
    sway=$!
}

# Waits up to 10 s for sway's socket, and for any file given to be written; fails saying which did not start.
wait_for_sway() {
    socket=
    local ready
    for _ in $(seq 100); do
        socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n 1)
        ready=yes
        for file in "$@"; do [ -s "$file" ] || ready=; done
        [ -n "$socket" ] && [ -n "$ready" ] && return 0
        sleep 0.1
    done
    [ -n "$socket" ] || { echo "sway did not start" >&2; exit 1; }
}
