#!/usr/bin/python3
"""End-to-end checks of the real langton program, each under its own virtual X server.

Usage: program_under_xvfb.py CHECK PATH-TO-LANGTON [--time-scale N]
Runs under Debian's /usr/bin/python3, which has python3-xlib.
"""
import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xutil, display as xdisplay, error as xerror, protocol

TITLE = "Langton's loops"
CLIENT_SIZE = (640, 480)
DRAWN_ROWS = 402  # 201 cell rows of 2 pixels; the rows below are never drawn


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


class VirtualScreen:
    """An Xvfb with a 24-bit screen on a free display number, and no window manager."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(remaining, 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                self.server.kill()
                self.server.wait()
                raise CheckFailed("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        self.connection = xdisplay.Display(self.name)
        return self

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

    def top_level_windows(self):
        return self.connection.screen().root.query_tree().children

    def program_window_exists(self):
        return any(window_title(self.connection, window) == TITLE for window in self.top_level_windows())

    def find_program_window(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.top_level_windows():
                try:
                    if window_title(self.connection, window) == TITLE and window.get_attributes().map_state == X.IsViewable:
                        return window
                except xerror.XError:
                    pass  # gone meanwhile
            time.sleep(0.05)
        raise CheckFailed("no viewable window titled %r appeared within %.0f s" % (TITLE, timeout))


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


class Program:
    """The real binary, started in its own folder, where the build put langton.txt."""

    def __init__(self, binary, environment):
        self.process = subprocess.Popen(
            [binary], cwd=os.path.dirname(binary), env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait(self, timeout):
        try:
            output, errors = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise CheckFailed("the program did not end within %.1f s" % timeout)
        return self.process.returncode, output + errors

    def expect_clean_exit(self, timeout):
        started = time.monotonic()
        code, printed = self.wait(timeout)
        elapsed = time.monotonic() - started
        check(code == 0, "exit code %d, expected 0; printed: %r" % (code, printed[-2000:]))
        check(printed == b"", "the program printed %r" % printed[-2000:])
        return elapsed

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime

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
    connection.flush()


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
            check(not screen.program_window_exists(), "the window outlived the program")
            print("ended %.3f s after WM_DELETE_WINDOW" % elapsed)
        finally:
            program.stop()


def check_quit_signals(binary, scale):
    with VirtualScreen() as screen:
        for quit_signal in (signal.SIGTERM, signal.SIGINT):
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
    # A screen exists, but the program is not told of it: no DISPLAY, no WAYLAND_DISPLAY, and a
    # runtime folder without a Wayland socket, as in a session with no display.
    with VirtualScreen() as screen, tempfile.TemporaryDirectory() as runtime_folder:
        environment = environment_for(None)
        environment["XDG_RUNTIME_DIR"] = runtime_folder
        program = Program(binary, environment)
        try:
            elapsed = program.expect_clean_exit(5 * scale)
            check(not screen.program_window_exists(), "a window appeared")
            print("ended %.3f s after start" % elapsed)
        finally:
            program.stop()


def check_pacing(binary, scale):
    with VirtualScreen() as screen:
        program = Program(binary, environment_for(screen))
        try:
            window = screen.find_program_window(10 * scale)
            wait_for_drawn_frame(window, 10 * scale)
            time.sleep(0.5)
            wall_start, cpu_start = time.monotonic(), program.cpu_seconds()
            time.sleep(3.0)
            wall, cpu = time.monotonic() - wall_start, program.cpu_seconds() - cpu_start
            print("CPU %.3f s over %.2f s: %.0f%% of one core" % (cpu, wall, 100 * cpu / wall))
            check(cpu / wall < 0.5, "the program used %.0f%% of a core" % (100 * cpu / wall))
            request_close(screen, window)
            program.expect_clean_exit(10 * scale)
        finally:
            program.stop()


def window_picture(screen, window):
    """The client area as rows of (red, green, blue)."""
    width, height = CLIENT_SIZE
    image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    visual = next(v for depth in screen.connection.screen().allowed_depths for v in depth.visuals
                  if v.visual_id == screen.connection.screen().root_visual)
    masks = (visual.red_mask, visual.green_mask, visual.blue_mask)
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    data, stride = image.data, len(image.data) // height
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            pixel = int.from_bytes(data[y * stride + 4 * x: y * stride + 4 * x + 4], "little")
            row.append(tuple((pixel & mask) >> shift for mask, shift in zip(masks, shifts)))
        rows.append(row)
    return rows


def check_picture(binary, scale):
    with VirtualScreen() as screen:
        program = Program(binary, environment_for(screen))
        try:
            window = screen.find_program_window(10 * scale)
            wait_for_drawn_frame(window, 10 * scale)
            rows = window_picture(screen, window)
            colours = {}
            for y, row in enumerate(rows):
                for x, colour in enumerate(row):
                    check(all(channel in (0, 255) for channel in colour),
                          "pixel %d,%d is %r, no palette colour" % (x, y, colour))
                    check(y < DRAWN_ROWS or colour == (0, 0, 0), "undrawn pixel %d,%d is %r" % (x, y, colour))
                    colours[colour] = colours.get(colour, 0) + 1
            print("colours in the picture:", colours)
            red, blue = colours.get((255, 0, 0), 0), colours.get((0, 0, 255), 0)
            # The loops' sheath (state 2, red) outnumbers their state-1 cells (blue).
            check(red > blue > 0, "red %d, blue %d pixels: the channels are mixed up" % (red, blue))
            request_close(screen, window)
            program.expect_clean_exit(10 * scale)
        finally:
            program.stop()


CHECKS = {
    "WindowAppears": check_window_appears,
    "CloseRequestEndsProgram": check_close_request,
    "QuitSignalsEndProgram": check_quit_signals,
    "NoDisplayExitsAtOnce": check_no_display,
    "PresentationIsPaced": check_pacing,
    "PictureShowsTheLoops": check_picture,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("binary")
    parser.add_argument("--time-scale", type=float, default=1.0,
                        help="stretch the time limits, for builds that run slower")
    arguments = parser.parse_args()
    try:
        CHECKS[arguments.check](os.path.abspath(arguments.binary), arguments.time_scale)
    except CheckFailed as failure:
        print("FAILED:", failure)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
