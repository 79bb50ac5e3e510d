#!/usr/bin/python3
"""End-to-end checks of the real langton program natively on Wayland, each under its own headless compositor:
sway (a seat, no input devices, rendering on the CPU) or weston's headless backend (no seat at all).

Usage: program_under_wayland.py CHECK PATH-TO-LANGTON [--time-scale N] [--expected-generations HELPER]
           [--save-pictures FOLDER]
       program_under_wayland.py --list
sway refuses to run as root, so a root caller runs it as nobody. Needs sway, swaymsg, grim and weston;
shares the compositors and picture helpers of e2e_support.py. --list prints the checks' names and time
limits, for the build. Runs under Debian's /usr/bin/python3.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from e2e_support import (APP_ID, BLUE, CLIENT_SIZE, CheckFailed, CheckSkipped, Generations, HeadlessWeston, Program,
                         RED, Sway, VirtualScreen, WHITE, check, colour_counts, environment_for, listed, picture_of,
                         request_close, run_named_check, save_picture, start_on, wait_until)



class HandedOverProgram(Program):
    """The program given a descriptor in WAYLAND_SOCKET, as a launcher hands a client its connection."""

    def __init__(self, binary, environment, descriptor):
        environment = dict(environment, WAYLAND_SOCKET=str(descriptor))
        self.process = subprocess.Popen(
            [binary], cwd=os.path.dirname(binary), env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=(descriptor,) if descriptor > 2 else ())


def connection_to(compositor):
    """A client's end of a new connection to the compositor, as a descriptor of our own."""
    end = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    end.connect(compositor.socket)
    return end


def environment_without_wayland_or_x(runtime_folder):
    """Nothing but WAYLAND_SOCKET (added later) leads to a display; XDG_RUNTIME_DIR is an empty folder or none."""
    environment = environment_for(None)
    environment.pop("XDG_RUNTIME_DIR", None)
    if runtime_folder is not None:
        environment["XDG_RUNTIME_DIR"] = runtime_folder
    return environment


def renamed_copy(binary, folder):
    """The program under another name, beside its rule file and its display module, so that the window's
    name cannot come from the executable's."""
    copy = os.path.join(folder, "renamed-viewer")
    shutil.copy2(binary, copy)
    for beside in ("langton.txt", "langton-display.so"):
        shutil.copy2(os.path.join(os.path.dirname(binary), beside), folder)
    return copy


def check_window(binary, scale):
    """The window keeps its size on a tiling compositor, which floats it, and names the menu entry whatever
    the executable is called, unless the user names it; by SDL's own choice of driver (no X server) and when
    asked for Wayland."""
    with Sway(scale) as sway, tempfile.TemporaryDirectory() as folder:
        renamed = renamed_copy(binary, folder)
        for program_file, chosen, app_id in ((binary, {}, APP_ID),
                                             (renamed, {"SDL_VIDEODRIVER": "wayland"}, APP_ID),
                                             (renamed, {"SDL_VIDEO_WAYLAND_WMCLASS": "chosen"}, "chosen")):
            program = start_on(sway, program_file, **chosen)
            try:
                pid = program.process.pid
                sway.find_window(pid, 10 * scale)
                # The compositor floats it once it has seen the size limits; give that a moment.
                settled = lambda: (lambda window: window if window["type"] == "floating_con" else None)(
                    sway.find_window(pid, 1))
                try:
                    window = wait_until(settled, 3 * scale, "")
                except CheckFailed:
                    window = sway.find_window(pid, 1)
                check(window.get("app_id") == app_id, "app_id %r, expected %r (%s, %r)"
                      % (window.get("app_id"), app_id, os.path.basename(program_file), chosen))
                check(window.get("shell") == "xdg_shell", "shell %r: not a native window" % window.get("shell"))
                size = (window["window_rect"]["width"], window["window_rect"]["height"])
                check(size == CLIENT_SIZE, "the window is %dx%d, not %dx%d" % (size + CLIENT_SIZE))
                check(window["type"] == "floating_con", "the window is %s, not floating" % window["type"])
                check(window.get("name") == "Langton's loops", "title %r" % window.get("name"))
                sway.message("[pid=%d] kill" % program.process.pid)
                program.expect_clean_exit(10 * scale)
            finally:
                program.stop()


def check_close_request(binary, scale):
    """A close request ends the program at once, shown or hidden on another workspace (where the compositor
    asks it for no frames at all); so does a quit signal."""
    with Sway(scale) as sway:
        for case in ("shown", "hidden", "SIGTERM"):
            program = start_on(sway, binary)
            try:
                pid = program.process.pid
                sway.find_window(pid, 10 * scale)
                time.sleep(0.5)
                if case == "hidden":
                    sway.message("[pid=%d] move container to workspace 9" % pid)
                    time.sleep(1.0)
                    window = sway.find_window(pid, 1)
                    check(not window.get("visible"), "the window is still visible")
                    check(program.process.poll() is None, "the program ended while hidden")
                if case == "SIGTERM":
                    program.process.send_signal(signal.SIGTERM)
                else:
                    sway.message("[pid=%d] kill" % pid)
                elapsed = program.expect_clean_exit(10 * scale)
                check(elapsed <= 1.0 * scale, "ended %.2f s after the close request (%s)" % (elapsed, case))
                print("%s: ended %.3f s after the close request" % (case, elapsed))
            finally:
                program.stop()


def check_picture(binary, scale, tools):
    """The window shows generations, pixel for pixel, moving on."""
    rules = os.path.join(os.path.dirname(binary), "langton.txt")
    with Sway(scale) as sway:
        program = start_on(sway, binary)
        try:
            sway.find_window(program.process.pid, 10 * scale)
            time.sleep(1.0)
            earlier = sway.screenshot(program.process.pid)
            time.sleep(0.5)
            later = sway.screenshot(program.process.pid)
            check(program.process.poll() is None, "the program ended by itself")
            sway.message("[pid=%d] kill" % program.process.pid)
            program.expect_clean_exit(10 * scale)
        finally:
            program.stop()
    for name, shot in (("earlier", earlier), ("later", later)):
        save_picture(tools.save_pictures, "wayland-" + name, shot)
    with Generations(tools.expected_generations, rules) as generations:
        _, seed = generations.next()
        check(earlier != picture_of(seed), "the window still shows the seed")
        earlier_number, _ = generations.find(earlier, "the earlier screenshot")
        check(later != earlier, "the picture did not move on from generation %d" % earlier_number)
        later_number, _ = generations.find(later, "the later screenshot")
    colours = colour_counts(earlier)
    print("screenshots: generations %d and %d" % (earlier_number, later_number))
    for colour in (RED, BLUE, WHITE):
        check(colours.get(colour, 0) > 0, "no %r in generation %d: not a colony of loops" % (colour, earlier_number))


# GL, GLX, GLES and EGL (libglvnd's and Mesa's), Mesa's drivers and the LLVM beneath them, and Vulkan's loader.
GRAPHICS_LIBRARY = re.compile(r"/(lib(GL\w*|EGL\w*|LLVM|vulkan)[-.][^/]*|[^/]*_dri\.so)$")


def gpu_device_node():
    """A device node through which GL could reach a GPU, as the program looks for one, or None."""
    if os.path.exists("/dev/nvidiactl"):
        return "/dev/nvidiactl"
    try:
        names = os.listdir("/dev/dri")
    except OSError:
        return None
    return next(("/dev/dri/" + name for name in names if name.startswith(("card", "renderD"))), None)


def graphics_libraries_mapped(pid):
    with open("/proc/%d/maps" % pid) as maps:
        paths = {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}
    return sorted(os.path.basename(path) for path in paths if GRAPHICS_LIBRARY.search(path))


def check_no_gl_without_gpu(binary, scale):
    """Without a GPU the frames go through the program's own shared memory: the window shows the colony, and
    neither GL nor EGL, Mesa's driver, LLVM or Vulkan is loaded for it, by SDL's own choice of driver and when
    asked for Wayland."""
    node = gpu_device_node()
    if node is not None:
        raise CheckSkipped("%s is there, and the program presents through the GPU" % node)
    with Sway(scale) as sway:
        for chosen in ({}, {"SDL_VIDEODRIVER": "wayland"}):
            program = start_on(sway, binary, **chosen)
            try:
                pid = program.process.pid
                sway.find_window(pid, 10 * scale)
                time.sleep(1.0)
                colours = colour_counts(sway.screenshot(pid))
                check(colours.get(RED, 0) > 0 and colours.get(BLUE, 0) > 0, "the window shows no colony (%r)"
                      % chosen)
                mapped = graphics_libraries_mapped(pid)
                check(not mapped, "graphics libraries mapped (%r): %s" % (chosen, ", ".join(mapped)))
                sway.message("[pid=%d] kill" % pid)
                program.expect_clean_exit(10 * scale)
                print("%r: shown without any graphics library" % chosen)
            finally:
                program.stop()


def check_seatless_compositor(binary, scale):
    """A compositor without a seat is no display: the program ends at once with 0, by SDL's own choice of
    driver and when asked for Wayland; where an X server is reachable as well, the window opens there."""
    with HeadlessWeston(scale) as weston:
        for chosen in ({}, {"SDL_VIDEODRIVER": "wayland"}, {"SDL_VIDEODRIVER": ""}):
            program = start_on(weston, binary, **chosen)
            try:
                elapsed = program.expect_clean_exit(5 * scale)
                print("%r: ended %.3f s after start" % (chosen, elapsed))
            finally:
                program.stop()
        with VirtualScreen() as screen, tempfile.TemporaryDirectory() as folder:
            program = start_on(weston, renamed_copy(binary, folder), DISPLAY=screen.name, SDL_VIDEODRIVER="wayland")
            try:
                window = screen.find_program_window(10 * scale)
                check(window.get_wm_class() == (APP_ID, APP_ID), "WM_CLASS %r, expected %r"
                      % (window.get_wm_class(), (APP_ID, APP_ID)))
                request_close(screen, window)
                program.expect_clean_exit(10 * scale)
                print("with an X server too: the window opened there")
            finally:
                program.stop()


def check_handed_over_connection_without_seat(binary, scale):
    """A descriptor handed over in WAYLAND_SOCKET gets the same seat check as a connection of the program's
    own, on that one connection: a compositor without a seat, or a descriptor that is no connection at all
    (standard input on /dev/null, a pipe, a file, a socket whose other end says nothing), is no display, and
    the program ends with 0 (after a few seconds' wait for an answer that does not come, for the silent
    socket), or takes an X server where one is reachable."""
    with HeadlessWeston(scale) as weston, tempfile.TemporaryDirectory() as runtime, \
            tempfile.TemporaryFile() as plain_file:
        environment = environment_without_wayland_or_x(runtime)
        read_end, write_end = os.pipe()
        silent, silent_peer = socket.socketpair()
        seatless = []  # a new connection for each run: the program takes it over
        to_weston = lambda: (seatless.append(connection_to(weston)), seatless[-1].fileno())[1]
        kinds = (("a connection to a compositor without a seat", to_weston, {}),
                 ("the same, Wayland asked for", to_weston, {"SDL_VIDEODRIVER": "wayland"}),
                 ("standard input on /dev/null", lambda: 0, {}),
                 ("a pipe", lambda: read_end, {}),
                 ("a file", plain_file.fileno, {}),
                 ("a socket whose other end says nothing", silent.fileno, {}))
        try:
            for name, descriptor, chosen in kinds:
                program = HandedOverProgram(binary, dict(environment, **chosen), descriptor())
                try:
                    elapsed = program.expect_clean_exit(15 * scale)
                    print("%s: ended with 0 %.3f s after start" % (name, elapsed))
                except CheckFailed as failure:
                    raise CheckFailed("%s: %s" % (name, failure))
                finally:
                    program.stop()
            with VirtualScreen() as screen:
                for name, descriptor, chosen in kinds[:3]:
                    program = HandedOverProgram(binary, dict(environment, DISPLAY=screen.name, **chosen),
                                                descriptor())
                    try:
                        window = screen.find_program_window(10 * scale)
                        request_close(screen, window)
                        program.expect_clean_exit(10 * scale)
                        print("%s, an X server too: the window opened there" % name)
                    except CheckFailed as failure:
                        raise CheckFailed("%s, an X server too: %s" % (name, failure))
                    finally:
                        program.stop()
        finally:
            for end in seatless + [silent, silent_peer]:
                end.close()
            os.close(read_end)
            os.close(write_end)


def check_handed_over_connection_opens_window(binary, scale):
    """A live connection to a compositor with a seat, handed over in WAYLAND_SOCKET, is all the program
    needs: the window opens natively on it, also with no XDG_RUNTIME_DIR and no DISPLAY at all, and the
    compositor's close request ends the program."""
    with Sway(scale) as sway, tempfile.TemporaryDirectory() as runtime:
        for name, environment in (("no XDG_RUNTIME_DIR", environment_without_wayland_or_x(None)),
                                  ("an empty XDG_RUNTIME_DIR, Wayland asked for",
                                   dict(environment_without_wayland_or_x(runtime), SDL_VIDEODRIVER="wayland"))):
            connection = connection_to(sway)
            try:
                program = HandedOverProgram(binary, environment, connection.fileno())
            finally:
                connection.close()  # the program's copy is the connection now
            try:
                # The compositor takes the client for whoever connected the socket: the window is its only one.
                def window_shown():
                    check(program.process.poll() is None, "the program ended with %s and opened no window (%s)"
                          % (program.process.returncode, name))
                    return next(iter(sway.windows()), None)
                window = wait_until(window_shown, 10 * scale, "no window appeared within %.0f s" % (10 * scale))
                check(window.get("shell") == "xdg_shell", "shell %r: not a native window" % window.get("shell"))
                check(window.get("app_id") == APP_ID, "app_id %r" % window.get("app_id"))
                sway.message("[con_id=%d] kill" % window["id"])
                program.expect_clean_exit(10 * scale)
                print("%s: the window opened on the handed-over connection" % name)
            finally:
                program.stop()


CHECKS = {
    "WaylandWindowKeepsItsSize": check_window,
    "WaylandCloseRequestEndsProgram": check_close_request,
    "WaylandPictureIsAGeneration": check_picture,
    "SeatlessCompositorEndsAtOnce": check_seatless_compositor,
    "WaylandWindowLoadsNoGlWithoutGpu": check_no_gl_without_gpu,
    "HandedOverConnectionWithoutSeatEndsQuietly": check_handed_over_connection_without_seat,
    "HandedOverConnectionOpensTheWindow": check_handed_over_connection_opens_window,
}
NEEDS_TOOLS = {check_picture}


def main():
    if listed(CHECKS):
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("binary")
    parser.add_argument("--time-scale", type=float, default=1.0,
                        help="stretch the time limits, for builds that run slower")
    parser.add_argument("--expected-generations", help="the helper that prints a rule file's generations")
    parser.add_argument("--save-pictures", help="keep the screenshots in this folder, as PPM pictures")
    arguments = parser.parse_args()
    if arguments.expected_generations:
        arguments.expected_generations = os.path.abspath(arguments.expected_generations)
    return run_named_check(CHECKS, NEEDS_TOOLS, arguments)


if __name__ == "__main__":
    sys.exit(main())
