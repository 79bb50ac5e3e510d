#!/usr/bin/python3
"""End-to-end checks of the real langton.exe under Wine, on the test session's X server.

Usage: program_under_wine.py CHECK PATH-TO-LANGTON.EXE --session SCRIPT --home FOLDER
           --expected-generations HELPER.EXE [--bare-loop LOOP.EXE] [--save-pictures FOLDER]
SCRIPT is tests/win32/wine-session.sh and FOLDER its home in the build folder; the session (Xvfb, a
window manager and a wineserver) is up while the checks run. HELPER.EXE prints the generations the
program should show (tests/e2e/ExpectedGenerations.cpp, built for Windows), and runs under Wine too.
LOOP.EXE is the bare present loop that the pacing check holds the program against. Screenshots taken
again are noted in FOLDER/retakes.log, for the summary of the test run.
The screen, the picture and the generations are read with the Linux checks' own helpers.
Runs under Debian's /usr/bin/python3, which has python3-xlib.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from program_under_xvfb import (BLUE, CLIENT_SIZE, GREY, RED, TITLE, WHITE, CheckFailed,  # noqa: E402
                                Generations, Program, cells_on_screen, check, colour_counts,
                                describe_difference, differing_bytes, picture_of, request_close, run_check,
                                save_picture, visible_cells, window_rgb, write_invalid_state_rules,
                                VISIBLE_COLUMNS)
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
    """The generations from the Windows build of the helper, under Wine, through the wrapper's test mode,
    which runs it once more if Wine ends it before it starts."""

    def __init__(self, tools, rules, last):
        self.process = subprocess.Popen(["bash", tools.session, tools.home, "test", tools.expected_generations,
                                         rules, str(last)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, bufsize=1 << 20)
        self.last = last
        self.number = -1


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


class NotAGeneration(CheckFailed):
    """A screenshot that shows no generation, whole or torn."""


class TooBusy(CheckFailed):
    """A program that used more CPU than its pacing allows."""


def leading_equal(first, second):
    """How many bytes from the start two byte strings of one length have in common."""
    return len(first) - ((int.from_bytes(first, "big") ^ int.from_bytes(second, "big")).bit_length() + 7) // 8


def trailing_equal(first, second):
    return len(first) - ((int.from_bytes(first, "little") ^ int.from_bytes(second, "little")).bit_length() + 7) // 8


ROW_BYTES = 3 * CLIENT_SIZE[0]


def seam_range(shot, upper, lower, row_bytes):
    """Where a seam may run with whole rows of upper above it and of lower below it, as the range of
    the first row below it, or None if there is no such seam."""
    above = leading_equal(shot, upper) // row_bytes
    below = trailing_equal(shot, lower) // row_bytes
    rows = len(shot) // row_bytes
    return (max(rows - below, 0), min(above, rows)) if above + below >= rows else None


class ShownGenerations:
    """What screenshots of one run of the program show, in the order they were taken, against one
    stream of the generations it should show.

    Wine's window surface hands each frame to the X server with XShmPutImage and does not wait for the
    server to read it, so drawing the next frame can overwrite the shared memory while the put is being
    read: until the next frame, the window then shows generation n+1 in whole pixel rows above a seam,
    anywhere, and generation n below it. Such a shot is torn; any other shot that is not a generation,
    pixel for pixel, is the program's fault."""

    def __init__(self, generations):
        self.generations = generations  # next() gives (number, cells), then None after the last
        self.previous = self.current = None  # (number, cells, visible cells)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.generations.__exit__(*exception)

    def advance(self):
        generation = self.generations.next()
        if generation is None:
            return False
        self.previous, self.current = self.current, generation + (visible_cells(generation[1]),)
        return True

    def torn_between(self, shot, seen):
        """The seam's range if the shot is the current generation over the one before, else None."""
        # The cells are read from the upper pixel row of their boxes: a seam between a box's two rows
        # leaves the cells all of the upper generation.
        if self.previous is None or seam_range(seen, self.current[2], self.previous[2], VISIBLE_COLUMNS) is None:
            return None
        upper, lower = picture_of(self.current[1]), picture_of(self.previous[1])
        if shot in (upper, lower):
            return None  # a whole generation
        return seam_range(shot, upper, lower, ROW_BYTES)

    def find(self, shot, label):
        """("whole", number, cells) for a shot of one generation, ("torn", number, seam range) for one of
        generation number+1 over number, from the last generation found on; NotAGeneration otherwise."""
        seen = cells_on_screen(shot)
        closest = None
        if self.current is None and not self.advance():
            raise NotAGeneration("the helper gave no generation")
        while True:
            number, cells, visible = self.current
            if visible == seen:
                expected = picture_of(cells)
                if shot == expected:
                    return "whole", number, cells
                seam = self.torn_between(shot, seen)
                if seam is None:
                    raise NotAGeneration("%s shows generation %d, but not exactly, and is no torn frame: %s"
                                         % (label, number, describe_difference(shot, expected)))
                return "torn", number - 1, seam
            seam = self.torn_between(shot, seen)
            if seam is not None:
                return "torn", number - 1, seam
            difference = differing_bytes(visible, seen)
            if closest is None or difference < closest[0]:
                closest = (difference, number)
            if not self.advance():
                message = "%s matches no generation up to %d, whole or torn" % (label, self.generations.last)
                if closest:
                    message += "; the closest, %d, differs in %d cells" % (closest[1], closest[0])
                raise NotAGeneration(message + "; colours seen: %r" % colour_counts(shot))


# A torn frame lasts one refresh and is rare: a shot is taken again after a torn one, a little later,
# at most twice in a row.
RETAKES = 2


class Retakes:
    """The screenshots taken again in a check, noted in the session's log as well."""

    def __init__(self, tools):
        self.log = os.path.join(tools.home, "retakes.log")
        self.check = tools.check
        self.count = 0

    def note(self, label, number, seam):
        self.count += 1
        line = ("WineEndToEnd.%s: %s torn, generation %d above pixel row %d and %d below it; taken again"
                % (self.check, label, number + 1, seam[1], number))
        print(line)
        with open(self.log, "a") as log:
            log.write(line + "\n")


def generation_shots(shown, shown_generations, retakes, count, label, gap):
    """count screenshots of the running program, each after a pause drawn from gap (seconds, low and
    high: never in step with the frames), each a whole generation, pixel for pixel, in order; a torn one
    is taken again. Returns [(number, cells, shot)]."""
    found = []
    while len(found) < count:
        time.sleep(random.uniform(*gap))
        name = "%s %d" % (label, len(found))
        for take in range(RETAKES + 1):
            shot = shown.shot()
            verdict, number, detail = shown_generations.find(shot, name)
            if verdict == "whole":
                found.append((number, detail, shot))
                break
            check(take < RETAKES, "%s was torn %d times in a row" % (name, RETAKES + 1))
            retakes.note(name, number, detail)
            time.sleep(random.uniform(0.05, 0.15))
    return found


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


# Each shot shows one frame: a fault in one frame in k goes unseen in all of SHOTS shots with a chance
# of (1 - 1/k) ** SHOTS, for one in three 5e-6.
SHOTS = 30


def check_picture(tools):
    rules = os.path.join(os.path.dirname(tools.binary), "langton.txt")
    retakes = Retakes(tools)
    shown = ShownProgram(tools)
    try:
        time.sleep(1.5)
        started = time.monotonic()
        with ShownGenerations(WineGenerations(tools, rules, 3000)) as shown_generations:
            found = generation_shots(shown, shown_generations, retakes, SHOTS, "screenshot", (0.02, 0.08))
        seconds = time.monotonic() - started
        shown.close()
    finally:
        shown.stop()
    (first_number, _, first), (last_number, _, last) = found[0], found[-1]
    save_picture(tools.save_pictures, "wine-earlier", first)
    save_picture(tools.save_pictures, "wine-later", last)
    check(last_number > first_number, "the picture did not move on from generation %d" % first_number)
    check(first_number >= 1, "the seed was shown")
    colours = colour_counts(first)
    for colour in (RED, BLUE, WHITE):
        check(colours.get(colour, 0) > 0, "no %r in generation %d: not a colony of loops" % (colour, first_number))
    print("%d screenshots over %.1f s, each a generation pixel for pixel: %d to %d, about %.0f frames per "
          "second; %d torn and taken again; colours of generation %d: %r"
          % (len(found), seconds, first_number, last_number, (last_number - first_number) / seconds,
             retakes.count, first_number, colours))


class KeptGenerations:
    """Generations read once from the helper, to be gone through again and again."""

    def __init__(self, tools, rules, last):
        with WineGenerations(tools, rules, last) as generations:
            self.kept = []
            while True:
                generation = generations.next()
                if generation is None:
                    break
                self.kept.append(generation)
        self.last = last

    def from_start(self):
        kept, last = iter(self.kept), self.last

        class Stream:
            def __init__(self):
                self.last = last

            def next(self):
                return next(kept, None)

            def __exit__(self, *exception):
                pass

        return Stream()


def check_torn_frames(tools):
    """What the screenshots are told to be, for pictures made from the program's own generations: a
    torn frame at any seam is told as such, and a torn frame with a fault, or a tear of any other
    order, is not."""
    rules = os.path.join(os.path.dirname(tools.binary), "langton.txt")
    number = 100
    generations = KeptGenerations(tools, rules, number + 2)
    lower, upper, later = (picture_of(generations.kept[index][1]) for index in (number, number + 1, number + 2))
    differing = [row for row in range(CLIENT_SIZE[1])
                 if lower[row * ROW_BYTES: (row + 1) * ROW_BYTES] != upper[row * ROW_BYTES: (row + 1) * ROW_BYTES]]
    check(len(differing) >= 2, "generations %d and %d differ in %d pixel rows" % (number, number + 1, len(differing)))

    def torn(top, bottom, seam):
        return top[:seam * ROW_BYTES] + bottom[seam * ROW_BYTES:]

    def one_wrong_pixel(shot, row):
        pixel = row * ROW_BYTES + 3 * 321 + 2
        return shot[:pixel] + bytes([shot[pixel] ^ 1]) + shot[pixel + 1:]

    # Seams just below the first and above the last row that differ, and one through a row of cells.
    seams = sorted({differing[0] + 1, differing[-1], (differing[0] + differing[-1]) // 2 | 1})
    cases = [("generation %d whole" % number, lower, ("whole", number))]
    for seam in seams:
        cases += [("torn at pixel row %d" % seam, torn(upper, lower, seam), ("torn", number, seam)),
                  ("torn at pixel row %d, one pixel wrong above the seam" % seam,
                   torn(one_wrong_pixel(upper, differing[0]), lower, seam), None),
                  ("torn at pixel row %d, one pixel wrong below it" % seam,
                   torn(upper, one_wrong_pixel(lower, differing[-1]), seam), None),
                  ("generation %d over %d at pixel row %d" % (number, number + 1, seam), torn(lower, upper, seam),
                   None)]
    cases.append(("generation %d over %d at pixel row %d" % (number + 2, number, seams[1]),
                  torn(later, lower, seams[1]), None))
    for name, shot, expected in cases:
        with ShownGenerations(generations.from_start()) as shown_generations:
            try:
                verdict, found, detail = shown_generations.find(shot, name)
            except NotAGeneration as failure:
                check(expected is None, "%s: %s" % (name, failure))
                print("%s: rejected" % name)
                continue
        check(expected is not None, "%s: taken for %s, generation %d" % (name, verdict, found))
        check((verdict, found) == expected[:2], "%s: taken for %s, generation %d" % (name, verdict, found))
        if verdict == "torn":
            check(detail[0] <= expected[2] <= detail[1], "%s: the seam found lies in rows %d to %d"
                  % (name, detail[0], detail[1]))
        print("%s: %s" % (name, verdict))


def check_rejects(check_run, fault, failure_class):
    """The check on a program with a fault must fail on that fault."""
    try:
        check_run()
    except failure_class as failure:
        print("rejected, as it must be: %s" % failure)
        return
    raise CheckFailed("the check passed a program that %s" % fault)


def cpu_seconds(pid):
    """The CPU time of a process so far, all its threads (the clock ticks of /proc/PID/stat are too coarse
    for a few milliseconds a frame)."""
    task = "/proc/%d/task" % pid
    total = 0
    for thread in os.listdir(task):
        try:
            with open(os.path.join(task, thread, "schedstat")) as schedstat:
                total += int(schedstat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended meanwhile
    return total / 1e9


# The program's CPU against that of a bare present loop (a window, one BitBlt of an unchanged picture
# and the rest of the refresh period slept out) over the same seconds on the same screen: the program
# adds its step, its drawing and its pixel conversion, and measured 1.1 to 1.5 times the bare loop's
# under Wine, on 2 busy cores too. The bound leaves room for a busier machine.
PACING_RATIO = 3.0


def check_pacing(tools):
    check(tools.bare_loop is not None, "this check needs --bare-loop")
    screen = SessionScreen(tools.home)
    bare = shown = None
    # The loop's output goes to a file: a pipe would be waited on for as long as any helper of Wine's
    # holds it.
    with tempfile.TemporaryFile() as printed:
        try:
            # The loop first, so that the program's window opens over it and is seen whole.
            bare = subprocess.Popen(["bash", tools.session, tools.home, "run", tools.bare_loop],
                                    cwd=os.path.dirname(tools.bare_loop), stdin=subprocess.DEVNULL,
                                    stdout=printed, stderr=printed)
            deadline = time.monotonic() + 20
            while not screen.windows_titled("bare present loop"):
                if bare.poll() is not None:
                    printed.seek(0)
                    raise CheckFailed("the bare present loop ended with %d: %r" % (bare.returncode, printed.read()))
                check(time.monotonic() < deadline, "the bare present loop showed no window within 20 s")
                time.sleep(0.05)
            bare_window = screen.windows_titled("bare present loop")[0]
            shown = ShownProgram(tools)
            time.sleep(1.0)
            processes = (shown.program.process.pid, bare.pid)
            wall_start, cpu_start = time.monotonic(), [cpu_seconds(pid) for pid in processes]
            time.sleep(3.0)
            wall = time.monotonic() - wall_start
            program_cpu, bare_cpu = [cpu_seconds(pid) - start for pid, start in zip(processes, cpu_start)]
            check(bare.poll() is None and shown.program.process.poll() is None, "a program ended by itself")
            print("CPU over %.2f s: the program %.3f s (%.1f%% of one core), the bare present loop %.3f s "
                  "(%.1f%%): %.2f times the bare loop's, at most %.1f allowed"
                  % (wall, program_cpu, 100 * program_cpu / wall, bare_cpu, 100 * bare_cpu / wall,
                     program_cpu / max(bare_cpu, 1e-9), PACING_RATIO))
            check(bare_cpu > 0, "the bare present loop used no CPU")
            if program_cpu > PACING_RATIO * bare_cpu:
                raise TooBusy("the program used %.2f times the CPU of the bare present loop"
                              % (program_cpu / bare_cpu))
            shown.close()
            request_close(screen, bare_window)
            bare.wait(10)
        finally:
            if bare is not None and bare.poll() is None:
                bare.kill()
                bare.wait()
            if shown is not None:
                shown.stop()
            screen.close()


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
    retakes = Retakes(tools)
    with tempfile.TemporaryDirectory() as folder:
        rules = os.path.join(folder, "langton.txt")
        write_invalid_state_rules(tools.binary, rules)
        # The loop falls apart within ten generations; from then on the picture repeats every two,
        # the background blinking between -1 (grey) and 0: a few shots catch both.
        shown = ShownProgram(tools, folder)
        try:
            time.sleep(1.0)
            with ShownGenerations(WineGenerations(tools, rules, 300)) as shown_generations:
                shots = generation_shots(shown, shown_generations, retakes, 6, "screenshot", (0.01, 0.05))
            shown.close()
        finally:
            shown.stop()
    found = []
    for index, (number, cells, shot) in enumerate(shots):
        save_picture(tools.save_pictures, "wine-invalid-%d" % index, shot)
        found.append((number, colour_counts(shot).get(GREY, 0), any(state in cells for state in b"89-")))
    check(any(grey > 0 for _, grey, _ in found), "no grey in generations %r" % [number for number, _, _ in found])
    check(all((grey > 0) == outside for _, grey, outside in found), "grey where no state lies outside the "
          "palette, or such a state not grey: %r" % found)
    print("generations on screen, pixel for pixel, with their grey pixels: %r; %d torn and taken again"
          % ([(number, grey) for number, grey, _ in found], retakes.count))


CHECKS = {
    "WindowAppearsAndCloses": check_window,
    "PictureIsAGeneration": check_picture,
    "PresentationIsPaced": check_pacing,
    "BlackFieldWithoutRules": check_black_field,
    "InvalidStatesDrawnGrey": check_invalid_states,
    "TornFramesToldFromFaults": check_torn_frames,
    "PictureCheckRejectsAWrongPixel": lambda tools: check_rejects(
        lambda: check_picture(tools), "draws one wrong pixel in every third frame", NotAGeneration),
    "PacingCheckRejectsBusyFrames": lambda tools: check_rejects(
        lambda: check_pacing(tools), "spins 4 ms in every frame", TooBusy),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("binary")
    parser.add_argument("--session", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--expected-generations", required=True)
    parser.add_argument("--bare-loop")
    parser.add_argument("--save-pictures")
    tools = parser.parse_args()
    for path in ("binary", "session", "home", "expected_generations", "bare_loop"):
        if getattr(tools, path) is not None:
            setattr(tools, path, os.path.abspath(getattr(tools, path)))
    return run_check(lambda: CHECKS[tools.check](tools))


if __name__ == "__main__":
    sys.exit(main())
