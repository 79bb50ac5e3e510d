#!/usr/bin/python3
"""What the display does during the program's start-up, as one table: for X11 and Wayland each, the server
or compositor dies, stops or never answers at each step (connecting, the driver's first round trips, the
window's creation, its map or first configure, the first frames), with and without a window manager that
dies before the map. Each row ends in the window and exit code 0 on its close, or in exit code 0 with
nothing shown, within a bounded time; never a crash or an endless wait.

Usage: display_during_start.py PATH-TO-LANGTON [--time-scale N] [--emulated] [--only WORD]
--emulated (the program runs under qemu-user) skips the rows that stop or kill the display at moments
timed for a program running at the processor's speed. --only runs the rows whose name holds WORD.
Needs Xvfb, python3-xlib, openbox, sway; runs under Debian's /usr/bin/python3.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay, error as xerror

from e2e_support import (CLIENT_SIZE, CheckFailed, CheckSkipped, CuttingRelay, Program, SKIPPED, Sway, TITLE,
                         VirtualScreen, check, environment_for, request_close, start_on, wait_for_drawn_frame,
                         window_title)


HERE = os.path.dirname(os.path.abspath(__file__))


# How the program is started, for the rows that say so. The grace timer that lets one quit signal end a
# program held in a hung display runs on SIGALRM; whatever the parent did with that signal is the
# program's to undo.
def started_plainly():
    pass


def alarm_blocked():
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})


def alarm_ignored():
    signal.signal(signal.SIGALRM, signal.SIG_IGN)


def alarm_pending_and_armed():
    """A SIGALRM pending in the mask, and a timer that survives the exec and fires 0.3 s later."""
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
    os.kill(os.getpid(), signal.SIGALRM)
    signal.setitimer(signal.ITIMER_REAL, 0.3)


def alarm_armed():
    """alarm() survives the exec: the parent's timer fires 0.3 s into the program's run."""
    signal.setitimer(signal.ITIMER_REAL, 0.3)


def signal_ends_it(program, scale, quit_signal=signal.SIGTERM, limit=1.0):
    """One quit signal ends the program with 0 within a second (the display may hang)."""
    check(program.process.poll() is None, "the program ended before the signal: exit code %s"
          % program.process.returncode)
    program.process.send_signal(quit_signal)
    elapsed = program.expect_clean_exit(5 * scale)
    check(elapsed <= limit * scale, "ended %.2f s after one %s" % (elapsed, quit_signal.name))
    return elapsed


# ---- X11 -----------------------------------------------------------------------------------------------

def all_windows(connection):
    found, pending = [], [connection.screen().root]
    while pending:
        window = pending.pop()
        try:
            children = window.query_tree().children
        except xerror.XError:
            continue
        found.extend(children)
        pending.extend(children)
    return found


def find_viewable_window(screen, timeout, program=None):
    """The program's window, viewable, framed by a manager or not."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if program is not None and program.process.poll() is not None:
            return None
        for window in all_windows(screen.connection):
            try:
                if window_title(screen.connection, window) == TITLE \
                        and window.get_attributes().map_state == X.IsViewable:
                    return window
            except xerror.XError:
                pass
        time.sleep(0.05)
    raise CheckFailed("no viewable window titled %r appeared within %.0f s" % (TITLE, timeout))


def outer_corner(connection, window):
    """The corner of the window's frame (or of the window itself where none frames it), on the screen."""
    root = connection.screen().root
    top = window
    while True:
        parent = top.query_tree().parent
        if parent.id == root.id:
            break
        top = parent
    geometry = top.get_geometry()
    return (geometry.x, geometry.y)


def check_window_as_shown(screen, window, framed):
    """At the screen's upper left corner, its client area 640 by 480, titled, on top and focused."""
    geometry = window.get_geometry()
    check((geometry.width, geometry.height) == CLIENT_SIZE, "client area %dx%d" % (geometry.width, geometry.height))
    corner = outer_corner(screen.connection, window)
    check(corner == (0, 0), "the window's outer corner at %d,%d" % corner)
    if not framed:
        client = screen.connection.screen().root.translate_coords(window, 0, 0)
        check((client.x, client.y) == (0, 0), "client area at %d,%d" % (client.x, client.y))
    deadline = time.monotonic() + 2
    while True:
        focus = screen.connection.get_input_focus().focus
        if focus == window or (hasattr(focus, "id") and focus.id == window.id):
            break
        check(time.monotonic() < deadline, "the window does not have the focus (%r has)" % focus)
        time.sleep(0.05)
    top = window
    root = screen.connection.screen().root
    while top.query_tree().parent.id != root.id:
        top = top.query_tree().parent
    stacked = [child.id for child in root.query_tree().children
               if (lambda attributes: attributes.map_state == X.IsViewable and not attributes.override_redirect)(
                   child.get_attributes())]
    check(stacked and stacked[-1] == top.id, "the window is not on top of the viewable ones")


def window_or_nothing(screen, program, scale, framed=False, placed=True):
    """The row's end: the window, which closes with exit code 0, or exit code 0 with nothing shown. Where a
    manager died after it framed the window, the server has put it back where the frame held it, and the
    focus went with the manager: only its size is checked then."""
    window = find_viewable_window(screen, 10 * scale, program)
    if window is None:
        program.expect_clean_exit(1)
        return "ended with 0, no window"
    if placed:
        check_window_as_shown(screen, window, framed)
    else:
        geometry = window.get_geometry()
        check((geometry.width, geometry.height) == CLIENT_SIZE, "client area %dx%d"
              % (geometry.width, geometry.height))
    request_close(screen, window)
    program.expect_clean_exit(10 * scale)
    return "window shown, closed with 0"


class VanishingManager:
    """A window manager that takes SubstructureRedirect on the root and disconnects at the first
    MapRequest (or some seconds after it), without mapping anything."""

    def __init__(self, screen):
        self.connection = xdisplay.Display(screen.name)
        self.connection.screen().root.change_attributes(event_mask=X.SubstructureRedirectMask)
        self.connection.sync()

    def run_until_first_map_request(self, holds=0):
        while True:
            if self.connection.next_event().type == X.MapRequest:
                time.sleep(holds)
                self.connection.close()
                return


def redirected(screen):
    root = screen.connection.screen().root
    return bool(root.get_attributes().all_event_masks & X.SubstructureRedirectMask)


class Openbox:
    def __init__(self, screen, scale):
        self.process = subprocess.Popen(["openbox", "--sm-disable"],
                                        env=environment_for(screen), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10 * scale
        while not redirected(screen):
            check(self.process.poll() is None, "openbox ended at start")
            check(time.monotonic() < deadline, "openbox took no SubstructureRedirect")
            time.sleep(0.02)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def x11_row_relay(binary, scale, steps, stall, start=started_plainly):
    """The server dies (or, stalling, stops answering) after its message N of the conversation."""
    outcomes = []
    with VirtualScreen() as screen:
        for cut_after in steps:
            with CuttingRelay(screen, cut_after, stall=stall) as relay:
                environment = environment_for(screen)
                environment["DISPLAY"] = relay.display
                program = Program(binary, environment, preexec_fn=start)
                try:
                    if stall:
                        deadline = time.monotonic() + 10 * scale
                        while not relay.stalled.is_set() and program.process.poll() is None:
                            check(time.monotonic() < deadline, "the program never got that far")
                            time.sleep(0.01)
                        time.sleep(0.3)
                        if program.process.poll() is None:
                            signal_ends_it(program, scale, signal.SIGTERM if cut_after % 2 else signal.SIGHUP)
                        else:
                            program.expect_clean_exit(1)
                    else:
                        program.expect_clean_exit(10 * scale)
                except CheckFailed as failure:
                    raise CheckFailed("after the server's message %d: %s" % (cut_after, failure))
                finally:
                    program.stop()
            outcomes.append(str(cut_after))
    return "after message " + ",".join(outcomes)


def x11_row_never_answers_connect(binary, scale):
    """A display that takes the connection and never says a word: a quit signal ends the program."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        for number in range(60, 200):
            try:
                listener.bind(("127.0.0.1", 6000 + number))
                break
            except OSError:
                continue
        else:
            raise CheckFailed("no free X display port")
        listener.listen(4)
        listener.settimeout(10 * scale)
        results = []
        for quit_signal in (signal.SIGTERM, signal.SIGINT):
            environment = environment_for(None)
            environment["DISPLAY"] = "127.0.0.1:%d" % number
            program = Program(binary, environment)
            try:
                try:
                    connection, _ = listener.accept()
                except socket.timeout:
                    raise CheckFailed("the program never connected to the display")
                time.sleep(0.5)
                results.append("%s %.3f s" % (quit_signal.name, signal_ends_it(program, scale, quit_signal)))
                connection.close()
            finally:
                program.stop()
        return ", ".join(results)
    finally:
        listener.close()


def x11_row_server_at_moments(binary, scale, action):
    """The server killed at moments from 0 to 75 ms after start, every 5 ms, or stopped and then sent a quit
    signal, every 10 ms."""
    delays = [step / 1000 for step in range(0, 80, 5 if action == "kill" else 10)]
    for delay in delays:
        with VirtualScreen() as screen:
            program = Program(binary, environment_for(screen))
            try:
                time.sleep(delay * scale)
                try:
                    if action == "kill":
                        screen.kill()
                        program.expect_clean_exit(10 * scale)
                    else:
                        screen.server.send_signal(signal.SIGSTOP)
                        time.sleep(0.2)
                        if program.process.poll() is None:
                            signal_ends_it(program, scale)
                        else:
                            program.expect_clean_exit(1)
                except CheckFailed as failure:
                    raise CheckFailed("%.0f ms after start: %s" % (delay * 1000, failure))
            finally:
                program.stop()
                screen.server.send_signal(signal.SIGCONT)
    return "%d moments, 0 to %.0f ms" % (len(delays), delays[-1] * 1000)


def x11_row_hangs_after_first_frames(binary, scale, start, quit_signal=signal.SIGTERM):
    """The server stops once the window shows its frames: the loop is held in Xlib, and one quit signal
    ends the program within a second, whatever the program was started with."""
    with VirtualScreen() as screen:
        program = Program(binary, environment_for(screen), preexec_fn=start)
        try:
            wait_for_drawn_frame(screen.find_program_window(10 * scale), 10 * scale)
            time.sleep(0.5)  # past an inherited timer's moment, where there is one
            screen.server.send_signal(signal.SIGSTOP)
            time.sleep(0.3)
            return "%.3f s after %s" % (signal_ends_it(program, scale, quit_signal, 1.5), quit_signal.name)
        finally:
            program.stop()
            screen.server.send_signal(signal.SIGCONT)


def x11_row_vanishing_manager(binary, scale, holds=0):
    with VirtualScreen() as screen:
        manager = VanishingManager(screen)
        program = Program(binary, environment_for(screen))
        try:
            manager.run_until_first_map_request(holds)
            return window_or_nothing(screen, program, scale)
        finally:
            program.stop()


def x11_row_openbox(binary, scale, delays):
    """openbox throughout (delays empty: the window framed at the corner), or killed at each moment after
    the program's start."""
    shown = []
    for delay in delays or [None]:
        with VirtualScreen() as screen:
            manager = Openbox(screen, scale)
            program = Program(binary, environment_for(screen))
            try:
                if delay is not None:
                    time.sleep(delay * scale)
                    manager.kill()
                try:
                    shown.append(window_or_nothing(screen, program, scale, framed=delay is None,
                                                   placed=delay is None))
                except CheckFailed as failure:
                    raise CheckFailed("openbox killed %.0f ms after start: %s" % (delay * 1000, failure)
                                      if delay is not None else str(failure))
            finally:
                program.stop()
                manager.kill()
    return "; ".join(sorted(set(shown)))


# ---- Wayland -------------------------------------------------------------------------------------------

def wayland_row_compositor_at_moments(binary, scale, action):
    """The compositor killed, or stopped and then a quit signal sent, at moments from 0 to 500 ms after
    start (connecting, SDL's round trips, the first configure, the first frames)."""
    delays = [step * 0.01 for step in range(0, 21)] + [0.3, 0.5]
    if action == "stop":
        delays = delays[::2]
    for delay in delays:
        with Sway(scale) as sway:
            program = start_on(sway, binary)
            try:
                time.sleep(delay * scale)
                if action == "kill":
                    sway.process.kill()
                    sway.process.wait()
                    elapsed = program.expect_clean_exit(5 * scale)
                    check(elapsed <= 2 * scale, "ended %.2f s after the compositor" % elapsed)
                else:
                    sway.process.send_signal(signal.SIGSTOP)
                    try:
                        time.sleep(0.2)
                        if program.process.poll() is None:
                            signal_ends_it(program, scale, signal.SIGINT if int(delay * 100) % 4 else signal.SIGTERM)
                        else:
                            program.expect_clean_exit(1)
                    finally:
                        sway.process.send_signal(signal.SIGCONT)
            except CheckFailed as failure:
                raise CheckFailed("%.0f ms after start: %s" % (delay * 1000, failure))
            finally:
                program.stop()
    return "%d moments, 0 to %.0f ms" % (len(delays), delays[-1] * 1000)


def wayland_row_hangs_after_first_frames(binary, scale, start):
    with Sway(scale) as sway:
        program = Program(binary, sway.program_environment(), preexec_fn=start)
        try:
            sway.find_window(program.process.pid, 10 * scale)
            time.sleep(0.8)  # frames shown, and past an inherited timer's moment
            sway.process.send_signal(signal.SIGSTOP)
            try:
                time.sleep(0.3)
                return "%.3f s after SIGTERM" % signal_ends_it(program, scale)
            finally:
                sway.process.send_signal(signal.SIGCONT)
        finally:
            program.stop()


def wayland_row_never_answers_connect(binary, scale):
    """A Wayland socket that takes the connection and never answers: a quit signal ends the program."""
    with tempfile.TemporaryDirectory() as runtime:
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(os.path.join(runtime, "wayland-silent"))
        listener.listen(4)
        listener.settimeout(10 * scale)
        try:
            environment = environment_for(None)
            environment.update({"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "wayland-silent"})
            program = Program(binary, environment)
            try:
                try:
                    connection, _ = listener.accept()
                except socket.timeout:
                    raise CheckFailed("the program never connected to the compositor")
                time.sleep(0.5)
                elapsed = signal_ends_it(program, scale)
                connection.close()
                return "%.3f s after SIGTERM" % elapsed
            finally:
                program.stop()
        finally:
            listener.close()


def x11_row_inherited_timer(binary, scale, start):
    with VirtualScreen() as screen:
        program = Program(binary, environment_for(screen), preexec_fn=start)
        try:
            window = screen.find_program_window(10 * scale)
            time.sleep(1.0)
            check(program.process.poll() is None, "the program ended by itself, exit code %s"
                  % program.process.returncode)
            request_close(screen, window)
            program.expect_clean_exit(10 * scale)
            return "ran on, closed with 0"
        finally:
            program.stop()


# Moments of the X conversation (the server's Nth message to the program): the connection's set-up and
# the driver's first round trips come first, the window's creation and map near 75 to 100, the first
# frames from about 105, one message a frame after that (counted on this machine; any run varies a little).
CONVERSATION = (1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 30, 50, 74, 80, 90, 96, 100, 105, 110, 120, 140)

# Name, whether its moments are timed for a program at full speed, and the row.
ROWS = [
    ("X11 display never answers the connection", False, x11_row_never_answers_connect),
    ("X11 server dies at each moment of the conversation", False,
     lambda b, s: x11_row_relay(b, s, CONVERSATION, stall=False)),
    ("X11 server stops answering at each moment of the conversation", False,
     lambda b, s: x11_row_relay(b, s, CONVERSATION, stall=True)),
    ("X11 server killed 0 to 75 ms after start", True, lambda b, s: x11_row_server_at_moments(b, s, "kill")),
    ("X11 server stopped 0 to 70 ms after start", True, lambda b, s: x11_row_server_at_moments(b, s, "stop")),
    ("X11 server stops after the first frames", False,
     lambda b, s: x11_row_hangs_after_first_frames(b, s, started_plainly, signal.SIGHUP)),
    ("X11 server stops after the first frames, started with SIGALRM blocked", False,
     lambda b, s: x11_row_hangs_after_first_frames(b, s, alarm_blocked)),
    ("X11 server stops after the first frames, started with SIGALRM ignored", False,
     lambda b, s: x11_row_hangs_after_first_frames(b, s, alarm_ignored)),
    ("X11 started with a timer armed", False, lambda b, s: x11_row_inherited_timer(b, s, alarm_armed)),
    ("X11 started with SIGALRM pending and a timer armed", False,
     lambda b, s: x11_row_hangs_after_first_frames(b, s, alarm_pending_and_armed)),
    ("X11 manager disconnects at the first MapRequest", False, x11_row_vanishing_manager),
    # Past the window's creation: the loop runs and asks for the map again.
    ("X11 manager disconnects 1.5 s after the first MapRequest", False,
     lambda b, s: x11_row_vanishing_manager(b, s, 1.5)),
    ("X11 openbox throughout", False, lambda b, s: x11_row_openbox(b, s, [])),
    ("X11 openbox killed 0 to 40 ms after start", True,
     lambda b, s: x11_row_openbox(b, s, [step / 1000 for step in range(0, 42, 2)])),
    ("Wayland compositor never answers the connection", False, wayland_row_never_answers_connect),
    ("Wayland compositor killed 0 to 500 ms after start", True,
     lambda b, s: wayland_row_compositor_at_moments(b, s, "kill")),
    ("Wayland compositor stopped 0 to 500 ms after start", True,
     lambda b, s: wayland_row_compositor_at_moments(b, s, "stop")),
    ("Wayland compositor stops after the first frames, started with SIGALRM blocked", False,
     lambda b, s: wayland_row_hangs_after_first_frames(b, s, alarm_blocked)),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--time-scale", type=float, default=1.0,
                        help="stretch the time limits, for builds that run slower")
    parser.add_argument("--emulated", action="store_true", help="the program runs under an emulator")
    parser.add_argument("--only", help="run the rows whose name holds this")
    arguments = parser.parse_args()
    binary = os.path.abspath(arguments.binary)
    failed, ran, skipped = [], 0, []
    for name, timed, row in ROWS:
        if arguments.only and arguments.only not in name:
            continue
        if timed and arguments.emulated:
            skipped.append(name)
            continue
        started = time.monotonic()
        try:
            outcome = row(binary, arguments.time_scale)
            print("ok      %-78s %5.1f s  %s" % (name, time.monotonic() - started, outcome), flush=True)
        except CheckSkipped as reason:
            skipped.append("%s (%s)" % (name, reason))
        except CheckFailed as failure:
            failed.append(name)
            print("FAILED  %-78s %5.1f s  %s" % (name, time.monotonic() - started, failure), flush=True)
        ran += 1
    for name in skipped:
        print("skipped %s: its moments are timed for a program at the processor's speed" % name
              if "(" not in name else "skipped " + name)
    if failed:
        print("FAILED: %d of %d rows: %s" % (len(failed), ran, "; ".join(failed)))
        return 1
    if ran == 0:
        print("SKIPPED: no row ran")
        return SKIPPED
    print("passed: %d rows" % ran)
    return 0


if __name__ == "__main__":
    sys.exit(main())
