#!/usr/bin/python3
"""End-to-end checks of the real langton.exe under Wine, on the test session's X server.

Usage: program_under_wine.py CHECK PATH-TO-LANGTON.EXE --session SCRIPT --home FOLDER
           --expected-generations HELPER.EXE [--bare-loop LOOP.EXE] [--save-pictures FOLDER]
SCRIPT is tests/win32/wine-session.sh and FOLDER its home in the build folder; the session (Xvfb, a
window manager and a wineserver) is up while the checks run. HELPER.EXE prints the generations the
program should show (tests/e2e/ExpectedGenerations.cpp, built for Windows), and runs under Wine too.
LOOP.EXE is the bare present loop that the pacing check holds the program against. Screenshots taken
again are noted in FOLDER/retakes.log, for the summary of the test run.
The screen, the picture and the generations are read with the Linux checks' own helpers (e2e_support.py).
program_under_wine.py --list prints the checks' names and time limits, for the build.
Runs under Debian's /usr/bin/python3, which has python3-xlib.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import zlib
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from Xlib import X, display as xdisplay, error as xerror  # noqa: E402

from e2e_support import (BLUE, CLIENT_SIZE, CheckFailed, GREY, Generations, Program, RED, TITLE,  # noqa: E402
                         VISIBLE_COLUMNS, WHITE, cells_on_screen, check, colour_counts, describe_difference,
                         differing_bytes, listed, picture_of, request_close, run_check, save_picture,
                         visible_cells, window_rgb, write_invalid_state_rules)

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

    def __init__(self, tools, folder=None, binary=None):
        binary = binary or tools.binary
        self.process = subprocess.Popen(
            ["bash", tools.session, tools.home, "run", binary], cwd=folder or os.path.dirname(binary),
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

    def __init__(self, tools, folder=None, binary=None):
        self.screen = SessionScreen(tools.home)
        self.program = WineProgram(tools, folder, binary)
        try:
            self.window = self.screen.find_program_window(20)
        except CheckFailed as failure:
            # Whether the program was still running, or how it ended, says which way to look.
            ended = self.program.process.poll()
            printed = b"" if ended is None else self.program.process.communicate()[0][-2000:]
            self.stop()
            raise CheckFailed("%s; the program %s" % (failure, "was still running" if ended is None
                                                      else "had ended with %d, printing %r" % (ended, printed)))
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
CELL_ROW = VISIBLE_COLUMNS  # bytes of one row of seen cells

# A torn shot holds rows of generations within TORN_REACH of one: a server preempted mid-put reads it
# while the program draws the next few frames (rows of n-2 and n+1 in one shot were seen). Where writer
# and reader meet, a row is made of pieces of the frames they pass. Neither goes along a row in one pass
# from left to right: a vector memcpy stores a row's middle first and its head and tail after, so a row
# can change frame a few times (one seen: n to pixel 239, n+1 at 240, n from 241, inside one box). More
# pieces in a row, or more such rows, than those passes explain is a fault. Where the two go down the rows at about one pace, they meet in several rows: four such rows
# within five were seen in one shot, pieces of three were seen in one row.
TORN_REACH = 3
JOINED_ROWS = 8
ROW_PIECES = 4


def rows_of(data, row_bytes):
    return [data[start: start + row_bytes] for start in range(0, len(data), row_bytes)]


def pieces_of(row, candidates, unit):
    """How row is made of pieces of the same rows of candidates [(number, row)], as few as can be:
    [(number, first unit)], or None if that takes more than ROW_PIECES. Every unit (pixel or cell) of
    an accepted row is then one generation's own at that place: a colour that no generation has there,
    as of a wrong pixel, can sit in no piece."""
    pieces, at = [], 0
    while at < len(row):
        # The candidate that matches furthest from here: no other choice makes fewer pieces.
        reach, number = max(((leading_equal(row[at:], their[at:]) // unit * unit, number)
                             for number, their in candidates), key=lambda found: found[0])
        if reach == 0 or len(pieces) == ROW_PIECES:
            return None
        pieces.append((number, at // unit))
        at += reach
    return pieces


def composed(rows, candidates, unit):
    """How rows (of a shot) are made of the same rows of candidates [(number, rows)]: a list of, for each
    row, (number,) for a whole one or a list of pieces (pieces_of) for a joined one, or None if it is not
    so made or joins more than JOINED_ROWS rows."""
    made, joins = [], 0
    # Rows alike in several generations are given to the one of the row above, else to the one with
    # the most rows, for a short report.
    matching = {number: sum(map(bytes.__eq__, rows, their)) for number, their in candidates}
    for index, row in enumerate(rows):
        order = sorted(candidates, key=lambda candidate: (not made or made[-1][0] != candidate[0],
                                                          -matching[candidate[0]]))
        whole = next((number for number, their in order if their[index] == row), None)
        if whole is not None:
            made.append((whole,))
            continue
        joins += 1
        if joins > JOINED_ROWS:
            return None
        ranked = sorted(candidates, key=lambda candidate: -matching[candidate[0]])
        pieces = pieces_of(row, [(number, their[index]) for number, their in ranked], unit)
        if pieces is None:
            return None
        made.append(pieces)
    return made


def describe_composition(made):
    """Bands of pixel rows and the generation each shows, and the joined rows."""
    bands, joins = [], []
    for index, part in enumerate(made):
        if isinstance(part, list):
            joins.append("row %d: %d, " % (index, part[0][0])
                         + ", ".join("%d from column %d" % piece for piece in part[1:]))
            part = (None,)
        if bands and bands[-1][2] == part[0]:
            bands[-1][1] = index
        else:
            bands.append([index, index, part[0]])
    used = sorted({number for part in made for number in ([piece[0] for piece in part] if isinstance(part, list)
                                                          else part)})
    text = ", ".join("%d-%d of %d" % (low, high, number) for low, high, number in bands if number is not None)
    return "generations %s: pixel rows %s%s" % (", ".join(map(str, used)), text,
                                                "; joined " + "; ".join(joins) if joins else "")


class ShownGenerations:
    """What screenshots of one run of the program show, in the order they were taken, against one
    stream of the generations it should show.

    Wine's window surface hands each frame to the X server with XShmPutImage and does not wait: the
    program draws the next frames into that memory while the server reads it, row by row and at its own
    pace. So each pixel row shows whichever recent frame last wrote it, in any order, and where writer
    and reader met, a row is one frame's up to some pixel and another's after it. Such a shot is torn;
    any other shot that is not a generation, pixel for pixel, is the program's fault."""

    def __init__(self, generations):
        self.generations = generations  # next() gives (number, cells), then None after the last
        self.kept = []  # [number, cells, seen cells, cell rows, picture rows or None], from current - TORN_REACH
        self.index = 0  # of the current generation in kept
        self.ended = False

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.generations.__exit__(*exception)

    def entry(self, index):
        """kept[index], read from the stream when needed; None past the last generation."""
        while len(self.kept) <= index and not self.ended:
            generation = self.generations.next()
            if generation is None:
                self.ended = True
                break
            visible = visible_cells(generation[1])
            self.kept.append([generation[0], generation[1], visible, rows_of(visible, CELL_ROW), None])
        return self.kept[index] if index < len(self.kept) else None

    def move_to(self, index):
        drop = max(index - TORN_REACH, 0)
        del self.kept[:drop]
        self.index = index - drop

    def window(self, index, level):
        """The generations within TORN_REACH of kept[index] as [(number, rows)] of cells (level 3) or
        pixels (level 4)."""
        found = []
        for near in range(max(index - TORN_REACH, 0), index + TORN_REACH + 1):
            entry = self.entry(near)
            if entry is None:
                break
            if level == 4 and entry[4] is None:
                entry[4] = rows_of(picture_of(entry[1]), ROW_BYTES)
            found.append((entry[0], entry[level]))
        return found

    def torn(self, shot, seen_rows, index):
        """How the shot is torn from the generations around kept[index], or None. The cells come first:
        they are read from one pixel of each box, so a torn picture has torn cells too."""
        if composed(seen_rows, self.window(index, 3), 1) is None:
            return None
        made = composed(rows_of(shot, ROW_BYTES), self.window(index, 4), 3)
        return None if made is None else describe_composition(made)

    def find(self, shot, label):
        """("whole", number, cells) for a shot of one generation, ("torn", number, how) for one torn from
        the generations within TORN_REACH of number, from the last generation found on; NotAGeneration
        otherwise."""
        seen = cells_on_screen(shot)
        seen_rows = rows_of(seen, CELL_ROW)
        closest = None
        index = self.index
        if self.entry(index) is None:
            raise NotAGeneration("the helper gave no generation")
        while True:
            number, cells, visible = self.entry(index)[:3]
            if visible == seen:
                expected = picture_of(cells)
                if shot == expected:
                    self.move_to(index)
                    return "whole", number, cells
                how = self.torn(shot, seen_rows, index)
                if how is None:
                    raise NotAGeneration("%s shows generation %d, but not exactly, and is no torn frame: %s"
                                         % (label, number, describe_difference(shot, expected)))
                self.move_to(index)
                return "torn", number, how
            # A whole generation a little later is no torn one.
            if not any(entry is not None and entry[2] == seen
                       for entry in (self.entry(later) for later in range(index + 1, index + TORN_REACH + 1))):
                how = self.torn(shot, seen_rows, index)
                if how is not None:
                    self.move_to(index)
                    return "torn", number, how
            difference = differing_bytes(visible, seen)
            if closest is None or difference < closest[0]:
                closest = (difference, number)
            index += 1
            if self.entry(index) is None:
                message = "%s matches no generation up to %d, whole or torn" % (label, self.generations.last)
                if closest:
                    message += "; the closest, %d, differs in %d cells" % (closest[1], closest[0])
                raise NotAGeneration(message + "; colours seen: %r" % colour_counts(shot))
            if index > 2 * TORN_REACH + 8:
                self.move_to(index)
                index = self.index


# A torn frame lasts until the next put and is rare: a shot is taken again after a torn one, a little
# later, at most twice in a row.
RETAKES = 2


class Retakes:
    """The screenshots taken again in a check, noted in the session's log as well."""

    def __init__(self, tools):
        self.log = os.path.join(tools.home, "retakes.log")
        self.check = tools.check
        self.count = 0

    def note(self, label, number, how):
        self.count += 1
        line = "WineEndToEnd.%s: %s torn, %s; taken again" % (self.check, label, how)
        print(line)
        with open(self.log, "a") as log:
            log.write(line + "\n")


def refused_folder(tools):
    """Where the shots a check refused are kept, one folder for each program checked."""
    return os.path.join(tools.home, "refused", os.path.splitext(os.path.basename(tools.binary))[0])


def generation_shots(shown, shown_generations, retakes, count, label, gap, keep_refused):
    """count screenshots of the running program, each after a pause drawn from gap (seconds, low and
    high: never in step with the frames), each a whole generation, pixel for pixel, in order; a torn one
    is taken again. A shot that is neither is kept in the folder keep_refused, for a person to look at.
    Returns [(number, cells, shot)]."""
    found = []
    while len(found) < count:
        time.sleep(random.uniform(*gap))
        name = "%s %d" % (label, len(found))
        for take in range(RETAKES + 1):
            shot = shown.shot()
            try:
                verdict, number, detail = shown_generations.find(shot, name)
            except NotAGeneration as refusal:
                taken = len(os.listdir(keep_refused)) if os.path.isdir(keep_refused) else 0
                kept_name = "refused-%d-%s" % (taken + 1, label.replace(" ", "-"))
                kept = os.path.join(keep_refused, kept_name + ".ppm")
                save_picture(keep_refused, kept_name, shot)
                raise NotAGeneration("%s (the shot: %s)" % (refusal, kept)) from None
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
            found = generation_shots(shown, shown_generations, retakes, SHOTS, "screenshot", (0.02, 0.08),
                                      refused_folder(tools))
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
    """What the screenshots are told to be, for pictures made from the program's own generations: rows
    of nearby generations in any order, with a few rows joined mid-row from a few pieces, are told
    torn; one wrong pixel anywhere in them, too many joined rows, a row of too many pieces or a generation
    out of reach is not."""
    rules = os.path.join(os.path.dirname(tools.binary), "langton.txt")
    number = 100
    generations = KeptGenerations(tools, rules, number + 2 * TORN_REACH + 6)
    picture = {step: rows_of(picture_of(generations.kept[number + step][1]), ROW_BYTES)
               for step in (-2, 0, 1, 2 * TORN_REACH, 2 * TORN_REACH + 1)}

    def differing(first, second):
        return [row for row in range(CLIENT_SIZE[1]) if picture[first][row] != picture[second][row]]

    moving = differing(0, 1)
    check(len(moving) >= 6, "generations %d and %d differ in %d pixel rows" % (number, number + 1, len(moving)))
    check(all(differing(0, step) and differing(0, step)[0] < moving[len(moving) // 2] and differing(1, step)
              for step in (2 * TORN_REACH, 2 * TORN_REACH + 1)), "generations alike above the seams")

    def bands(*parts):
        """Pixel rows from the generations (steps from number) of parts [(step, first row)]."""
        rows = []
        for index, (step, first) in enumerate(parts):
            last = parts[index + 1][1] if index + 1 < len(parts) else CLIENT_SIZE[1]
            rows += picture[step][first: last]
        return rows

    def column_range(row, first, second):
        """The first and last pixel in which the row differs between two generations."""
        columns = [x for x in range(CLIENT_SIZE[0])
                   if picture[first][row][3 * x: 3 * x + 3] != picture[second][row][3 * x: 3 * x + 3]]
        return columns[0], columns[-1]

    def join(rows, row, first, second):
        """The row made of first's pixels up to the one after the first that differs, then second's: a
        seam between the pixels of one box, with a difference on each side."""
        left, right = column_range(row, first, second)
        check(right > left, "pixel row %d differs in one pixel only" % row)
        at = 3 * (left + 1)
        return rows[:row] + [picture[first][row][:at] + picture[second][row][at:]] + rows[row + 1:], left + 1

    def wrong_pixel(rows, row, column):
        """One pixel's blue one step off, as in the faulty build."""
        at = 3 * column + 2
        line = rows[row]
        return rows[:row] + [line[:at] + bytes([line[at] ^ 1]) + line[at + 1:]] + rows[row + 1:]

    def split_boxes(rows, row, count):
        """The row of number with the left pixel of its first count boxes that differ from number + 1
        taken from number + 1: no generation has a box in two colours, so each split ends a piece."""
        boxes = [x for x in range(0, CLIENT_SIZE[0], 2)
                 if picture[0][row][3 * x: 3 * x + 3] != picture[1][row][3 * x: 3 * x + 3]][:count]
        check(len(boxes) == count, "pixel row %d differs in %d boxes only" % (row, len(boxes)))
        line = bytearray(picture[0][row])
        for x in boxes:
            line[3 * x: 3 * x + 3] = picture[1][row][3 * x: 3 * x + 3]
        return rows[:row] + [bytes(line)] + rows[row + 1:]

    def split_rows(count):
        """The first count rows that differ from number + 1 with one box split each."""
        check(len(moving) >= count, "generations %d and %d differ in %d pixel rows" % (number, number + 1, len(moving)))
        rows = picture[0]
        for row in moving[:count]:
            rows = split_boxes(rows, row, 1)
        return rows

    top, middle, bottom = moving[0], moving[len(moving) // 2], moving[-1]
    widest = max(moving, key=lambda row: len(set(x // 2 for x in range(CLIENT_SIZE[0])
                                                 if picture[0][row][3 * x: 3 * x + 3] != picture[1][row][3 * x: 3 * x + 3])))
    seam = middle | 1
    two_seams = bands((1, 0), (0, top + 1), (1, bottom))
    reverse = bands((0, 0), (1, seam))
    interleaved = bands((-2, 0), (1, top + 1), (-2, middle), (1, middle + 1), (-2, bottom))
    joined_once, at = join(bands((1, 0), (0, middle)), middle, 1, 0)
    joined_twice, _ = join(joined_once, bottom, 0, 1)
    joined_thrice, _ = join(joined_twice, top, 1, 0)
    far = bands((2 * TORN_REACH + 1, 0), (0, seam))
    cases = [("generation %d whole" % number, picture[0], "whole", number),
             ("%d over %d at pixel row %d" % (number + 1, number, seam), bands((1, 0), (0, seam)), "torn", 0),
             ("%d over %d over %d, seams at rows %d and %d" % (number + 1, number, number + 1, top + 1, bottom),
              two_seams, "torn", 0),
             ("%d over %d at pixel row %d, the reverse order" % (number, number + 1, seam), reverse, "torn", 0),
             ("%d and %d interleaved" % (number - 2, number + 1), interleaved, "torn", 0),
             ("%d over %d, row %d joined at column %d" % (number + 1, number, middle, at), joined_once, "torn", 1),
             ("two rows joined", joined_twice, "torn", 2),
             ("row %d of %d with one box split, its left pixel of %d" % (widest, number, number + 1),
              split_boxes(picture[0], widest, 1), "torn", (1, 2)),
             ("row %d of %d with two boxes split" % (widest, number), split_boxes(picture[0], widest, 2), "torn",
              (2, 3)),
             ("row %d of %d with four boxes split: five pieces at least" % (widest, number),
              split_boxes(picture[0], widest, 4), None, None),
             ("two seams, one pixel wrong above them", wrong_pixel(two_seams, top, 321), None, None),
             ("two seams, one pixel wrong below them", wrong_pixel(two_seams, bottom + 1, 101), None, None),
             ("the reverse order, one pixel wrong in a band", wrong_pixel(reverse, seam, 321), None, None),
             ("one pixel wrong at the join", wrong_pixel(joined_once, middle, at), None, None),
             ("one pixel wrong just before the join", wrong_pixel(joined_once, middle, at - 1), None, None),
             ("one pixel wrong far from the join", wrong_pixel(joined_once, middle, 5), None, None),
             ("three rows joined", joined_thrice, "torn", 3),
             ("%d rows with a box split" % JOINED_ROWS, split_rows(JOINED_ROWS), "torn",
              tuple(range(JOINED_ROWS, 2 * JOINED_ROWS + 1))),
             ("%d rows with a box split" % (JOINED_ROWS + 1), split_rows(JOINED_ROWS + 1), None, None),
             ("%d over %d, at the edges of one reach" % (number + 2 * TORN_REACH, number),
              bands((2 * TORN_REACH, 0), (0, seam)), "torn", 0),
             ("%d over %d, out of reach of each other" % (number + 2 * TORN_REACH + 1, number), far, None, None)]
    for name, rows, expected, detail in cases:
        with ShownGenerations(generations.from_start()) as shown_generations:
            try:
                verdict, found, how = shown_generations.find(b"".join(rows), name)
            except NotAGeneration as failure:
                check(expected is None, "%s: %s" % (name, failure))
                print("%s: rejected" % name)
                continue
        check(expected is not None, "%s: taken for %s, generation %d" % (name, verdict, found))
        check(verdict == expected, "%s: taken for %s, generation %d" % (name, verdict, found))
        if verdict == "whole":
            check(found == detail, "%s: taken for generation %d" % (name, found))
        else:
            check(how.count(" from column") in (detail if isinstance(detail, tuple) else (detail,)), "%s: %s" % (name, how))
        print("%s: %s, %s" % (name, verdict, how if verdict == "torn" else found))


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
                shots = generation_shots(shown, shown_generations, retakes, 6, "screenshot", (0.01, 0.05),
                                         refused_folder(tools))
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


def windows_path(path):
    """A Linux path as Wine's programs name it: on drive Z:, the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def probe(tools, *arguments):
    """What the Windows probe (WindowsProbe.cpp) answers, as text."""
    check(tools.probe is not None, "this check needs --probe")
    run = subprocess.run(["bash", tools.session, tools.home, "test", tools.probe] + list(arguments),
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    check(run.returncode == 0, "windows-probe %s ended with %d: %r" % (" ".join(arguments), run.returncode,
                                                                      run.stderr[-2000:]))
    return run.stdout.decode("utf-8")


def pe_bits(path):
    """32 or 64, from the machine field of a Windows executable's header."""
    with open(path, "rb") as executable:
        header = executable.read(4096)
    at = int.from_bytes(header[60:64], "little")
    check(header[at:at + 4] == b"PE\0\0", "%s is no Windows executable" % path)
    return {0x14C: 32, 0x8664: 64}[int.from_bytes(header[at + 4:at + 6], "little")]


def png_rgba(path):
    """The width, height and RGBA bytes of an 8-bit RGBA PNG without interlacing, as the icons are."""
    with open(path, "rb") as picture:
        data = picture.read()
    at, packed = 8, b""
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            check(body[8:10] == b"\x08\x06" and body[12] == 0, "%s is no plain 8-bit RGBA PNG" % path)
        elif kind == b"IDAT":
            packed += body
    raw, stride, rows, above = zlib.decompress(packed), 4 * width, [], bytearray(4 * width)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left, up, corner = row[x - 4] if x >= 4 else 0, above[x], above[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                row[x] = (row[x] + near[2]) & 255
        rows.append(bytes(row))
        above = row
    return width, height, b"".join(rows)


def window_icons(screen, window):
    """The icons of an X window (_NET_WM_ICON), as {(width, height): [ARGB pixels]}."""
    found = window.get_full_property(screen.connection.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
    values, icons, at = list(found.value) if found else [], {}, 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        icons[(width, height)] = [value & 0xFFFFFFFF for value in values[at + 2: at + 2 + width * height]]
        at += 2 + width * height
    return icons


# The icon's sizes in the executable, and the Windows versions its manifest names, by their GUIDs.
ICON_SIZES = [16, 24, 32, 48, 64, 256]
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11"}
PUBLISHER = "Langton's loops developers"


def check_windows_program(tools):
    """The program's version resource, icon group and manifest as Windows reads them from the file, and
    the icons of its window as the desktop (here the X server) gets them, pixel for pixel the project's."""
    program = windows_path(tools.binary)
    name = os.path.basename(tools.binary)
    lines = probe(tools, "version", program).splitlines()
    check(lines and lines[0] == "fixed %s.0" % tools.product_version, "the fixed file version: %r" % lines[:1])
    strings = dict(line.split("=", 1) for line in lines[1:])
    expected = {"ProductName": TITLE, "FileDescription": TITLE, "CompanyName": PUBLISHER,
                "ProductVersion": tools.product_version, "FileVersion": tools.product_version,
                "OriginalFilename": name, "InternalName": os.path.splitext(name)[0]}
    for key, value in expected.items():
        check(strings.get(key) == value, "%s is %r, not %r" % (key, strings.get(key), value))
    check(re.fullmatch(r"Copyright \u00a9 20\d\d %s" % re.escape(PUBLISHER), strings.get("LegalCopyright", "")),
          "LegalCopyright is %r" % strings.get("LegalCopyright"))
    icons = [line.split() for line in probe(tools, "icons", program).splitlines()]
    check([int(size.split("x")[0]) for size, _ in icons] == ICON_SIZES and all(bits == "32" for _, bits in icons)
          and all(size.split("x")[0] == size.split("x")[1] for size, _ in icons), "the icon group: %r" % icons)
    manifest = ElementTree.fromstring(probe(tools, "manifest", program).encode("utf-8"))
    every = list(manifest.iter())

    def text_of(tag):
        found = [element.text.strip() for element in every if element.tag.endswith("}" + tag) and element.text]
        check(len(found) == 1, "the manifest has %d %s elements" % (len(found), tag))
        return found[0]

    awareness = [part.strip() for part in text_of("dpiAwareness").split(",")]
    check(awareness[:1] == ["PerMonitorV2"] and "PerMonitor" in awareness, "dpiAwareness %r" % awareness)
    check(text_of("dpiAware") == "true/pm", "dpiAware %r" % text_of("dpiAware"))
    supported = {element.get("Id").lower() for element in every if element.tag.endswith("}supportedOS")}
    check(supported == set(SUPPORTED_OS), "supportedOS %r" % sorted(supported))
    levels = [element.get("level") for element in every if element.tag.endswith("}requestedExecutionLevel")]
    check(levels == ["asInvoker"], "requestedExecutionLevel %r" % levels)
    identity = [element for element in every if element.tag.endswith("}assemblyIdentity")]
    architecture = {32: "x86", 64: "amd64"}[pe_bits(tools.binary)]
    check(len(identity) == 1 and identity[0].get("processorArchitecture") == architecture
          and identity[0].get("version") == tools.product_version + ".0", "assemblyIdentity %r"
          % [element.attrib for element in identity])
    shown = ShownProgram(tools)
    try:
        deadline = time.monotonic() + 10
        while True:
            on_window = window_icons(shown.screen, shown.window)
            if on_window or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        # The title bar's and the taskbar's: the class's big and small icons, 32 and 16 pixels here.
        check(sorted(on_window) == [(16, 16), (32, 32)], "the window's icons: %r" % sorted(on_window))
        for (width, height), pixels in sorted(on_window.items()):
            _, _, rgba = png_rgba(os.path.join(tools.icons, "langton-%d.png" % width))
            own = [rgba[at + 3] << 24 | rgba[at] << 16 | rgba[at + 1] << 8 | rgba[at + 2]
                   for at in range(0, len(rgba), 4)]
            check(pixels == own, "the window's %dx%d icon differs from langton-%d.png in %d pixels"
                  % (width, height, width, sum(map(int.__ne__, pixels, own))))
        shown.close()
    finally:
        shown.stop()
    print("version resource %s: %s; icon group %s; manifest: dpiAwareness %s, Windows %s, %s; the window's "
          "icons %s, each pixel for pixel the PNG of its size"
          % (lines[0].split()[1], "; ".join("%s=%s" % item for item in sorted(strings.items())),
             " ".join(size for size, _ in icons), ", ".join(awareness),
             ", ".join(SUPPORTED_OS[guid] for guid in SUPPORTED_OS), architecture,
             " and ".join("%dx%d" % size for size in sorted(on_window))))


# What Wine's programs leave in passing: temporary files, and the session's own settings of the display.
PASSING_FILES = re.compile(r"(windows/temp|users/[^/]+/AppData/Local/Temp)(/|$)", re.I)
PASSING_KEYS = re.compile(r"\\Software\\Wine\\Temporary System Parameters(\\|$)", re.I)
REGISTRY_TREES = re.compile(r"(HKEY_LOCAL_MACHINE|HKEY_USERS\\[^\\]+|HKEY_CURRENT_USER)\\Software(\\|$)", re.I)
# The keys and the folder that Windows Installer keeps for all products, made by the first install on a
# fresh Windows (Wine's prefix has none before) and left, empty, when the last product goes.
INSTALLER_KEYS = {"HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer" + tail
                  for tail in ("", "\\Features", "\\Products", "\\UpgradeCodes")} | {
                  "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer" + tail
                  for tail in ("\\UpgradeCodes", "\\UserData", "\\UserData\\S-1-5-18",
                               "\\UserData\\S-1-5-18\\Components", "\\UserData\\S-1-5-18\\Products")}
INSTALLER_FOLDER = "windows/Installer/"
VALUE_NAME = re.compile(r'^"((?:[^"\\]|\\.)*)"=(.*)$')


def prefix_files(tools):
    """The files and folders (with a / after them) of the prefix's drive C:, relative to it."""
    root = os.path.join(tools.home, "prefix", "drive_c")
    found = set()
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.relpath(os.path.join(folder, name), root) + ("/" if name in folders else "")
            if not PASSING_FILES.match(path):
                found.add(path)
    return found


def registry(tools):
    """The keys of the Software trees, each {value name: value as regedit writes it}."""
    with tempfile.TemporaryDirectory() as folder:
        exported = os.path.join(folder, "registry.reg")
        run = subprocess.run(["bash", tools.session, tools.home, "run", "regedit", "/E", windows_path(exported)],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        check(run.returncode == 0 and os.path.exists(exported), "regedit /E ended with %d" % run.returncode)
        with open(exported, "rb") as text:
            lines = text.read().decode("utf-16").splitlines()
    keys, values = {}, None
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1]
            values = keys.setdefault(key, {}) if REGISTRY_TREES.match(key) and not PASSING_KEYS.search(key) else None
        elif values is not None and (line.startswith('"') or line.startswith("@=")):
            named = VALUE_NAME.match(line)
            name, value = (named.group(1), named.group(2)) if named else ("@", line[2:])
            values[name] = value
    return keys


def windows_to_prefix(tools, path):
    """The Linux path of a path on the prefix's drive C:."""
    check(path[:3].upper() == "C:\\", "%r is not on drive C:" % path)
    return os.path.join(tools.home, "prefix", "drive_c", *path[3:].rstrip("\\").split("\\"))


def msiexec(tools, action):
    started = time.monotonic()
    run = subprocess.run(["bash", tools.session, tools.home, "run", "msiexec", action, windows_path(tools.msi), "/qn"],
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    check(run.returncode == 0, "msiexec %s /qn ended with %d: %r" % (action, run.returncode, run.stderr[-2000:]))
    return time.monotonic() - started


def check_installer(tools):
    """The installer under Wine: a silent install into the Program Files of the program's bitness, a Start-menu
    entry that starts the program in its folder, an entry in Apps and features, the installed program showing
    the colony and closing with 0, and a silent uninstall that leaves nothing behind."""
    check(tools.msi is not None and os.path.exists(tools.msi), "no installer at %r" % tools.msi)
    bits = pe_bits(tools.binary)
    program_files = {64: "Program Files", 32: "Program Files (x86)"}[bits]
    uninstall = {64: "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
                 32: "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"}[bits]
    folder = program_files + "/" + TITLE + "/"
    # The name in the Start menu and in Apps: the 32-bit program's says so, for it may sit beside the other.
    listed = TITLE + {64: "", 32: " (32-bit)"}[bits]
    files_before, keys_before = prefix_files(tools), registry(tools)
    check(not any(path.startswith(folder) for path in files_before), "%s is there before the install" % folder)
    installed = False
    try:
        took = msiexec(tools, "/i")
        installed = True
        files_during, keys_during = prefix_files(tools), registry(tools)
        added = sorted(files_during - files_before)
        check(not files_before - files_during, "the install removed %r" % sorted(files_before - files_during))
        in_folder = sorted(path[len(folder):] for path in added if path.startswith(folder))
        check(in_folder == sorted([""] + tools.package_files.split(",")), "%s holds %r" % (folder, in_folder))
        with open(windows_to_prefix(tools, "C:\\%s\\%s\\langton.txt" % (program_files, TITLE)), "rb") as rules, \
                open(os.path.join(os.path.dirname(tools.binary), "langton.txt"), "rb") as own:
            check(rules.read() == own.read(), "the installed langton.txt is not the program's")
        links = [path for path in added if path.lower().endswith(".lnk")]
        elsewhere = [path for path in added if not path.startswith(folder) and path not in links
                     and not path.startswith(INSTALLER_FOLDER)]
        check(not elsewhere, "the install made %r outside %s" % (elsewhere, folder))
        # Per machine, Windows puts the entry in the Start menu of all users; Wine in the user's.
        check(len(links) == 1 and re.fullmatch(r"(ProgramData|users/[^/]+/AppData/Roaming)/Microsoft/Windows/"
                                               r"Start Menu/Programs/%s\.lnk" % re.escape(listed), links[0]),
              "Start-menu entries made: %r" % links)
        answers = dict(line.split("=", 1) for line in probe(tools, "shortcut", "C:\\" + links[0].replace("/", "\\"))
                       .splitlines())
        install_folder = "C:\\%s\\%s" % (program_files, TITLE)
        check(answers.get("target", "").lower() == (install_folder + "\\langton.exe").lower(),
              "the entry starts %r" % answers.get("target"))
        check(answers.get("directory", "").rstrip("\\").lower() == install_folder.lower(),
              "the entry starts it in %r" % answers.get("directory"))
        entries = [key for key in keys_during if key.lower().startswith(uninstall.lower())
                   and key not in keys_before]
        check(len(entries) == 1, "new entries under %s: %r" % (uninstall, entries))
        entry = keys_during[entries[0]]
        for name, value in (("DisplayName", listed), ("DisplayVersion", tools.product_version),
                            ("Publisher", PUBLISHER)):
            check(entry.get(name) == '"%s"' % value, "Apps and features: %s is %s" % (name, entry.get(name)))
        keys_added = sorted(set(keys_during) - set(keys_before))

        # The installed program, as the entry starts it.
        retakes = Retakes(tools)
        shown = ShownProgram(tools, windows_to_prefix(tools, answers["directory"]),
                             windows_to_prefix(tools, answers["target"]))
        try:
            time.sleep(1.0)
            rules = windows_to_prefix(tools, install_folder + "\\langton.txt")
            with ShownGenerations(WineGenerations(tools, rules, 3000)) as shown_generations:
                shots = generation_shots(shown, shown_generations, retakes, 5, "installed", (0.02, 0.08),
                                         refused_folder(tools))
            closed = shown.close()
        finally:
            shown.stop()
        check(shots[-1][0] > shots[0][0] >= 1, "the installed program shows generations %r"
              % [number for number, _, _ in shots])
        took_out = msiexec(tools, "/x")
        installed = False
    finally:
        if installed:
            subprocess.run(["bash", tools.session, tools.home, "run", "msiexec", "/x", windows_path(tools.msi), "/qn"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    files_after, keys_after = prefix_files(tools), registry(tools)
    left = sorted(files_after - files_before)
    check(left in ([], [INSTALLER_FOLDER]), "the uninstall left %r" % left)
    check(not files_before - files_after, "the uninstall removed %r" % sorted(files_before - files_after))
    keys_left = sorted(set(keys_after) - set(keys_before))
    check(all(key in INSTALLER_KEYS and not keys_after[key] for key in keys_left),
          "the uninstall left %r" % [(key, keys_after[key]) for key in keys_left if key not in INSTALLER_KEYS
                                     or keys_after[key]])
    changed = sorted(key for key in keys_before if keys_after.get(key) != keys_before[key])
    check(not changed, "the uninstall left these keys changed: %r" % changed)
    print("msiexec /i /qn: %.1f s, %d files and folders added: %s" % (took, len(added), ", ".join(added)))
    print("registry keys added: %d, among them %s (DisplayName %s, DisplayVersion %s, Publisher %s)"
          % (len(keys_added), entries[0], entry["DisplayName"], entry["DisplayVersion"], entry["Publisher"]))
    print("Start-menu entry %s: target %s, working folder %s" % (links[0], answers["target"], answers["directory"]))
    print("the installed program showed generations %s pixel for pixel (%d torn and taken again) and closed "
          "with 0 in %.2f s" % (", ".join(str(number) for number, _, _ in shots), retakes.count, closed))
    print("msiexec /x /qn: %.1f s; left behind: files %r, keys %r (Windows Installer's own, empty)"
          % (took_out, left, keys_left))


def press_alt_f4(screen, window):
    """Alt+F4 typed into the program's window, as a user does."""
    from Xlib import XK
    from Xlib.ext import xtest
    connection = screen.connection
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    connection.sync()
    time.sleep(0.2)
    alt, f4 = (connection.keysym_to_keycode(XK.string_to_keysym(name)) for name in ("Alt_L", "F4"))
    for kind, key in ((X.KeyPress, alt), (X.KeyPress, f4), (X.KeyRelease, f4), (X.KeyRelease, alt)):
        xtest.fake_input(connection, kind, key)
    connection.sync()


def end_by_taskkill(tools, screen, window):
    """taskkill without /f: another program's close request, WM_CLOSE to the program's windows."""
    run = subprocess.run(["bash", tools.session, tools.home, "run", "taskkill", "/im", os.path.basename(tools.binary)],
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    check(run.returncode == 0, "taskkill ended with %d: %r" % (run.returncode, run.stdout + run.stderr))


def check_close_paths(tools):
    """Each way a user or another program asks the window to close ends the program with 0, quickly."""
    ways = [("the close box (WM_DELETE_WINDOW)", lambda screen, window: request_close(screen, window)),
            ("Alt+F4", press_alt_f4),
            ("taskkill /im, without /f", lambda screen, window: end_by_taskkill(tools, screen, window))]
    for name, close in ways:
        shown = ShownProgram(tools)
        try:
            deadline = time.monotonic() + 10
            while not drawn(shown.shot()):
                check(time.monotonic() < deadline, "%s: the window stayed black for 10 s" % name)
                time.sleep(0.05)
            close(shown.screen, shown.window)
            elapsed = shown.program.expect_clean_exit(10)
            check(elapsed <= CLOSE_SECONDS, "%s: ended %.2f s after the request" % (name, elapsed))
            check(not shown.screen.windows_titled(TITLE), "%s: the window is still there" % name)
            print("%s: exit code 0, %.3f s after the request" % (name, elapsed))
        finally:
            shown.stop()


CHECKS = {
    "WindowAppearsAndCloses": check_window,
    "PictureIsAGeneration": check_picture,
    "PresentationIsPaced": check_pacing,
    "BlackFieldWithoutRules": check_black_field,
    "InvalidStatesDrawnGrey": check_invalid_states,
    "TornFramesToldFromFaults": check_torn_frames,
    "PictureCheckRejectsAWrongPixel": lambda tools: check_rejects(
        lambda: check_picture(tools), "draws one wrong pixel in every third frame", NotAGeneration),
    "LooksLikeAWindowsProgram": check_windows_program,
    "EveryCloseEndsWithZero": check_close_paths,
    "InstallerInstallsAndRemoves": check_installer,
    "PacingCheckRejectsBusyFrames": lambda tools: check_rejects(
        lambda: check_pacing(tools), "spins 4 ms in every frame", TooBusy),
}

# Seconds ctest gives each check: Wine's start and close are slow.
TIME_LIMITS = dict.fromkeys(CHECKS, 180)


def main():
    if listed(CHECKS, TIME_LIMITS):
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("binary")
    parser.add_argument("--session", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--expected-generations", required=True)
    parser.add_argument("--bare-loop")
    parser.add_argument("--save-pictures")
    parser.add_argument("--probe")
    parser.add_argument("--icons")
    parser.add_argument("--msi")
    parser.add_argument("--product-version")
    parser.add_argument("--package-files", help="the files the packages hold, by commas")
    tools = parser.parse_args()
    for path in ("binary", "session", "home", "expected_generations", "bare_loop", "probe", "icons", "msi"):
        if getattr(tools, path) is not None:
            setattr(tools, path, os.path.abspath(getattr(tools, path)))
    return run_check(lambda: CHECKS[tools.check](tools))


if __name__ == "__main__":
    sys.exit(main())
