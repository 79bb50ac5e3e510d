#!/usr/bin/python3
"""End-to-end checks of the real langton program, each under its own virtual X server.

Usage: program_under_xvfb.py CHECK PATH-TO-LANGTON [--time-scale N]
           [--expected-generations HELPER] [--seams LIBRARY] [--save-pictures FOLDER]
       program_under_xvfb.py --list
HELPER prints the generations the program should show (tests/e2e/ExpectedGenerations.cpp);
LIBRARY is preloaded into the program to refuse its renderer or stop it at its first frame
(tests/e2e/SdlSeams.cpp). The checks that need them say so when they are missing.
--list prints the checks' names and time limits, for the build. The helpers these checks share with the
others are e2e_support.py's. Runs under Debian's /usr/bin/python3, which has python3-xlib.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xutil, display as xdisplay, error as xerror

from e2e_support import (BLUE, CLIENT_SIZE, CheckFailed, CheckSkipped, GREY, GRID_HEIGHT, GRID_WIDTH, Generations,
                         NotInThisBuild, Program, RED, Row, Setting, VISIBLE_COLUMNS, VirtualScreen, WHITE, check,
                         colour_counts, copy_for_user, elf_machine, environment_for, listed,
                         other_users_temporary_folder, picture_of, request_close, run_named_check, run_rows,
                         save_picture, unprivileged_user, wait_for_drawn_frame, window_rgb, write_invalid_state_rules)


def check_window_appears(binary, scale):
    with VirtualScreen() as screen:
        program = Program(binary, environment_for(screen))
        try:
            window = screen.find_program_window(10 * scale)
            geometry = window.get_geometry()
            check((geometry.width, geometry.height) == CLIENT_SIZE,
                  "client area %dx%d" % (geometry.width, geometry.height))
            corner = screen.connection.screen().root.translate_coords(window, 0, 0)
            check((corner.x, corner.y) == (0, 0), "client area at %d,%d" % (corner.x, corner.y))
            hints = window.get_wm_normal_hints()
            check(hints is not None and hints.flags & Xutil.PMinSize and hints.flags & Xutil.PMaxSize,
                  "WM_NORMAL_HINTS lacks a minimum and maximum size")
            check((hints.min_width, hints.min_height) == CLIENT_SIZE
                  and (hints.max_width, hints.max_height) == CLIENT_SIZE,
                  "size hints min %dx%d max %dx%d" % (hints.min_width, hints.min_height,
                                                      hints.max_width, hints.max_height))
            request_close(screen, window)
            program.expect_clean_exit(10 * scale)
        finally:
            program.stop()


def check_close_request(binary, scale):
    with VirtualScreen() as screen:
        program = Program(binary, environment_for(screen))
        try:
            window = screen.find_program_window(10 * scale)
            wait_for_drawn_frame(window, 10 * scale)
            request_close(screen, window)
            elapsed = program.expect_clean_exit(10 * scale)
            check(elapsed <= 1.0 * scale, "ended %.2f s after WM_DELETE_WINDOW" % elapsed)
            print("ended %.3f s after WM_DELETE_WINDOW" % elapsed)
        finally:
            program.stop()


def check_quit_signals(binary, scale):
    with VirtualScreen() as screen:
        for quit_signal in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            program = Program(binary, environment_for(screen))
            try:
                wait_for_drawn_frame(screen.find_program_window(10 * scale), 10 * scale)
                program.process.send_signal(quit_signal)
                elapsed = program.expect_clean_exit(10 * scale)
                check(elapsed <= 1.0 * scale, "ended %.2f s after %s" % (elapsed, quit_signal.name))
                print("ended %.3f s after %s" % (elapsed, quit_signal.name))
            finally:
                program.stop()


def check_no_display(binary, scale):
    # A screen exists, but the program is not told of it: no DISPLAY, no WAYLAND_DISPLAY, and either a
    # runtime folder without a Wayland socket, as in a session with no display, or no runtime folder.
    with VirtualScreen() as screen, tempfile.TemporaryDirectory() as runtime_folder:
        for folder in (runtime_folder, None):
            environment = environment_for(None)
            environment.pop("XDG_RUNTIME_DIR", None)
            if folder is not None:
                environment["XDG_RUNTIME_DIR"] = folder
            program = Program(binary, environment)
            try:
                elapsed = program.expect_clean_exit(5 * scale)
                check(not screen.program_window_exists(), "a window appeared")
                print("ended %.3f s after start (%s)" % (elapsed, "runtime folder" if folder else "none"))
            finally:
                program.stop()


def cpu_nanoseconds(pid):
    """The CPU time of every thread of a process so far, from the scheduler's nanosecond counts (the clock
    ticks of /proc/PID/stat are too coarse for the few milliseconds a second measured here)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as schedstat:
                total += int(schedstat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


# The program against the bare loop of testing/BarePresentLoop.cpp, which shows an unchanged picture into
# its window's framebuffer once per refresh, run over the same seconds on a server of its own: the least
# an SDL program presenting at that pace costs. The lowest of three 2-second windows' ratios is held to
# the bound, so that a moment of noise in one of them does not count, while a program that costs more
# costs more in all of them. On a shared 15-core machine the lowest ratio was 0.96 to 1.15 (Release) and
# 1.09 to 1.28 (sanitizers), and pinned to 2 cores beside two busy loops 0.63 to 1.33 and 0.72 to 1.69,
# single windows reaching 1.7 and 2.3. A program that sent its whole picture every frame measured 2.14
# to 2.49 (4.42 to 4.86 under the sanitizers), one that presented twice a refresh 2.14 to 2.34, and one
# that never slept 43 (45 % of a core). The bounds leave half as much again as the busy 2-core figures.
PACING_RATIO = 2.0
SANITIZED_PACING_RATIO = 2.5  # the sanitizers' checks and allocator weigh on the program's own work
PACING_WINDOWS = 3
PACING_WINDOW_SECONDS = 2.0


def check_pacing(binary, scale, tools):
    check(tools.bare_loop is not None, "this check needs --bare-loop")
    with VirtualScreen() as screen, VirtualScreen() as bare_screen:
        program = Program(binary, environment_for(screen))
        bare = subprocess.Popen([tools.bare_loop, "window-surface"], env=environment_for(bare_screen),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            window = screen.find_program_window(10 * scale)
            wait_for_drawn_frame(window, 10 * scale)
            bare_screen.find_program_window(10 * scale, "bare present loop")
            time.sleep(0.5)
            ratios = []
            for _ in range(PACING_WINDOWS):
                if bare.poll() is not None:
                    raise CheckFailed("the bare loop ended: %r" % bare.stderr.read()[-300:])
                wall_start = time.monotonic()
                program_start, bare_start = cpu_nanoseconds(program.process.pid), cpu_nanoseconds(bare.pid)
                time.sleep(PACING_WINDOW_SECONDS)
                wall = time.monotonic() - wall_start
                used = (cpu_nanoseconds(program.process.pid) - program_start) / 1e9
                bare_used = (cpu_nanoseconds(bare.pid) - bare_start) / 1e9
                check(bare_used > 0, "the bare loop used no CPU: it does not run")
                ratios.append(used / bare_used)
                print("CPU over %.2f s: the program %.4f s (%.2f%% of one core), the bare loop %.4f s (%.2f%%): "
                      "%.2f times the loop" % (wall, used, 100 * used / wall, bare_used, 100 * bare_used / wall,
                                               ratios[-1]))
            bound = SANITIZED_PACING_RATIO if tools.sanitized else PACING_RATIO
            print("lowest ratio %.2f, at most %.1f allowed" % (min(ratios), bound))
            check(min(ratios) <= bound,
                  "the program used %.2f times or more the CPU of the bare presenting loop" % min(ratios))
            request_close(screen, window)
            program.expect_clean_exit(10 * scale)
        finally:
            program.stop()
            if bare.poll() is None:
                bare.terminate()
            bare.communicate()




class PreloadFolder:
    """A private temporary folder for what LD_PRELOAD names: the loader splits that list at spaces and colons
    and knows no escape, so a library in a build folder whose path has either is copied here."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="langton-preload-")
        if any(separator in self.path for separator in " :"):  # TMPDIR has one
            os.rmdir(self.path)
            self.path = tempfile.mkdtemp(prefix="langton-preload-", dir="/tmp")
        return self

    def __exit__(self, *exception):
        shutil.rmtree(self.path, ignore_errors=True)

    def add(self, library):
        copy = os.path.join(self.path, os.path.basename(library).replace(" ", "-").replace(":", "-"))
        shutil.copy(library, copy)
        return copy


def seam_environment(screen, tools, **seams):
    check(tools.seams is not None, "this check needs --seams")
    environment = environment_for(screen)
    environment.update(getattr(tools, "environment", None) or {})
    environment["LD_PRELOAD"] = tools.seams
    environment.update({"LANGTON_E2E_" + name.upper(): value for name, value in seams.items()})
    return environment


def watch_program(binary, folder, scale, tools, later_shots, depth=24, user=None):
    """Runs the program in folder on a screen of that depth, as that user id if one is given; returns
    the screenshot of its first frame and one screenshot after each delay in later_shots, counted from
    the first frame on; then closes the window and expects a clean exit."""
    with VirtualScreen(depth) as screen:
        program = Program(binary, seam_environment(screen, tools, stop_at_first_frame="1"), folder, user=user)
        try:
            window = screen.find_program_window(10 * scale)
            program.wait_until_stopped(10 * scale)
            first = window_rgb(screen, window)
            program.resume()
            later = []
            for delay in later_shots:
                time.sleep(delay)
                check(program.process.poll() is None, "the program ended by itself")
                later.append(window_rgb(screen, window))
            request_close(screen, window)
            program.expect_clean_exit(10 * scale)
            return first, later
        finally:
            program.stop()


def check_picture(binary, scale, tools, depth=24):
    rules = os.path.join(os.path.dirname(binary), "langton.txt")
    first, (earlier, later) = watch_program(binary, None, scale, tools, (1.0, 0.5), depth)
    for name, shot in (("first", first), ("earlier", earlier), ("later", later)):
        save_picture(tools.save_pictures, "picture-" + name, shot)
    with Generations(tools.expected_generations, rules) as generations:
        _, seed = generations.next()
        check(first != picture_of(seed), "the first frame shows the seed")
        generations.find(first, "the first frame")
        check(generations.number == 1, "the first frame shows generation %d, not 1" % generations.number)
        earlier_number, _ = generations.find(earlier, "the earlier screenshot")
        check(later != earlier, "the picture did not move on from generation %d" % earlier_number)
        later_number, _ = generations.find(later, "the later screenshot")
    colours = colour_counts(earlier)
    print("screenshots: generations 1, %d and %d; colours of generation %d: %r"
          % (earlier_number, later_number, earlier_number, colours))
    for colour in (RED, BLUE, WHITE):
        check(colours.get(colour, 0) > 0, "no %r in generation %d: not a colony of loops" % (colour, earlier_number))


def black_field_cases(binary):
    """(name, how to make langton.txt in a folder or the reason to skip, whether to run as a user
    without root's right to read every file)."""
    rules = os.path.join(os.path.dirname(binary), "langton.txt")

    def unreadable(folder):
        path = os.path.join(folder, "langton.txt")
        shutil.copy(rules, path)
        os.chmod(path, 0)

    return [
        ("no langton.txt", lambda folder: None, False),
        ("a directory named langton.txt", lambda folder: os.mkdir(os.path.join(folder, "langton.txt")), False),
        ("an empty langton.txt", lambda folder: open(os.path.join(folder, "langton.txt"), "wb").close(), False),
        ("langton.txt without read permission", unreadable, True),
        # The program's own memory: opens as a regular file, but every read fails (EIO at address 0),
        # for root too.
        ("langton.txt whose every read fails",
         (lambda folder: os.symlink("/proc/self/mem", os.path.join(folder, "langton.txt")))
         if os.path.exists("/proc/self/mem") else "no /proc/self/mem here", False),
    ]


def check_black_field(binary, scale, tools):
    skipped = []
    # A program for another machine runs under qemu-user, whose loader, for a user other than root, does
    # not open the seams library given in LD_PRELOAD, which the check needs.
    emulated = elf_machine(os.path.realpath(binary)) != elf_machine("/proc/self/exe")
    for name, make, unprivileged in black_field_cases(binary):
        if isinstance(make, str):
            skipped.append("%s: %s" % (name, make))
            continue
        user, program_binary, program_tools = None, binary, tools
        with other_users_temporary_folder(unprivileged) as folder:
            if unprivileged and emulated and os.geteuid() == 0:
                skipped.append("%s: the program runs under an emulator" % name)
                continue
            if unprivileged:
                try:
                    user = unprivileged_user()
                except CheckSkipped as reason:
                    skipped.append("%s: %s" % (name, reason))
                    continue
                if user is not None:
                    program_binary, program_tools = copy_for_user(folder, tools, binary)
            make(folder)
            first, (later,) = watch_program(program_binary, folder, scale, program_tools, (0.5,), user=user)
        for label, shot in (("first frame", first), ("frame half a second on", later)):
            check(shot.count(0) == len(shot), "%s: the %s is not black: %r" % (name, label, colour_counts(shot)))
        print("%s: black from the first frame, closed with exit code 0%s"
              % (name, "" if user is None else " (run as nobody, whom the file's mode keeps out)"))
    if skipped:
        raise CheckSkipped("; ".join(skipped))


def check_invalid_states(binary, scale, tools):
    with tempfile.TemporaryDirectory() as folder:
        rules = os.path.join(folder, "langton.txt")
        write_invalid_state_rules(binary, rules)
        first, (later,) = watch_program(binary, folder, scale, tools, (1.0,))
        save_picture(tools.save_pictures, "invalid-first", first)
        save_picture(tools.save_pictures, "invalid-later", later)
        # The loop falls apart within ten generations; from then on the picture repeats every two.
        with Generations(tools.expected_generations, rules, 300) as generations:
            generations.next()
            _, cells = generations.find(first, "the first frame")
            check(generations.number == 1, "the first frame shows generation %d, not 1" % generations.number)
            check(later != first, "the picture did not move on from generation 1")
            later_number, _ = generations.find(later, "the later screenshot")
    # The first frame matched generation 1 pixel for pixel, so these cells are on screen, in grey.
    on_screen = b"".join(cells[y * GRID_WIDTH: y * GRID_WIDTH + VISIBLE_COLUMNS] for y in range(GRID_HEIGHT))
    for state in b"89-":
        check(state in on_screen, "generation 1 shows no cell of state %r: the altered rules did not fire"
              % chr(state))
    grey = [colour_counts(shot).get(GREY, 0) for shot in (first, later)]
    print("grey pixels: %d in generation 1, %d in the later screenshot, which shows generation %d"
          % (grey[0], grey[1], later_number))


def check_refused_renderer(binary, scale, tools):
    with VirtualScreen() as screen, tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "seams.log")
        # Every top-level window's creation and mapping reaches us as an event, however brief.
        root = screen.connection.screen().root
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        screen.connection.sync()
        program = Program(binary, seam_environment(screen, tools, refuse_renderer="1", log=log))
        try:
            elapsed = program.expect_clean_exit(5 * scale)
        finally:
            program.stop()
        screen.connection.sync()
        created, mapped = set(), set()
        while screen.connection.pending_events():
            event = screen.connection.next_event()
            if event.type == X.CreateNotify and (event.width, event.height) == CLIENT_SIZE:
                created.add(event.window.id)
            elif event.type == X.MapNotify:
                mapped.add(event.window.id)
        check(created & mapped, "no %dx%d window was shown" % CLIENT_SIZE)
        # The X server removes whatever windows a client leaves at its end; the log tells that the
        # program took its window down itself.
        with open(log) as lines:
            steps = lines.read().splitlines()
        check(len(steps) >= 3 and steps[0] == "window created" and steps[-1] == "window destroyed"
              and set(steps[1:-1]) <= {"renderer refused", "window surface refused"} and len(steps) > 2,
              "expected a window, refused presentation devices, and the window's end; got %r" % steps)
        print("window shown and gone; %d presentation devices refused; ended %.3f s after start"
              % (len(steps) - 2, elapsed))


def flood_with_input(screen, seconds, rate):
    """Synthetic input over the window through XTEST, as a hand on a fast mouse and keyboard would make
    it: pointer motion at the rate given, with a click and a key press every tenth event."""
    from Xlib.ext import xtest
    from Xlib import XK
    connection = screen.connection
    check(connection.has_extension("XTEST"), "the X server has no XTEST")
    key = connection.keysym_to_keycode(XK.string_to_keysym("a"))
    events, started = 0, time.monotonic()
    while time.monotonic() - started < seconds:
        xtest.fake_input(connection, X.MotionNotify, x=20 + events % 600, y=20 + (events * 7) % 440)
        if events % 10 == 0:
            xtest.fake_input(connection, X.ButtonPress, 1)
            xtest.fake_input(connection, X.ButtonRelease, 1)
            xtest.fake_input(connection, X.KeyPress, key)
            xtest.fake_input(connection, X.KeyRelease, key)
        events += 1
        if events % 20 == 0:
            connection.sync()
            lag = started + events / rate - time.monotonic()
            if lag > 0:
                time.sleep(lag)
    connection.sync()
    return events


def check_input_flood(binary, scale):
    """After a burst of pointer motion, clicks and keys, a close request still ends the program at once."""
    with VirtualScreen() as screen:
        for how in ("WM_DELETE_WINDOW", "SIGTERM"):
            program = Program(binary, environment_for(screen))
            try:
                window = screen.find_program_window(10 * scale)
                wait_for_drawn_frame(window, 10 * scale)
                events = flood_with_input(screen, 3.0, 1000)
                if how == "SIGTERM":
                    program.process.send_signal(signal.SIGTERM)
                else:
                    request_close(screen, window)
                elapsed = program.expect_clean_exit(20 * scale)
                check(elapsed <= 1.0 * scale, "ended %.2f s after %s that followed %d input events"
                      % (elapsed, how, events))
                print("%d motion events in 3 s, then %s: ended %.3f s later" % (events, how, elapsed))
            finally:
                program.stop()


def check_display_loss(binary, scale):
    """The window destroyed by another client, the client killed, or the X server gone: the program
    ends with exit code 0 and prints nothing."""
    def destroy_window(screen, window):
        other = xdisplay.Display(screen.name)
        other.create_resource_object("window", window.id).destroy()
        other.sync()
        other.close()

    def kill_client(screen, window):
        other = xdisplay.Display(screen.name)
        other.create_resource_object("window", window.id).kill_client()
        other.sync()
        other.close()

    def kill_server(screen, window):
        screen.kill()

    for name, lose in (("window destroyed by another client", destroy_window),
                       ("client killed (xkill)", kill_client), ("X server killed", kill_server)):
        with VirtualScreen() as screen:
            program = Program(binary, environment_for(screen))
            try:
                window = screen.find_program_window(10 * scale)
                wait_for_drawn_frame(window, 10 * scale)
                lose(screen, window)
                elapsed = program.expect_clean_exit(5 * scale)
                print("%s: ended %.3f s later, exit code 0, nothing printed" % (name, elapsed))
            finally:
                program.stop()


def check_refusing_display(binary, scale):
    """A display that refuses the connection (no cookie for it): no window, exit code 0, and nothing
    printed, though Xlib itself would print the server's reason."""
    import secrets
    import socket
    with tempfile.TemporaryDirectory() as folder:
        authority = os.path.join(folder, "authority")
        def counted(field):
            return len(field).to_bytes(2, "big") + field

        # One entry of the authority file format: family (256, local), host, display number (empty: any),
        # the scheme and its cookie.
        entry = (256).to_bytes(2, "big") + b"".join(
            counted(field) for field in (socket.gethostname().encode(), b"", b"MIT-MAGIC-COOKIE-1",
                                         secrets.token_bytes(16)))
        with open(authority, "wb") as entries:
            entries.write(entry)
        with VirtualScreen(authority=authority) as screen:
            environment = environment_for(screen)
            environment["XAUTHORITY"] = os.path.join(folder, "none")
            program = Program(binary, environment)
            try:
                elapsed = program.expect_clean_exit(5 * scale)
                print("refused by the display: ended %.3f s after start, nothing printed" % elapsed)
            finally:
                program.stop()


def check_deep_colour(binary, scale, tools):
    """On a screen of 10 bits a channel the picture is drawn, exact as on a 24-bit one."""
    check_picture(binary, scale, tools, depth=30)


CLOSE_HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "soak", "close-window.py")


def check_close_requests_never_lost(binary, scale):
    """100 close requests, each sent by a client that disconnects at once (as the soak helper and many
    window managers' tools do), at once when the window appears or up to 1.5 s later: every one ends
    the program. A few programs run side by side on one server, as busy as a desktop's."""
    import threading
    moments = [None] * 20 + [1.5 * step / 79 for step in range(80)]  # None: the moment it is viewable
    outcomes = [None] * len(moments)

    def close_once(screen, index):
        program = Program(binary, environment_for(screen))
        helper = [sys.executable, CLOSE_HELPER]
        pid = str(program.process.pid)

        def run_helper(*arguments):
            done = subprocess.run(helper + list(arguments), env=environment_for(screen), capture_output=True,
                                  timeout=20 * scale)
            check(done.returncode == 0, "the helper failed: %r" % done.stderr[-300:])

        try:
            if moments[index] is not None:
                run_helper("--wait", pid, str(10 * scale))
                time.sleep(moments[index])
            run_helper(pid, str(10 * scale))
            program.expect_clean_exit(5 * scale)
            outcomes[index] = "ok"
        except (CheckFailed, subprocess.SubprocessError) as failure:
            outcomes[index] = str(failure)
        finally:
            program.stop()

    side_by_side = 5
    with VirtualScreen() as screen:
        for first in range(0, len(moments), side_by_side):
            runs = [threading.Thread(target=close_once, args=(screen, index))
                    for index in range(first, min(first + side_by_side, len(moments)))]
            for run in runs:
                run.start()
            for run in runs:
                run.join()
    failed = ["%s: %s" % ("at once" if moments[index] is None else "%.2f s after" % moments[index], outcome)
              for index, outcome in enumerate(outcomes) if outcome != "ok"]
    check(not failed, "%d of %d close requests were not taken: %s" % (len(failed), len(moments), "; ".join(failed)))
    print("%d close requests, at once and up to 1.5 s after the window appeared: every one ended the program"
          % len(moments))


# The two tables of how the program may be started and of what may lie beside it. Each row is one way,
# with what it must come to: "window", the window and exit code 0 when it is closed, or "quiet", exit code
# 0 with nothing shown and nothing printed, where the program cannot run. Never a crash, a hang, or no
# window where it could have run.


def elf_image(data):
    """Of a 64-bit ELF file's bytes: the byte order for struct, where its program headers end, and the
    headers as (type, offset, file size)."""
    import struct
    check(data[:4] == b"\x7fELF" and data[4] == 2, "not a 64-bit ELF file")
    order = "<" if data[5] == 1 else ">"
    (table,) = struct.unpack_from(order + "Q", data, 32)
    entry_size, count = struct.unpack_from(order + "HH", data, 54)
    headers = [struct.unpack_from(order + "IIQQQQ", data, table + index * entry_size) for index in range(count)]
    return order, table + count * entry_size, [(kind, offset, size) for kind, _, offset, _, _, size in headers]


def interpreter_of(binary):
    """The dynamic loader a program names (PT_INTERP)."""
    with open(os.path.realpath(binary), "rb") as file:
        data = file.read()
    _, _, headers = elf_image(data)
    offset, size = next((offset, size) for kind, offset, size in headers if kind == 3)
    return data[offset: offset + size].rstrip(b"\0").decode()


def exec_in_child(path, arguments, environment, prepare=None):
    """A preexec function that prepares the child, then execs path itself with exactly these arguments
    (none at all: argc 0), and so with every descriptor the child holds then, which Popen would close."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    argv = (ctypes.c_char_p * (len(arguments) + 1))(*[argument.encode() for argument in arguments], None)
    entries = ["%s=%s" % item for item in environment.items()]
    envp = (ctypes.c_char_p * (len(entries) + 1))(*[entry.encode() for entry in entries], None)
    encoded_path = path.encode()

    def run():
        if prepare is not None:
            prepare()
        libc.execve(encoded_path, argv, envp)
        os._exit(126)
    return run


def hide_proc():
    """In the child: a mount namespace of its own, with an empty file system over /proc (a user namespace
    too where this user is not root)."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    new_namespace, new_user_namespace, recursive, private = 0x00020000, 0x10000000, 0x4000, 1 << 18
    uid, gid = os.getuid(), os.getgid()

    def fail(call):
        raise OSError(ctypes.get_errno(), "%s: %s" % (call, os.strerror(ctypes.get_errno())))

    if libc.unshare(new_namespace | (0 if uid == 0 else new_user_namespace)) != 0:
        fail("unshare")
    if uid != 0:
        for name, content in (("setgroups", "deny"), ("uid_map", "0 %d 1" % uid), ("gid_map", "0 %d 1" % gid)):
            with open("/proc/self/" + name, "w") as file:
                file.write(content)
    if libc.mount(b"none", b"/", None, recursive | private, None) != 0:
        fail("making / private")
    if libc.mount(b"none", b"/proc", b"tmpfs", 0, None) != 0:
        fail("mounting over /proc")


def proc_cannot_be_hidden(setting):
    if setting.sanitized:
        # The sanitizers read their options from /proc/self/environ, so none can turn this check off.
        return NotInThisBuild("LeakSanitizer's check at the exit reads /proc/PID/task, and fails the program "
                              "without it")
    try:
        probe = subprocess.run(["sh", "-c", "test ! -e /proc/self"], preexec_fn=hide_proc, capture_output=True)
    except subprocess.SubprocessError as failure:
        return "no mount namespace to hide /proc in here (%s)" % failure
    return None if probe.returncode == 0 else "/proc stayed visible in a mount namespace of its own"


def make_deep_folder(root, setting):
    """A copy of the program in a folder whose path is longer than PATH_MAX below root; returns the names
    of the folders on the way down, which only relative steps can follow."""
    names = ["%03d" % level + "d" * 196 for level in range(22)]  # 22 * 200 characters: over 4096
    folder = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in names:
            os.mkdir(name, dir_fd=folder)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
            os.close(folder)
            folder = inner
        for name, source in (("langton", setting.binary), ("langton-display.so", setting.module),
                             ("langton.txt", setting.rules)):
            with open(source, "rb") as file:
                data = file.read()
            target = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o755, dir_fd=folder)
            with os.fdopen(target, "wb") as file:
                file.write(data)
    finally:
        os.close(folder)
    return names


def signals_set(how, signals, raise_them=False):
    def prepare():
        for each in signals:
            if how == "ignored":
                signal.signal(each, signal.SIG_IGN)
        if how == "blocked":
            signal.pthread_sigmask(signal.SIG_BLOCK, set(signals))
            for each in signals if raise_them else ():
                os.kill(os.getpid(), each)
    return prepare


def limited(resource_name, soft):
    """A preexec step that sets a resource limit, soft and hard."""
    import resource
    return lambda: resource.setrlimit(getattr(resource, resource_name), (soft, soft))


def inherit_descriptors(last):
    """A preexec step: descriptors 3 to last open on /dev/null and inherited, the limit raised for them."""
    import resource

    def prepare():
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(last + 64, 4096), max(hard, last + 64, 4096)))
        while True:
            opened = os.open("/dev/null", os.O_RDONLY)
            os.set_inheritable(opened, True)
            if opened >= last:
                return
    return prepare


def descriptors_taken(limit, free):
    """A preexec step: a descriptor limit, with every descriptor below it but the last few open on
    /dev/null and inherited."""
    import resource

    def prepare():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        opened = []
        while True:
            try:
                opened.append(os.open("/dev/null", os.O_RDONLY))
            except OSError:
                break
        for descriptor in opened[len(opened) - free:]:
            os.close(descriptor)
        for descriptor in opened[:len(opened) - free]:
            os.set_inheritable(descriptor, True)
    return prepare


def end_by_signal(quit_signal):
    def end(setting, program, screen, window):
        program.process.send_signal(quit_signal)
        elapsed = program.expect_clean_exit(5 * setting.scale)
        check(elapsed <= 1.0 * setting.scale, "ended %.2f s after %s" % (elapsed, quit_signal.name))
    return end


def end_despite_signal(quit_signal):
    """The signal, ignored since the start, leaves the program running; a close request ends it."""
    def end(setting, program, screen, window):
        program.process.send_signal(quit_signal)
        time.sleep(0.5 * setting.scale)
        check(program.process.poll() is None, "%s ended the program, though it was ignored" % quit_signal.name)
        request_close(screen, window)
        program.expect_clean_exit(10 * setting.scale)
    return end


def end_after_standard_descriptors_checked(setting, program, screen, window):
    for descriptor in (0, 1, 2):
        target = os.readlink("/proc/%d/fd/%d" % (program.process.pid, descriptor))
        check(target == "/dev/null", "descriptor %d is %s, not /dev/null" % (descriptor, target))
    request_close(screen, window)
    program.expect_clean_exit(10 * setting.scale)


def started_as(arguments_of, prepare=None, folder_of=None, environment_of=None):
    """Started by exec in the child, with the arguments arguments_of(setting) gives, argv[0] first."""
    def start(setting):
        path, arguments = arguments_of(setting)
        preparations = [step for step in (prepare(setting) if prepare else None,) if step is not None]

        def prepare_all():
            for step in preparations:
                step()
        environment = environment_of(setting) if environment_of else setting.environment
        return {"preexec_fn": exec_in_child(path, arguments, environment, prepare_all),
                "folder": folder_of(setting) if folder_of else None}
    return start


def linked(setting, kind):
    """A link to the program in the row's folder: absolute, relative, or a chain of both through a link
    to the program's folder."""
    link = os.path.join(setting.folder, "langton")
    if kind == "absolute":
        os.symlink(setting.binary, link)
    elif kind == "relative":
        os.symlink(os.path.relpath(setting.binary, setting.folder), link)
    else:
        os.mkdir(os.path.join(setting.folder, "bin"))
        os.symlink(setting.build, os.path.join(setting.folder, "build"))
        os.symlink(os.path.join(setting.folder, "build", "langton"), os.path.join(setting.folder, "bin", "step"))
        os.symlink("bin/step", link)
    return link


def ways_to_start_rows():
    def plain(arguments):
        return lambda setting: {"command": arguments(setting)}

    def link_in_folder(kind):
        return lambda setting: {"command": [linked(setting, kind)], "folder": setting.build}

    def through_loader(target):
        return lambda setting: {"command": [interpreter_of(setting.binary), target(setting)],
                                "folder": setting.build}

    def without_proc(path_of, argument0_of=None, also=None):
        def arguments(setting):
            path = path_of(setting)
            return path, [argument0_of(setting) if argument0_of else path]

        def prepare():
            hide_proc()
            if also is not None:
                also()
        return started_as(arguments, lambda setting: prepare, lambda setting: setting.build)

    def closed_working_folder(setting):
        """The program's own folder open to all, its working folder open to none (even to root, whose
        rights the program is run without)."""
        user = unprivileged_user()
        os.chmod(setting.folder, 0o755)
        copy = setting.copy_program(setting.folder)
        working = os.path.join(setting.folder, "closed")
        os.mkdir(working)

        def enter_and_close():
            os.chdir(working)
            os.chmod(".", 0)
        return {"command": [copy], "user": user, "preexec_fn": enter_and_close}

    def umask_without_proc(setting):
        """Files made with no permission at all, by a user whom permissions bind."""
        user = unprivileged_user()
        os.chmod(setting.folder, 0o755)
        copy = setting.copy_program(setting.folder)

        def prepare():
            hide_proc()
            os.umask(0o777)
        return {"command": [copy], "user": user, "preexec_fn": prepare, "folder": setting.folder}

    def deep_folder(setting):
        names = make_deep_folder(setting.folder, setting)

        def go_down():
            for name in names:
                os.chdir(name)
        return {"command": ["./langton"], "folder": setting.folder, "preexec_fn": go_down}

    def copy_naming_original(setting):
        copy = setting.copy_program(setting.folder, module=False)
        return {"preexec_fn": exec_in_child(copy, [setting.binary], setting.environment), "folder": setting.folder}

    def prepared(step):
        return lambda setting: {"preexec_fn": step}

    def with_arguments(arguments):
        return started_as(lambda setting: (setting.binary, arguments))

    def emulated_descriptors(setting):
        return NotInThisBuild("the emulator's binfmt_misc entry hands it the program as an open file, which "
                              "takes the lowest free descriptor") if setting.emulated else None

    def sanitized(reason):
        return lambda setting: NotInThisBuild(reason) if setting.sanitized else None

    rows = [
        Row("by its full path", "window", plain(lambda setting: [setting.binary])),
        Row("by a relative path from its folder", "window", lambda setting: {"command": ["./langton"]}),
        Row("through an absolute link in another folder", "window", link_in_folder("absolute")),
        Row("through a relative link in another folder", "window", link_in_folder("relative")),
        Row("through a chain of links, one of them to its folder", "window", link_in_folder("chain")),
        Row("through the loader, by a relative path", "window", through_loader(lambda setting: "./langton")),
        Row("through the loader, by a link in another folder", "window",
            through_loader(lambda setting: linked(setting, "relative"))),
        Row("with /proc unmounted", "window", without_proc(lambda setting: setting.binary),
            proc_cannot_be_hidden),
        Row("with /proc unmounted, through a relative link in another folder", "window",
            without_proc(lambda setting: linked(setting, "relative")), proc_cannot_be_hidden),
        Row("with /proc unmounted, argv[0] another program", "window",
            without_proc(lambda setting: setting.binary, lambda setting: "/bin/sh"), proc_cannot_be_hidden),
        Row("with /proc unmounted and umask 777, not as root", "window", umask_without_proc,
            lambda setting: proc_cannot_be_hidden(setting) or cannot_run_as_another_user(setting)),
        Row("from a working folder it may not enter", "window", closed_working_folder, cannot_run_as_another_user),
        Row("from a folder deeper than PATH_MAX", "window", deep_folder,
            allowed_output=lambda setting: rb"==\d+==WARNING: reading executable name failed with errno 36, "
            rb"some stack frames may not be symbolized" if setting.sanitized else None),
        Row("argv[0] empty", "window", with_arguments([""])),
        Row("no arguments at all (argc 0)", "window", with_arguments([])),
        Row("argv[0] another program", "window", with_arguments(["/bin/sh"])),
        Row("a copy without its module, argv[0] naming the original", "quiet", copy_naming_original),
        Row("a file size limit of 0", "window", prepared(limited("RLIMIT_FSIZE", 0))),
        Row("a file size limit of 0, /proc unmounted", "window",
            without_proc(lambda setting: setting.binary, also=limited("RLIMIT_FSIZE", 0)), proc_cannot_be_hidden),
        Row("descriptors 0 to 2 closed", "window",
            prepared(lambda: [os.close(descriptor) for descriptor in (0, 1, 2)]), emulated_descriptors,
            end_after_standard_descriptors_checked),
        Row("descriptors 3 to 1100 inherited", "window",
            started_as(lambda setting: (setting.binary, [setting.binary]),
                       lambda setting: inherit_descriptors(1100))),
        Row("a descriptor limit of 64, all but two below it taken", "window",
            started_as(lambda setting: (setting.binary, [setting.binary]),
                       lambda setting: descriptors_taken(64, free=2))),
    ]
    for megabytes in (300, 1000, 2000):
        rows.append(Row("an address-space limit of %d MB" % megabytes, "window",
                        prepared(limited("RLIMIT_AS", megabytes << 20)),
                        sanitized("the sanitizers reserve terabytes of address space")))
    for quit_signal in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        rows += [
            Row("%s blocked at start" % quit_signal.name, "window",
                prepared(signals_set("blocked", [quit_signal])), end=end_by_signal(quit_signal)),
            Row("%s ignored at start" % quit_signal.name, "window",
                prepared(signals_set("ignored", [quit_signal])), end=end_despite_signal(quit_signal)),
            Row("%s pending at exec, blocked" % quit_signal.name, "quiet",
                prepared(signals_set("blocked", [quit_signal], raise_them=True))),
        ]
    # SIGALRM blocked, ignored or pending at start: EndToEnd.DisplayFailingDuringStartUp, with a display that
    # hangs, where the program's timer needs it.
    for how in ("blocked", "ignored"):
        rows.append(Row("SIGPIPE %s at start" % how, "window", prepared(signals_set(how, [signal.SIGPIPE]))))
    return rows


def check_ways_to_start(binary, scale, tools):
    run_rows(ways_to_start_rows(), lambda folder: Setting(binary, folder, scale, tools), tools.rows)


def module_bytes(setting):
    with open(setting.module, "rb") as file:
        return file.read()


def with_module(make):
    """The program copied into the row's folder beside what make(setting, path) leaves at the module's
    name."""
    def start(setting):
        copy = setting.copy_program(setting.folder, module=False)
        make(setting, os.path.join(setting.folder, "langton-display.so"))
        return {"command": [copy]}
    return start


def written(content_of):
    def make(setting, path):
        with open(path, "wb") as file:
            file.write(content_of(module_bytes(setting)))
    return make


def cut_at(where):
    """The module cut short where where(bytes, end of its program headers, its loadable segments) says."""
    def content(data):
        _, headers_end, headers = elf_image(data)
        loads = [(offset, size) for kind, offset, size in headers if kind == 1]
        length = where(data, headers_end, loads)
        check(0 < length < len(data), "no such cut in this module")
        return data[:length]
    return written(content)


def other_machine(data):
    order, _, _ = elf_image(data)
    import struct
    (machine,) = struct.unpack_from(order + "H", data, 18)
    return data[:18] + struct.pack(order + "H", 62 if machine != 62 else 183) + data[20:]  # x86-64, AArch64


def without_entry(data):
    entry = b"LangtonRunViewer\0"
    check(entry in data, "the module does not name its entry")
    return data.replace(entry, b"LangtonRunViewes\0")  # as a module of another version that lacks it


def cannot_run_as_another_user(setting):
    try:
        unprivileged_user()
    except CheckSkipped as reason:
        return str(reason)
    return None


def unreadable_start(setting):
    user = unprivileged_user()
    os.chmod(setting.folder, 0o755)
    copy = setting.copy_program(setting.folder)
    os.chmod(os.path.join(setting.folder, "langton-display.so"), 0)
    return {"command": [copy], "user": user}


def rewrite_module_in_place(setting, program, screen, window):
    """As cp does over a running program's module: the same file truncated, then other bytes written into
    it. The program goes on drawing, and a close request ends it with 0."""
    path = os.path.join(setting.folder, "langton-display.so")
    with open(path, "r+b") as file:
        data = file.read()
        file.truncate(0)
        file.flush()
        time.sleep(0.2)
        file.seek(0)
        file.write(bytes(byte ^ 0xFF for byte in data))
    shots = []
    for _ in range(2):
        time.sleep(0.5)
        code = program.process.poll()
        check(code is None, "the program ended with %s once its module was rewritten" % code)
        try:
            shots.append(window.get_image(0, 0, CLIENT_SIZE[0], CLIENT_SIZE[1], X.ZPixmap, 0xFFFFFFFF).data)
        except xerror.XError as failure:
            raise CheckFailed("the window went once the module was rewritten (%s); exit code %s"
                              % (failure, program.process.wait(5)))
    check(shots[0] != shots[1], "the picture stopped once the module was rewritten")
    request_close(screen, window)
    program.expect_clean_exit(10 * setting.scale)


def what_lies_beside_rows():
    def page_inside_code(data, headers_end, loads):
        offset, size = loads[1]
        return (offset + size // 2) & ~4095

    return [
        Row("no module", "quiet", with_module(lambda setting, path: None)),
        Row("an empty file", "quiet", with_module(written(lambda data: b""))),
        Row("cut inside its ELF header", "quiet", with_module(cut_at(lambda data, headers_end, loads: 40))),
        Row("cut inside its program headers", "quiet",
            with_module(cut_at(lambda data, headers_end, loads: headers_end - 8))),
        Row("cut at a page inside its code", "quiet", with_module(cut_at(page_inside_code))),
        Row("cut 8 bytes before the end of its last loaded segment", "quiet",
            with_module(cut_at(lambda data, headers_end, loads: max(o + s for o, s in loads) - 8))),
        Row("cut after its last loaded segment (its section headers lost)", "window",
            with_module(cut_at(lambda data, headers_end, loads: max(o + s for o, s in loads)))),
        Row("not ELF", "quiet", with_module(written(lambda data: b"not a library\n" * 100))),
        Row("built for another machine", "quiet", with_module(written(other_machine))),
        Row("without read permission", "quiet", unreadable_start, cannot_run_as_another_user),
        Row("a folder", "quiet", with_module(lambda setting, path: os.mkdir(path))),
        Row("a FIFO", "quiet", with_module(lambda setting, path: os.mkfifo(path))),
        Row("a library without the entry", "quiet", with_module(written(without_entry))),
        Row("rewritten in place while the program runs", "window", with_module(written(lambda data: data)),
            end=rewrite_module_in_place),
    ]


def check_what_lies_beside(binary, scale, tools):
    run_rows(what_lies_beside_rows(), lambda folder: Setting(binary, folder, scale, tools), tools.rows)


CHECKS = {
    "WindowAppears": check_window_appears,
    "CloseRequestEndsProgram": check_close_request,
    "QuitSignalsEndProgram": check_quit_signals,
    "NoDisplayExitsAtOnce": check_no_display,
    "PresentationIsPaced": check_pacing,
    "PictureIsAGeneration": check_picture,
    "BlackFieldWithoutRules": check_black_field,
    "InvalidStatesDrawnGrey": check_invalid_states,
    "RefusedRendererEndsAtOnce": check_refused_renderer,
    "InputFloodDoesNotDelayClose": check_input_flood,
    "LostDisplayEndsQuietly": check_display_loss,
    "DeepColourScreenShowsThePicture": check_deep_colour,
    "RefusingDisplayEndsQuietly": check_refusing_display,
    "CloseRequestsAreNeverLost": check_close_requests_never_lost,
    "WaysToStart": check_ways_to_start,
    "WhatLiesBeside": check_what_lies_beside,
}
# Seconds ctest gives a check where the usual 120 are not enough.
TIME_LIMITS = {
    "CloseRequestsAreNeverLost": 600,  # a hundred runs
    "WaysToStart": 600,  # tables of runs
    "WhatLiesBeside": 600,
}
NEEDS_TOOLS = {check_pacing, check_picture, check_black_field, check_invalid_states, check_refused_renderer, check_deep_colour,
               check_ways_to_start, check_what_lies_beside}


def main():
    if listed(CHECKS, TIME_LIMITS):
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("binary")
    parser.add_argument("--time-scale", type=float, default=1.0,
                        help="stretch the time limits, for builds that run slower")
    parser.add_argument("--expected-generations", help="the helper that prints a rule file's generations")
    parser.add_argument("--seams", help="the library preloaded into the program")
    parser.add_argument("--bare-loop", help="testing/BarePresentLoop.cpp built, for the pacing check")
    parser.add_argument("--save-pictures", help="keep the screenshots in this folder, as PPM pictures")
    parser.add_argument("--sanitized", action="store_true", help="the program carries the sanitizers")
    parser.add_argument("--rows", help="of a table's rows, only those whose name contains this")
    arguments = parser.parse_args()
    for tool in ("expected_generations", "seams", "bare_loop"):
        if getattr(arguments, tool):
            setattr(arguments, tool, os.path.abspath(getattr(arguments, tool)))
    with PreloadFolder() as preload:
        if arguments.seams:
            arguments.seams = preload.add(arguments.seams)
        return run_named_check(CHECKS, NEEDS_TOOLS, arguments)


if __name__ == "__main__":
    sys.exit(main())
