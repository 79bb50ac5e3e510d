#!/usr/bin/python3
"""How early a quit signal still kills the viewer: SIGTERM sent 0, 1, 2 ... ms after the program's exec,
several times each, under one Xvfb; counts the runs that the signal killed (status 143 in a shell)
rather than ended with exit code 0.

Usage: bench/early-signal.py PATH-TO-LANGTON [--up-to MS] [--runs N]
The delay is measured from the moment the exec succeeded (Popen returns once the child has exec'ed).
Runs under Debian's /usr/bin/python3.
"""
import argparse
import os
import select
import signal
import subprocess
import time


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 30)
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--up-to", type=int, default=20, help="the last delay, in milliseconds")
    parser.add_argument("--runs", type=int, default=10, help="runs for each delay")
    arguments = parser.parse_args()
    binary = os.path.abspath(arguments.binary)
    server, name = start_xvfb()
    environment = {key: value for key, value in os.environ.items() if key not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    environment["DISPLAY"] = name
    try:
        print("delay_ms\tkilled\truns\tother")
        for delay in range(arguments.up_to + 1):
            killed = other = 0
            for _ in range(arguments.runs):
                process = subprocess.Popen([binary], cwd=os.path.dirname(binary), env=environment,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                started = time.monotonic()
                while time.monotonic() - started < delay / 1000:
                    pass  # a busy wait: sleeping would add the scheduler's own delay
                process.send_signal(signal.SIGTERM)
                code = process.wait(timeout=30)
                if code == -signal.SIGTERM:
                    killed += 1
                elif code != 0:
                    other += 1
            print("%d\t%d\t%d\t%d" % (delay, killed, arguments.runs, other), flush=True)
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
