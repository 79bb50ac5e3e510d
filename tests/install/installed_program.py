#!/usr/bin/python3
"""Installs a build into a staging folder and checks what a user would get from it.

Usage: installed_program.py {prefix,destdir} --cmake CMAKE --build BUILD-FOLDER --source SOURCE-FOLDER
           --prefix PREFIX --bindir DIR --libdir DIR --datadir DIR --mandir DIR [--with-sim] [--time-scale N]

The folders are the ones the build was configured with (full paths). "prefix" installs with
--prefix into an empty folder; "destdir" installs with DESTDIR, under the configured prefix.
Either way the file list, the menu entry and the manual pages are checked, and the installed
program is run, under its own Xvfb, from the installed data folder: it must show the colony.
Runs under Debian's /usr/bin/python3, which has python3-xlib.
"""
import argparse
import configparser
import gzip
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import (CheckFailed, VirtualScreen, check, environment_for, request_close,  # noqa: E402
                         run_check, wait_for_drawn_frame, window_picture)

BLACK, RED, BLUE = (0, 0, 0), (255, 0, 0), (0, 0, 255)
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
APP_ID = "io.github.langtonsloops.langton"


def install(mode, arguments, staging):
    """Installs into staging; returns the folder that stands for the configured prefix."""
    environment = dict(os.environ)
    command = [arguments.cmake, "--install", arguments.build]
    if mode == "prefix":
        command += ["--prefix", staging]
        root = staging
    else:
        environment["DESTDIR"] = staging
        root = staging + arguments.prefix
    result = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    check(result.returncode == 0, "%s failed: %s" % (" ".join(command), result.stdout + result.stderr))
    return root


def staged(root, arguments, folder, *names):
    """Where a file the build would install at folder/names lies in the staging copy."""
    return os.path.join(root, os.path.relpath(folder, arguments.prefix), *names)


def check_file_list(staging, root, arguments):
    icons = os.path.join(arguments.datadir, "icons", "hicolor")
    program_folder = os.path.join(arguments.libdir, "langton")
    expected = {staged(root, arguments, arguments.bindir, "langton"),
                staged(root, arguments, program_folder, "langton"),
                staged(root, arguments, program_folder, "langton-display.so"),
                staged(root, arguments, arguments.datadir, "langton", "langton.txt"),
                staged(root, arguments, arguments.datadir, "applications", "langton.desktop"),
                staged(root, arguments, arguments.datadir, "metainfo", APP_ID + ".metainfo.xml"),
                staged(root, arguments, icons, "scalable", "apps", "langton.svg"),
                staged(root, arguments, arguments.datadir, "doc", "langton", "copyright"),
                staged(root, arguments, arguments.datadir, "doc", "langton", "changelog.gz"),
                staged(root, arguments, arguments.mandir, "man1", "langton.1.gz")}
    expected |= {staged(root, arguments, icons, "%dx%d" % (size, size), "apps", "langton.png") for size in ICON_SIZES}
    if arguments.with_sim:
        expected |= {staged(root, arguments, arguments.bindir, "langton-sim"),
                     staged(root, arguments, arguments.mandir, "man1", "langton-sim.1.gz")}
    found = {os.path.join(folder, name) for folder, _, names in os.walk(staging) for name in names}
    def listed(paths):
        return sorted(os.path.relpath(path, staging) for path in paths)
    check(found == expected, "installed files differ: missing %s, unexpected %s"
          % (listed(expected - found), listed(found - expected)))
    for program in ("langton", "langton-sim") if arguments.with_sim else ("langton",):
        path = staged(root, arguments, arguments.bindir, program)
        check(os.access(path, os.X_OK), "%s is not executable" % path)
    # The viewer's executable lies beside its display module, which it finds from its own real path; the
    # name on the PATH is a relative link, so that the installed tree can move as a whole.
    link = staged(root, arguments, arguments.bindir, "langton")
    check(os.path.islink(link) and not os.path.isabs(os.readlink(link))
          and os.path.realpath(link) == os.path.realpath(staged(root, arguments, program_folder, "langton")),
          "%s is not a relative link to the executable beside the display module" % link)
    with open(os.path.join(arguments.source, "data", "langton.txt"), "rb") as original, \
            open(staged(root, arguments, arguments.datadir, "langton", "langton.txt"), "rb") as copy:
        check(copy.read() == original.read(), "the installed langton.txt differs from data/langton.txt")


def check_menu_entry(root, arguments):
    path = staged(root, arguments, arguments.datadir, "applications", "langton.desktop")
    entry_file = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    entry_file.optionxform = str  # keys are case-sensitive
    entry_file.read(path, encoding="utf-8")
    check(entry_file.has_section("Desktop Entry"), "the menu entry has no [Desktop Entry] group")
    entry = entry_file["Desktop Entry"]
    data_folder = os.path.join(arguments.datadir, "langton")
    for key, value in (("Type", "Application"), ("Name", "Langton's loops"), ("Exec", "langton"),
                       ("Terminal", "false"), ("Path", data_folder), ("Icon", "langton")):
        check(entry.get(key) == value, "the menu entry has %s=%r, expected %r" % (key, entry.get(key), value))
    check(entry.get("Categories", "").split(";")[0] == "Science",
          "the menu entry has Categories=%r" % entry.get("Categories"))
    # A hint (two main categories, say) is printed with exit status 0: nothing at all must be printed.
    result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    check(result.returncode == 0 and result.stdout + result.stderr == "",
          "desktop-file-validate: %s" % (result.stdout + result.stderr))


def check_manual_pages(root, arguments):
    def page(name):
        with gzip.open(staged(root, arguments, arguments.mandir, "man1", name + ".gz"), "rt", encoding="utf-8") as text:
            return text.read()
    viewer = page("langton.1")
    check(viewer.startswith(".TH LANGTON 1"), "langton.1 does not start with its title line")
    check("@" not in viewer, "langton.1 holds an unreplaced @VARIABLE@")
    check(os.path.join(arguments.datadir, "langton") in viewer, "langton.1 does not name the data folder")
    if arguments.with_sim:
        tool = page("langton-sim.1")
        for part in ('.TH LANGTON-SIM "1"', "\\-\\-generations", "\\-\\-png", ".SH FILES", '.SH "SEE ALSO"'):
            check(part in tool, "langton-sim.1 lacks %r" % part)


def check_installed_program(root, arguments):
    binary = staged(root, arguments, arguments.bindir, "langton")
    data_folder = staged(root, arguments, arguments.datadir, "langton")
    scale = arguments.time_scale
    with VirtualScreen() as screen:
        process = subprocess.Popen([binary], cwd=data_folder, env=environment_for(screen),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            window = screen.find_program_window(10 * scale)
            wait_for_drawn_frame(window, 10 * scale)
            time.sleep(0.5)  # a few generations on
            colours = {}
            for row in window_picture(screen, window):
                for colour in row:
                    colours[colour] = colours.get(colour, 0) + 1
            print("colours in the picture:", colours)
            check(set(colours) != {BLACK}, "the installed program showed a black field")
            check(colours.get(RED, 0) > 0 and colours.get(BLUE, 0) > 0,
                  "no red or no blue in the picture, so no loop: %r" % colours)
            request_close(screen, window)
            try:
                output, errors = process.communicate(timeout=10 * scale)
            except subprocess.TimeoutExpired:
                raise CheckFailed("the installed program did not end after WM_DELETE_WINDOW")
            check(process.returncode == 0, "exit code %d; printed %r" % (process.returncode, (output + errors)[-2000:]))
            check(output + errors == b"", "the installed program printed %r" % (output + errors)[-2000:])
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("prefix", "destdir"))
    for option in ("cmake", "build", "source", "prefix", "bindir", "libdir", "datadir", "mandir"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--with-sim", action="store_true", help="langton-sim is built and installed too")
    parser.add_argument("--time-scale", type=float, default=1.0,
                        help="stretch the time limits, for builds that run slower")
    arguments = parser.parse_args()
    def install_and_check():
        with tempfile.TemporaryDirectory(prefix="langton-install-") as staging:
            root = install(arguments.mode, arguments, staging)
            check_file_list(staging, root, arguments)
            check_menu_entry(root, arguments)
            check_manual_pages(root, arguments)
            check_installed_program(root, arguments)
    return run_check(install_and_check)


if __name__ == "__main__":
    sys.exit(main())
