#!/usr/bin/python3
"""End-to-end checks of the real langton.exe under Wine, on the test session's X server.

Usage: program_under_wine.py CHECK PATH-TO-LANGTON.EXE --session SCRIPT --home FOLDER
           --expected-generations HELPER.EXE [--save-pictures FOLDER]
SCRIPT is tests/win32/wine-session.sh and FOLDER its home in the build folder; the session (Xvfb, a
window manager and a wineserver) is up while the checks run. HELPER.EXE prints the generations the
program should show (tests/e2e/ExpectedGenerations.cpp, built for Windows), and runs under Wine too.
The screen, the picture and the generations are read with the Linux checks' own helpers.
Runs under Debian's /usr/bin/python3, which has python3-xlib.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from program_under_xvfb import (CLIENT_SIZE, GREY, TITLE, CheckFailed, Generations, Program,  # noqa: E402
                                check, colour_counts, request_close, run_check, save_picture, window_rgb,
                                write_invalid_state_rules)
from Xlib import X, display as xdisplay, error as xerror  # noqa: E402

# Wine's DestroyWindow and the end of its process add a second or so to a Linux program's close.
CLOSE_SECONDS = 2.0


class SessionScreen:
    """The X server of the Wine session, which the wrapper points every Windows program at."""

    def __init__(self, home):
        with open(os.path.join(home, "display")) as number:
            self.name = number.read().strip()
        self.connection = xdisplay.Display(self.name)

    def close(self):
        self.connection.close()

    def windows_titled(self, title):
        """The viewable windows with this title anywhere in the tree: a window manager's frame
        holds the program's own X window, which is the client area."""
        found, pending = [], [self.connection.screen().root]
        while pending:
            try:
                children = pending.pop().query_tree().children
            except xerror.XError:
                continue
            for window in children:
                try:
                    if window.get_wm_name() == title and window.get_attributes().map_state == X.IsViewable:
                        found.append(window)
                except xerror.XError:
                    continue  # gone meanwhile
                pending.append(window)
        return found

    def find_program_window(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows_titled(TITLE)
            if found:
                check(len(found) == 1, "%d windows titled %r" % (len(found), TITLE))
                return found[0]
            time.sleep(0.05)
        raise CheckFailed("no viewable window titled %r appeared within %.0f s" % (TITLE, timeout))


class WineProgram(Program):
    """langton.exe under Wine through the session's wrapper, by default in its own folder. The
    process is Wine's loader running the program: its exit code and output are the program's."""

    def __init__(self, tools, folder=None):
        self.process = subprocess.Popen(
            ["bash", tools.session, tools.home, "run", tools.binary], cwd=folder or os.path.dirname(tools.binary),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class WineGenerations(Generations):
    """The generations from the Windows build of the helper, under Wine."""

    def __init__(self, tools, rules, last):
        self.command = ["bash", tools.session, tools.home, "run", tools.expected_generations, rules, str(last)]
        self.process = self.start()
        self.last = last
        self.number = -1
        self.started_again = False

    def start(self):
        return subprocess.Popen(self.command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, bufsize=1 << 20)

    def read_line(self):
        line = self.process.stdout.readline()
        # Once in a CI run the helper ended under Wine before its first line, without a word, right after
        # the program had closed; run alone it never did. It is the reference here, not what is tested:
        # it is started once more then, and a second such end is reported.
        if not line and self.number == -1 and not self.started_again and self.process.wait() != 0:
            self.started_again = True
            self.process.stdout.close()
            self.process.stderr.close()
            self.process = self.start()
            line = self.process.stdout.readline()
        return line


def drawn(shot):
    return shot.count(0) != len(shot)


class ShownProgram:
    """The program in folder with its window up, for screenshots while it runs; close() closes the
    window and expects a clean, quick exit."""

    def __init__(self, tools, folder=None):
        self.screen = SessionScreen(tools.home)
        self.program = WineProgram(tools, folder)
        try:
            self.window = self.screen.find_program_window(20)
        except BaseException:
            self.stop()
            raise

    def shot(self):
        check(self.program.process.poll() is None, "the program ended by itself")
        return window_rgb(self.screen, self.window)

    def close(self):
        request_close(self.screen, self.window)
        elapsed = self.program.expect_clean_exit(10)
        check(elapsed <= CLOSE_SECONDS, "ended %.2f s after WM_DELETE_WINDOW" % elapsed)
        return elapsed

    def stop(self):
        self.program.stop()
        self.screen.close()


def screenshots(tools, folder, delays):
    """One screenshot after each delay, counted from the moment the window appeared, then a clean close."""
    shown = ShownProgram(tools, folder)
    try:
        shots = []
        for delay in delays:
            time.sleep(delay)
            shots.append(shown.shot())
        return shots, shown.close()
    finally:
        shown.stop()


# Wine's window surface hands each frame to the X server with XShmPutImage and does not wait for the
# server to read it, so drawing the next frame can reach the shared memory while the put is still
# being read: now and then a screenshot shows one generation's upper rows over the rest of the one
# before, until the next frame, the seam even running through a row of cells. A shot that is not a
# generation, pixel for pixel, is taken again while the program runs, at most RETAKES times. A program
# that drew part frames or wrong pixels would fail every take.
RETAKES = 2


def shown_generation(tools, shown, shot, rules, last, label):
    """The generation (number, cells) that a screenshot of the running program shows, pixel for pixel,
    and the shot that showed it."""
    for take in range(RETAKES + 1):
        with WineGenerations(tools, rules, last) as generations:
            try:
                return generations.find(shot, label), shot
            except CheckFailed as failure:
                if take == RETAKES:
                    raise
                print("%s; taken again" % failure)
        shot = shown.shot()


def check_window(tools):
    shown = ShownProgram(tools)
    try:
        geometry = shown.window.get_geometry()
        check((geometry.width, geometry.height) == CLIENT_SIZE,
              "client area %dx%d" % (geometry.width, geometry.height))
        deadline = time.monotonic() + 10
        while not drawn(shown.shot()):
            check(time.monotonic() < deadline, "the window stayed black for 10 s")
            time.sleep(0.05)
        elapsed = shown.close()
        check(not shown.screen.windows_titled(TITLE), "the window is still there")
        print("client area %dx%d; ended %.3f s after WM_DELETE_WINDOW with exit code 0"
              % (geometry.width, geometry.height, elapsed))
    finally:
        shown.stop()


def check_picture(tools):
    rules = os.path.join(os.path.dirname(tools.binary), "langton.txt")
    shown = ShownProgram(tools)
    try:
        time.sleep(1.5)
        earlier_time = time.monotonic()
        (earlier_number, _), earlier = shown_generation(tools, shown, shown.shot(), rules, 3000,
                                                        "the earlier screenshot")
        time.sleep(0.5)
        seconds = time.monotonic() - earlier_time
        (later_number, _), later = shown_generation(tools, shown, shown.shot(), rules, 3000,
                                                    "the later screenshot")
        shown.close()
    finally:
        shown.stop()
    save_picture(tools.save_pictures, "wine-earlier", earlier)
    save_picture(tools.save_pictures, "wine-later", later)
    check(later_number > earlier_number, "the picture did not move on from generation %d (now %d)"
          % (earlier_number, later_number))
    check(earlier_number >= 1, "the seed was shown")
    colours = colour_counts(earlier)
    print("screenshots %.1f s apart: generations %d and %d, about %.0f frames per second; colours of "
          "generation %d: %r" % (seconds, earlier_number, later_number,
                                 (later_number - earlier_number) / seconds, earlier_number, colours))


def check_pacing(tools):
    shown = ShownProgram(tools)
    try:
        time.sleep(1.0)
        wall_start, cpu_start = time.monotonic(), shown.program.cpu_seconds()
        time.sleep(3.0)
        wall, cpu = time.monotonic() - wall_start, shown.program.cpu_seconds() - cpu_start
        print("CPU %.3f s over %.2f s: %.0f%% of one core" % (cpu, wall, 100 * cpu / wall))
        check(cpu / wall < 0.5, "the program used %.0f%% of a core" % (100 * cpu / wall))
        shown.close()
    finally:
        shown.stop()


def check_black_field(tools):
    cases = [
        ("no langton.txt", lambda folder: None),
        ("a directory named langton.txt", lambda folder: os.mkdir(os.path.join(folder, "langton.txt"))),
        ("an empty langton.txt", lambda folder: open(os.path.join(folder, "langton.txt"), "wb").close()),
    ]
    for name, make in cases:
        with tempfile.TemporaryDirectory() as folder:
            make(folder)
            (first, later), _ = screenshots(tools, folder, (0.5, 0.5))
        for label, shot in (("first screenshot", first), ("one half a second later", later)):
            check(not drawn(shot), "%s: the %s is not black: %r" % (name, label, colour_counts(shot)))
        print("%s: black, closed with exit code 0" % name)


def check_invalid_states(tools):
    with tempfile.TemporaryDirectory() as folder:
        rules = os.path.join(folder, "langton.txt")
        write_invalid_state_rules(tools.binary, rules)
        # The loop falls apart within ten generations; from then on the picture repeats every two,
        # the background blinking between -1 (grey) and 0: a few shots catch both.
        shown = ShownProgram(tools, folder)
        try:
            time.sleep(1.0)
            shots = []
            for _ in range(4):
                shots.append(shown.shot())
                time.sleep(0.03)
            found = []
            for index, shot in enumerate(shots):
                (number, cells), shot = shown_generation(tools, shown, shot, rules, 300, "screenshot %d" % index)
                save_picture(tools.save_pictures, "wine-invalid-%d" % index, shot)
                found.append((number, colour_counts(shot).get(GREY, 0), any(state in cells for state in b"89-")))
            shown.close()
        finally:
            shown.stop()
    check(any(grey > 0 for _, grey, _ in found), "no grey in generations %r" % [number for number, _, _ in found])
    check(all((grey > 0) == outside for _, grey, outside in found), "grey where no state lies outside the "
          "palette, or such a state not grey: %r" % found)
    print("generations on screen, pixel for pixel, with their grey pixels: %r"
          % [(number, grey) for number, grey, _ in found])


CHECKS = {
    "WindowAppearsAndCloses": check_window,
    "PictureIsAGeneration": check_picture,
    "PresentationIsPaced": check_pacing,
    "BlackFieldWithoutRules": check_black_field,
    "InvalidStatesDrawnGrey": check_invalid_states,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("binary")
    parser.add_argument("--session", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--expected-generations", required=True)
    parser.add_argument("--save-pictures")
    tools = parser.parse_args()
    for path in ("binary", "session", "home", "expected_generations"):
        setattr(tools, path, os.path.abspath(getattr(tools, path)))
    return run_check(lambda: CHECKS[tools.check](tools))


if __name__ == "__main__":
    sys.exit(main())
