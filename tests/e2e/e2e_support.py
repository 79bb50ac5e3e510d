#!/usr/bin/python3
"""What the end-to-end checks share: the screens they run the program on (a virtual X server, a headless
Wayland compositor), the program under watch, the pictures it should show, the tables of ways to run it,
running a check as another user, and how a check's verdict and its name reach ctest.

Imported by program_under_xvfb.py, program_under_wayland.py, display_during_start.py,
win32/e2e/program_under_wine.py and install/installed_program.py. Runs under Debian's /usr/bin/python3, which has python3-xlib.
"""
import argparse
import json
import os
import re
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay, error as xerror, protocol

TITLE = "Langton's loops"


CLIENT_SIZE = (640, 480)


DRAWN_ROWS = 402  # 201 cell rows of 2 pixels; the rows below are never drawn


class CheckFailed(Exception):
    pass


class CheckSkipped(Exception):
    """Raised when a check, or a case of it, cannot run here: reported to ctest as skipped, never as passed."""


SKIPPED = 77  # the exit status ctest is told (SKIP_RETURN_CODE) means the check did not run


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def note_redrawn(line):
    """A display number drawn again (VirtualScreen): said in the check's output and, where the test command
    names one (LANGTON_E2E_REDRAWN_LOG), in a log whose lines the phase repeats at its end."""
    line = "%s %s: %s" % (os.path.basename(sys.argv[0]), " ".join(sys.argv[1:2]), line)
    print(line)
    log = os.environ.get("LANGTON_E2E_REDRAWN_LOG")
    if log:
        with open(log, "a") as notes:
            notes.write(line + "\n")


class VirtualScreen:
    """An Xvfb with a 24-bit screen (or one of the depth given) on a free display number, and no
    window manager. With an authority file, it admits only clients that know its cookie."""

    def __init__(self, depth=24, authority=None):
        self.depth = depth
        self.authority = authority

    def __enter__(self):
        # A display number of its own, drawn at random rather than the lowest free one: checks run side by
        # side, and one that kills its server frees its number while its program may still be connecting;
        # the next server started would take that number, and the program would find that server instead
        # of none. Where another server holds the number drawn, Xvfb says so and ends: then another is drawn,
        # and said (see note_redrawn). Any other way for Xvfb to end fails the check.
        numbers = random.SystemRandom()
        for _ in range(40):
            drawn = numbers.randrange(1000, 30000)
            number = self.start_server(drawn)
            if number is not None:
                break
            note_redrawn("display :%d was held by another server; another number drawn" % drawn)
        else:
            raise CheckFailed("Xvfb did not start: 40 display numbers drawn were held by other servers")
        self.name = ":%d" % number
        self.connection = None if self.authority else xdisplay.Display(self.name)
        return self

    def start_server(self, number):
        """Xvfb on that display number; the number once it listens, or None where another server holds
        that number."""
        read_end, write_end = os.pipe()
        with tempfile.TemporaryFile() as said_aside:
            self.server = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0",
                 "1024x768x%d" % self.depth, "-nolisten", "tcp"] + (["-auth", self.authority] if self.authority else []),
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=said_aside)
            os.close(write_end)
            said = b""
            deadline = time.monotonic() + 30
            while not said.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                ready, _, _ = select.select([read_end], [], [], max(remaining, 0))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    os.close(read_end)
                    self.server.kill()
                    self.server.wait()
                    said_aside.seek(0)
                    printed = said_aside.read()
                    if ready and b"server already running" in printed:
                        return None
                    raise CheckFailed("Xvfb did not start; it printed %r" % printed[-1000:])
                said += chunk
            os.close(read_end)
        return int(said.decode().strip())

    def __exit__(self, *exception):
        try:
            self.connection.close()
        except Exception:
            pass
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def kill(self):
        """Kills the server at once, as a crash would. Its number is free again from now on, which is why
        each screen draws its number at random (see __enter__)."""
        self.server.kill()
        self.server.wait()

    def top_level_windows(self):
        return self.connection.screen().root.query_tree().children

    def program_window_exists(self):
        return any(window_title(self.connection, window) == TITLE for window in self.top_level_windows())

    def find_program_window(self, timeout, title=TITLE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.top_level_windows():
                try:
                    if window_title(self.connection, window) == title and window.get_attributes().map_state == X.IsViewable:
                        return window
                except xerror.XError:
                    pass  # gone meanwhile
            time.sleep(0.05)
        raise CheckFailed("no viewable window titled %r appeared within %.0f s" % (title, timeout))


def wait_for_drawn_frame(window, timeout):
    """Waits until the window shows a frame with something drawn in it: the loop is running."""
    width, height = CLIENT_SIZE
    deadline = time.monotonic() + timeout
    while True:
        data = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
        if data.count(0) != len(data):
            return
        check(time.monotonic() < deadline, "the window stayed black for %.0f s" % timeout)
        time.sleep(0.05)


def window_title(connection, window):
    utf8 = connection.intern_atom("UTF8_STRING")
    net_name = window.get_full_text_property(connection.intern_atom("_NET_WM_NAME"), utf8)
    return net_name if net_name is not None else window.get_wm_name()


def threads_of(pid):
    """What each thread of a process is doing, for a failure's message: name, state and the kernel
    function it waits in."""
    found = []
    try:
        tasks = sorted(os.listdir("/proc/%d/task" % pid), key=int)
    except OSError:
        return "gone"
    for task in tasks:
        folder = "/proc/%d/task/%s" % (pid, task)
        try:
            with open(folder + "/stat") as stat:
                name, rest = stat.read().rsplit(")", 1)
            with open(folder + "/wchan") as wchan:
                waits = wchan.read().strip() or "-"
        except OSError:
            continue
        found.append("%s %s %s in %s" % (task, name.split("(", 1)[1], rest.split()[0], waits))
    return ", ".join(found) or "none"


class Program:
    """The real binary, started by default in its own folder, where the build put langton.txt."""

    def __init__(self, binary, environment, folder=None, preexec_fn=None, user=None, command=None):
        # setpriv execs the program, so the pid is the program's all the same.
        command = command or [binary]
        if user is not None:
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + command
            # The files the sanitizers' options name go along, where that user may read them.
            self.carried = other_users_temporary_folder(True)
            os.chmod(self.carried.name, 0o755)
            environment = dict(environment or os.environ,
                               **carried_sanitizer_files(environment or os.environ, self.carried.name))
        self.process = subprocess.Popen(
            command, cwd=folder or os.path.dirname(binary), env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec_fn)

    def wait(self, timeout):
        try:
            output, errors = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            where = threads_of(self.process.pid)
            self.process.kill()
            output, errors = self.process.communicate()
            raise CheckFailed("the program did not end within %.1f s; its threads then: %s; it printed: %r"
                              % (timeout, where, (output + errors)[-2000:]))
        return self.process.returncode, output + errors

    allowed_output = None  # a pattern of whole lines that the program may print

    def expect_clean_exit(self, timeout):
        started = time.monotonic()
        code, printed = self.wait(timeout)
        elapsed = time.monotonic() - started
        if self.allowed_output is not None:
            printed = b"".join(line for line in printed.splitlines(keepends=True)
                               if not re.fullmatch(self.allowed_output, line.rstrip(b"\n")))
        check(code == 0, "exit code %d, expected 0; printed: %r" % (code, printed[-2000:]))
        check(printed == b"", "the program printed %r" % printed[-2000:])
        return elapsed

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime

    def wait_until_stopped(self, timeout):
        """Waits until the process has stopped itself (state T), as the first-frame seam makes it."""
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise CheckFailed("the program ended before its first frame: exit code %d, printed %r"
                                  % (self.process.returncode, b"".join(self.process.communicate())[-2000:]))
            with open("/proc/%d/stat" % self.process.pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                    return
            check(time.monotonic() < deadline, "no first frame was presented within %.0f s (or the seams "
                  "library was not preloaded)" % timeout)
            time.sleep(0.01)

    def resume(self):
        self.process.send_signal(signal.SIGCONT)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def environment_for(screen):
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER")}
    if screen is None:
        environment.pop("DISPLAY", None)
    else:
        environment["DISPLAY"] = screen.name
    return environment


def request_close(screen, window):
    connection = screen.connection
    protocols = connection.intern_atom("WM_PROTOCOLS")
    delete_window = connection.intern_atom("WM_DELETE_WINDOW")
    check(delete_window in (window.get_wm_protocols() or []), "the window does not take WM_DELETE_WINDOW")
    message = protocol.event.ClientMessage(window=window, client_type=protocols,
                                           data=(32, [delete_window, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    # A reply comes only once the server has carried out every earlier request: the request is known
    # delivered, whatever the connection does next (the server drops what a vanished client left unread).
    connection.sync()


BLACK, GREY = (0, 0, 0), (128, 128, 128)


PALETTE = [BLACK, (0, 0, 255), (255, 0, 0), (0, 255, 0), (255, 0, 255), (0, 255, 255), (255, 255, 0),
           (255, 255, 255)]  # states 0 to 7


RED, BLUE, WHITE = PALETTE[2], PALETTE[1], PALETTE[7]


GRID_WIDTH, GRID_HEIGHT = 321, 201


VISIBLE_COLUMNS = 320  # column 320 lies at pixels 640 and 641, beyond the surface


SEARCHED_GENERATIONS = 3000  # far more than a few seconds of frames, whatever the pace


def window_rgb(screen, window):
    """The client area as bytes, three (red, green, blue) per pixel, row by row, in the window's own
    visual (channels of more than 8 bits are cut down to their top 8)."""
    width, height = CLIENT_SIZE
    image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    visual_id = window.get_attributes().visual
    visual = next(v for depth in screen.connection.screen().allowed_depths for v in depth.visuals
                  if v.visual_id == visual_id)
    masks = (visual.red_mask, visual.green_mask, visual.blue_mask)
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    widths = [bin(mask).count("1") for mask in masks]
    check(image.depth in (24, 30, 32) and len(image.data) == 4 * width * height,
          "unexpected image layout from the X server: depth %d, %d bytes" % (image.depth, len(image.data)))
    lsb_first = screen.connection.display.info.image_byte_order == X.LSBFirst
    rgb = bytearray(3 * width * height)
    if widths == [8, 8, 8] and all(shift % 8 == 0 for shift in shifts):
        for channel, shift in enumerate(shifts):
            offset = shift // 8 if lsb_first else 3 - shift // 8
            rgb[channel::3] = image.data[offset::4]
        return bytes(rgb)
    pixels = memoryview(image.data).cast("I") if lsb_first == (sys.byteorder == "little") else [
        int.from_bytes(image.data[index: index + 4], "little" if lsb_first else "big")
        for index in range(0, len(image.data), 4)]
    for channel, (shift, bits) in enumerate(zip(shifts, widths)):
        rgb[channel::3] = bytes(((pixel >> shift) & ((1 << bits) - 1)) >> (bits - 8) for pixel in pixels)
    return bytes(rgb)


def window_picture(screen, window):
    """The client area as rows of (red, green, blue)."""
    width, height = CLIENT_SIZE
    rgb = window_rgb(screen, window)
    return [[tuple(rgb[3 * (y * width + x): 3 * (y * width + x) + 3]) for x in range(width)] for y in range(height)]


def colour_counts(rgb):
    counts = {}
    for index in range(0, len(rgb), 3):
        colour = rgb[index: index + 3]
        counts[colour] = counts.get(colour, 0) + 1
    return {tuple(colour): count for colour, count in counts.items()}


# A generation comes from the helper as one line of 201 rows of 321 cells: '0' to '9' for those
# states, '-' for a negative one (and '+' for any above 9). States outside 0 to 7 are drawn grey.
CELL_COLOURS = {ord(str(state)): colour for state, colour in enumerate(PALETTE)}
CELL_COLOURS.update({ord(character): GREY for character in "89-+"})


BOX_ROW = {character: bytes(colour) * 2 for character, colour in CELL_COLOURS.items()}


# Cells as the screen can tell them apart: every state without a colour of its own reads as 'x'.
SEEN_CELL = bytes.maketrans(b"89-+", b"xxxx")


CELL_OF_COLOUR = {bytes(colour): ord(str(state)) for state, colour in enumerate(PALETTE)}


CELL_OF_COLOUR[bytes(GREY)] = ord("x")


def visible_cells(generation):
    """The cells of a generation that reach the screen, as the screen can tell them apart."""
    return b"".join(generation[y * GRID_WIDTH: y * GRID_WIDTH + VISIBLE_COLUMNS]
                    for y in range(GRID_HEIGHT)).translate(SEEN_CELL)


def cells_on_screen(rgb):
    """Each visible cell read from the top left pixel of its box ('?' for a colour of no cell)."""
    width = CLIENT_SIZE[0]
    cells = bytearray()
    for y in range(GRID_HEIGHT):
        row = 3 * width * 2 * y
        cells.extend(CELL_OF_COLOUR.get(rgb[row + 6 * x: row + 6 * x + 3], ord("?"))
                     for x in range(VISIBLE_COLUMNS))
    return bytes(cells)


def picture_of(generation):
    """The client area that shows a generation: 2 by 2 boxes over rows 0 to 401, black below."""
    width, height = CLIENT_SIZE
    rows = []
    for y in range(GRID_HEIGHT):
        row = b"".join(BOX_ROW[cell] for cell in generation[y * GRID_WIDTH: y * GRID_WIDTH + VISIBLE_COLUMNS])
        rows += [row, row]
    rows.append(bytes(3 * width * (height - DRAWN_ROWS)))
    return b"".join(rows)


def differing_bytes(first, second):
    return len(first) - (int.from_bytes(first, "little") ^ int.from_bytes(second, "little")).to_bytes(
        len(first), "little").count(0)


def describe_difference(shot, expected):
    width = CLIENT_SIZE[0]
    wrong = [index // 3 for index in range(0, len(shot), 3) if shot[index: index + 3] != expected[index: index + 3]]
    examples = ", ".join("%d,%d is %r, not %r" % (pixel % width, pixel // width,
                                                  tuple(shot[3 * pixel: 3 * pixel + 3]),
                                                  tuple(expected[3 * pixel: 3 * pixel + 3]))
                         for pixel in wrong[:5])
    return "%d pixels differ, e.g. %s" % (len(wrong), examples)


class Generations:
    """Generations 0 (the seed) to last of a rule file, from the helper, read once in order."""

    def __init__(self, helper, rules, last=SEARCHED_GENERATIONS):
        check(helper is not None, "this check needs --expected-generations")
        self.process = subprocess.Popen([helper, rules, str(last)], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=1 << 20)
        self.last = last
        self.number = -1

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.process.stdout.close()  # the helper stops at its next write
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()

    def read_line(self):
        return self.process.stdout.readline()

    def next(self):
        """The next generation as (number, cells), or None after the last."""
        line = self.read_line()
        if not line:
            self.process.wait()
            errors = self.process.stderr.read()
            check(self.process.returncode == 0 and self.number == self.last,
                  "the helper failed after generation %d, exit status %d: %r"
                  % (self.number, self.process.returncode, errors[-2000:]))
            return None
        check(len(line) == GRID_WIDTH * GRID_HEIGHT + 1, "the helper wrote a line of %d bytes" % len(line))
        self.number += 1
        return self.number, line[:-1]

    def find(self, shot, label):
        """The first generation from here on that the screenshot shows, pixel for pixel, as (number, cells)."""
        seen = cells_on_screen(shot)
        closest = None
        while True:
            generation = self.next()
            if generation is None:
                message = "%s matches no generation up to %d" % (label, self.last)
                if closest:
                    message += "; the closest, %d, differs in %d cells" % (closest[1], closest[0])
                raise CheckFailed(message + "; colours seen: %r" % colour_counts(shot))
            number, cells = generation
            visible = visible_cells(cells)
            if visible == seen:
                expected = picture_of(cells)
                check(shot == expected, "%s shows generation %d, but not exactly: %s"
                      % (label, number, describe_difference(shot, expected)))
                return generation
            difference = differing_bytes(visible, seen)
            if closest is None or difference < closest[0]:
                closest = (difference, number)


def save_picture(folder, name, rgb):
    """Keeps a screenshot as a PPM picture for a person to look at."""
    if folder:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".ppm"), "wb") as picture:
            picture.write(b"P6 %d %d 255\n" % CLIENT_SIZE + rgb)


def unprivileged_user():
    """The user id to run a program as when permissions must count: None when this user is not root
    (they count already); otherwise nobody's, or a CheckSkipped when the machine cannot run as nobody."""
    if os.geteuid() != 0:
        return None
    import pwd
    try:
        nobody = pwd.getpwnam("nobody").pw_uid
    except KeyError:
        raise CheckSkipped("running as root, and there is no user nobody to run as")
    if shutil.which("setpriv") is None:
        raise CheckSkipped("running as root, and there is no setpriv to run as nobody")
    return nobody


# The sanitizers' parser of their options: flags apart at any of these, a value up to the next one unless quoted.
SANITIZER_SEPARATORS = " ,:\n\t\r"


SANITIZER_VARIABLES = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")


def sanitizer_flags(options):
    """The (name, value) pairs of a sanitizer options string, read as the sanitizers read it."""
    flags, at = [], 0
    while True:
        while at < len(options) and options[at] in SANITIZER_SEPARATORS:
            at += 1
        if at == len(options):
            return flags
        equals = options.find("=", at)
        check(equals > at and not any(c in SANITIZER_SEPARATORS for c in options[at:equals]),
              "sanitizer options without '=' at %d: %r" % (at, options))
        name, at = options[at:equals], equals + 1
        if at < len(options) and options[at] in "'\"":
            end = options.find(options[at], at + 1)
            check(end > at, "sanitizer options with an unclosed quote: %r" % options)
            flags.append((name, options[at + 1:end]))
            at = end + 1
        else:
            end = at
            while end < len(options) and options[end] not in SANITIZER_SEPARATORS:
                end += 1
            flags.append((name, options[at:end]))
            at = end


def carried_sanitizer_files(environment, folder):
    """The sanitizers' options of environment with the suppression files they name copied into folder and
    named there: a program run as another user reads them as that user, when it starts or when it ends."""
    carried = {}
    for variable in SANITIZER_VARIABLES:
        if variable not in environment:
            continue
        flags = []
        for name, value in sanitizer_flags(environment[variable]):
            if name == "suppressions" and value:
                copy = os.path.join(folder, "%s-%s" % (variable.split("_")[0].lower(), os.path.basename(value)))
                shutil.copy(value, copy)
                os.chmod(copy, 0o644)
                value = copy
            flags.append("%s=%s" % (name, ("'%s'" if "'" not in value else '"%s"') % value))
        carried[variable] = ":".join(flags)
    return carried


def copy_for_user(folder, tools, binary):
    """The program with its display module, the seams library and the files the sanitizers' options name,
    copied into folder, which anyone may enter: the build and the checkout may lie where another user cannot
    reach them (/root, say). Returns the binary and tools to use; the tools' environment names the copies."""
    os.chmod(folder, 0o755)
    copied = argparse.Namespace(**vars(tools))
    module = os.path.join(os.path.dirname(os.path.realpath(binary)), "langton-display.so")
    for name, source in (("langton", binary), ("langton-display.so", module if os.path.exists(module) else None),
                         ("seams.so", tools.seams)):
        if source is not None:
            shutil.copy(source, os.path.join(folder, name))
            os.chmod(os.path.join(folder, name), 0o755)
    copied.seams = tools.seams and os.path.join(folder, "seams.so")
    copied.environment = carried_sanitizer_files(os.environ, folder)
    return os.path.join(folder, "langton"), copied


def other_users_temporary_folder(unprivileged):
    """A new temporary folder, for a case run as another user in /tmp, which every user may enter (the
    caller's TMPDIR may lie in a home only they can enter)."""
    return tempfile.TemporaryDirectory(dir="/tmp" if unprivileged and os.path.isdir("/tmp") else None)


def elf_machine(path):
    """The machine an ELF file is built for (its e_machine), or None for another kind of file."""
    with open(path, "rb") as file:
        header = file.read(20)
    return header[18:20] if header[:4] == b"\x7fELF" else None


def write_invalid_state_rules(binary, path):
    """Langton's table with three rules altered to fire in generation 1: the empty background becomes
    -1, the cells beside the loop's sheath 8, and the cell ahead of its arm 9. No rule knows these
    states, so the loop soon falls apart and the background blinks between -1 and 0."""
    with open(os.path.join(os.path.dirname(binary), "langton.txt"), "rb") as source:
        lines = source.read().split(b"\n")
    altered = {b"000000": b"-000001", b"000020": b"000028", b"000012": b"000019"}
    check(all(line in lines for line in altered), "langton.txt is not the table these alterations expect")
    with open(path, "wb") as target:
        target.write(b"\n".join(altered.get(line, line) for line in lines))


class CuttingRelay:
    """Stands for an X server on a TCP display between the program and an Xvfb: it passes every byte on
    and, once it has handed the program a given number of the server's messages (chunks of what the server
    sent, counted over all of the program's connections), closes every connection and takes no more, as
    a server that dies at that moment would; or, stalling, keeps every connection open and passes nothing
    more either way, as a server that stops answering then would. Counting messages rather than waiting a
    time puts the cut at the same point of the program's start-up on a fast machine and a slow one."""

    def __init__(self, screen, cut_after, stall=False):
        import socket
        import threading
        self.upstream = "/tmp/.X11-unix/X" + screen.name.lstrip(":")
        self.cut_after = cut_after
        self.stall = stall
        self.forwarded = 0
        self.cut = threading.Event()
        self.stalled = threading.Event()
        self.lock = threading.Lock()
        self.sockets = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        for number in range(200, 400):
            try:
                self.listener.bind(("127.0.0.1", 6000 + number))
                break
            except OSError:
                continue
        else:
            raise CheckFailed("no free X display port")
        self.listener.listen(8)
        self.display = "127.0.0.1:%d" % number
        self.threads = [threading.Thread(target=self.accept, daemon=True)]
        self.threads[0].start()

    def accept(self):
        import socket
        import threading
        while not self.cut.is_set():
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(self.upstream)
            with self.lock:
                self.sockets += [client, server]
                if self.cut.is_set():  # cut meanwhile: this one goes the way of the others
                    self.close_all()
                    return
            for source, sink, counted in ((client, server, False), (server, client, True)):
                thread = threading.Thread(target=self.relay, args=(source, sink, counted), daemon=True)
                self.threads.append(thread)
                thread.start()

    def relay(self, source, sink, counted):
        while not self.cut.is_set():
            try:
                data = source.recv(65536)
            except OSError:
                return
            if not data:
                return
            if self.stalled.is_set():
                self.cut.wait()  # held, unanswered, until the relay is closed
                return
            try:
                sink.sendall(data)
            except OSError:
                return
            if counted:
                with self.lock:
                    self.forwarded += 1
                    if self.forwarded >= self.cut_after and not self.cut.is_set():
                        if self.stall:
                            self.stalled.set()
                        else:
                            self.close_all()

    def close_all(self):
        import socket
        self.cut.set()
        for each in self.sockets + [self.listener]:
            try:
                each.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            each.close()
        self.sockets = []

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        with self.lock:
            self.close_all()


class Row:
    """A row: how to start the program (a function of the row's Setting that returns the Program's
    keyword arguments), what it must come to, why it cannot run here (None where it can), and how it is
    ended once its window is up (by a close request, unless it says otherwise)."""

    def __init__(self, name, expected, start, skip=None, end=None, allowed_output=None):
        self.name, self.expected, self.start, self.skip, self.end = name, expected, start, skip, end
        self.allowed_output = allowed_output  # of the setting: a pattern of lines the program may print


class Setting:
    """What a row starts from: the built program, its display module and rule file, an empty folder of the
    row's own, and how the program runs here."""

    def __init__(self, binary, folder, scale, tools):
        self.binary = binary
        self.build = os.path.dirname(binary)
        self.module = os.path.join(os.path.dirname(os.path.realpath(binary)), "langton-display.so")
        self.rules = os.path.join(self.build, "langton.txt")
        self.folder = folder
        self.scale = scale
        self.sanitized = tools.sanitized
        self.emulated = elf_machine(os.path.realpath(binary)) != elf_machine("/proc/self/exe")
        self.environment = None  # the screen's, once it is up

    def copy_program(self, folder, module=True):
        """The program copied into folder with its rule file and, unless told otherwise, its module."""
        copy = os.path.join(folder, "langton")
        shutil.copy2(self.binary, copy)
        shutil.copy2(self.rules, folder)
        if module:
            shutil.copy2(self.module, folder)
        return copy


class NotInThisBuild(str):
    """Why a row cannot run in this build at all (the sanitizers', the emulator's), whatever the machine:
    the row is left out and said so, and the check still passes on the rows it has."""


def run_rows(rows, setting_for, only):
    """Runs every row (or those whose name contains only), each in a folder of its own and under an X
    server of its own; fails with every row that failed, reports the check skipped only if rows were
    skipped and none failed, or if this build has none of them. Rows that cannot exist in this build
    (NotInThisBuild) are said and left out."""
    failed, skipped, left_out = [], [], []
    rows = [row for row in rows if only is None or only in row.name]
    check(rows, "no row is named like %r" % only)
    for row in rows:
        # Some rows run as another user, who must reach the row's folder.
        with other_users_temporary_folder(True) as folder:
            setting = setting_for(folder)
            reason = row.skip(setting) if row.skip else None
            if reason is not None:
                (left_out if isinstance(reason, NotInThisBuild) else skipped).append("%s: %s" % (row.name, reason))
                continue
            started = time.monotonic()
            try:
                with VirtualScreen() as screen:
                    setting.environment = environment_for(screen)
                    run_row(row, setting, screen)
            except CheckFailed as failure:
                failed.append("%s: %s" % (row.name, failure))
                print("FAILED %s: %s" % (row.name, failure))
                continue
            print("%s: %s, %.1f s" % (row.name, "window, closed with 0" if row.expected == "window"
                                      else "ended with 0, nothing shown", time.monotonic() - started))
    for reason in left_out:
        print("not in this build: %s" % reason)
    for reason in skipped:
        print("skipped %s" % reason)
    check(not failed, "%d of %d rows failed: %s" % (len(failed), len(rows), "; ".join(failed)))
    if len(left_out) == len(rows):
        raise CheckSkipped("no row runs in this build: %s" % "; ".join(left_out))
    if skipped:
        raise CheckSkipped("%d of %d rows skipped, the others passed: %s" % (len(skipped), len(rows),
                                                                             "; ".join(skipped)))


def run_row(row, setting, screen):
    start = row.start(setting)
    program = Program(setting.binary, start.pop("environment", setting.environment), **start)
    program.allowed_output = row.allowed_output(setting) if row.allowed_output else None
    try:
        if row.expected == "quiet":
            program.expect_clean_exit(5 * setting.scale)
            check(not screen.program_window_exists(), "a window appeared")
            return
        deadline = time.monotonic() + 10 * setting.scale
        while True:
            try:
                window = screen.find_program_window(0.2)
                break
            except CheckFailed:
                if program.process.poll() is not None:
                    code, printed = program.wait(1)
                    raise CheckFailed("ended with exit code %d and no window; printed %r" % (code, printed[-2000:]))
                if time.monotonic() > deadline:
                    raise
        wait_for_drawn_frame(window, 10 * setting.scale)
        if row.end is not None:
            row.end(setting, program, screen, window)
        else:
            request_close(screen, window)
            program.expect_clean_exit(10 * setting.scale)
    finally:
        program.stop()


def run_check(check_run):
    """Runs one check, prints its verdict and returns the exit status for it."""
    try:
        check_run()
    except CheckFailed as failure:
        print("FAILED:", failure)
        return 1
    except CheckSkipped as reason:
        print("SKIPPED:", reason)
        return SKIPPED
    print("passed")
    return 0


def run_named_check(checks, needs_tools, arguments):
    """The check named by arguments.check, with the tools it needs, on arguments.binary."""
    chosen = checks[arguments.check]
    binary = os.path.abspath(arguments.binary)
    if chosen in needs_tools:
        return run_check(lambda: chosen(binary, arguments.time_scale, arguments))
    return run_check(lambda: chosen(binary, arguments.time_scale))


APP_ID = "langton"


OUTPUT_SIZE = (1280, 800)


NOBODY = 65534


def wait_until(condition, timeout, message):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        check(time.monotonic() < deadline, message)
        time.sleep(0.05)


class RuntimeFolder:
    """A private XDG_RUNTIME_DIR, owned by the user the compositor runs as."""

    def __init__(self, owner=None):
        self.owner = owner

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="langton-wayland-")
        if self.owner is not None:
            os.chown(self.path, self.owner, self.owner)
        os.chmod(self.path, 0o700)
        return self

    def __exit__(self, *exception):
        shutil.rmtree(self.path, ignore_errors=True)

    def socket(self, prefix):
        names = [name for name in os.listdir(self.path) if name.startswith(prefix) and not name.endswith(".lock")]
        return os.path.join(self.path, names[0]) if names else None


class Compositor:
    """A compositor started with the environment given, until its Wayland socket appears."""

    def start(self, command, environment, runtime, scale, preexec_fn=None):
        self.runtime = runtime
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, env=environment, cwd=runtime.path, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log, preexec_fn=preexec_fn)

        def started():
            if self.process.poll() is not None:
                self.log.seek(0)
                raise CheckFailed("%s ended at start, status %d: %r"
                                  % (command[-1], self.process.returncode, self.log.read()[-2000:]))
            return self.runtime.socket("wayland-") or self.runtime.socket("langton-")
        self.socket = wait_until(started, 20 * scale, "%s made no Wayland socket" % command[0])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def program_environment(self, **extra):
        environment = environment_for(None)
        environment.update({"XDG_RUNTIME_DIR": self.runtime.path, "WAYLAND_DISPLAY": os.path.basename(self.socket)})
        environment.update(extra)
        return environment


class Sway(Compositor):
    """Headless sway with one output, no input devices and the pixman renderer (no GPU), as nobody when
    started by root."""

    def __init__(self, scale):
        self.scale = scale

    def __enter__(self):
        as_root = os.geteuid() == 0
        self.runtime_folder = RuntimeFolder(NOBODY if as_root else None)
        runtime = self.runtime_folder.__enter__()
        config = os.path.join(runtime.path, "config")
        with open(config, "w") as settings:
            settings.write("output HEADLESS-1 resolution %dx%d\nxwayland disable\n" % OUTPUT_SIZE)
        if as_root:
            os.chown(config, NOBODY, NOBODY)
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": runtime.path,
                       "XDG_RUNTIME_DIR": runtime.path, "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                       "WLR_RENDERER": "pixman"}
        command = ["sway", "-c", config]
        if as_root:
            command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + command
        try:
            self.start(command, environment, runtime, self.scale)
            self.ipc = wait_until(lambda: runtime.socket("sway-ipc."), 10 * self.scale, "sway made no IPC socket")
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exception):
        if hasattr(self, "process"):
            self.stop()
        self.runtime_folder.__exit__()

    def message(self, *arguments):
        done = subprocess.run(["swaymsg", "-s", self.ipc, "-r"] + list(arguments), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=10)
        check(done.returncode == 0, "swaymsg %s failed: %r" % (" ".join(arguments), done.stdout + done.stderr))
        return json.loads(done.stdout)

    def windows(self):
        found = []

        def walk(node):
            if node.get("pid") is not None:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.message("-t", "get_tree"))
        return found

    def find_window(self, pid, timeout):
        return wait_until(lambda: next((window for window in self.windows() if window["pid"] == pid), None),
                          timeout, "no window of process %d appeared within %.0f s" % (pid, timeout))

    def screenshot(self, pid):
        """The content of the process's window as bytes, three (red, green, blue) per pixel, row by row."""
        window = self.find_window(pid, 1)  # where it is now: it floats only once the compositor knows its size
        x = window["rect"]["x"] + window["window_rect"]["x"]
        y = window["rect"]["y"] + window["window_rect"]["y"]
        width, height = CLIENT_SIZE
        done = subprocess.run(["grim", "-t", "ppm", "-g", "%d,%d %dx%d" % (x, y, width, height), "-"],
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime.path,
                                   "WAYLAND_DISPLAY": os.path.basename(self.socket)},
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        check(done.returncode == 0, "grim failed: %r" % done.stderr)
        header = b"P6\n%d %d\n255\n" % CLIENT_SIZE
        check(done.stdout.startswith(header) and len(done.stdout) == len(header) + 3 * width * height,
              "grim gave no %dx%d picture: %r" % (width, height, done.stdout[:40]))
        return done.stdout[len(header):]


class HeadlessWeston(Compositor):
    """weston's headless backend: a compositor with outputs but no seat."""

    def __init__(self, scale):
        self.scale = scale

    def __enter__(self):
        self.runtime_folder = RuntimeFolder()
        runtime = self.runtime_folder.__enter__()
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": runtime.path,
                       "XDG_RUNTIME_DIR": runtime.path}
        try:
            self.start(["weston", "--backend=headless-backend.so", "--use-pixman", "--idle-time=0",
                        "--socket=langton-seatless"], environment, runtime, self.scale)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exception):
        if hasattr(self, "process"):
            self.stop()
        self.runtime_folder.__exit__()


def start_on(compositor, binary, **extra):
    return Program(binary, compositor.program_environment(**extra))


def listed(checks, time_limits=None):
    """With --list as its only argument, a script prints each of its checks' names and the seconds ctest
    gives it, one check a line, and is done: the build declares one test for each line. True if it did."""
    if sys.argv[1:] != ["--list"]:
        return False
    time_limits = time_limits or {}
    unknown = set(time_limits) - set(checks)
    if unknown:
        raise SystemExit("time limits for no check: %s" % ", ".join(sorted(unknown)))
    for name in checks:
        print(name, time_limits.get(name, 120))
    return True
