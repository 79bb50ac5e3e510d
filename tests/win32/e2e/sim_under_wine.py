"""langton-sim.exe under Wine, held byte for byte to the native langton-sim for the same arguments, and
to its promises on Windows paths: two names for one file, an output over an input, devices, whole or
nothing.

Usage: sim_under_wine.py PATH-TO-LANGTON-SIM.EXE --native PATH-TO-LANGTON-SIM --session SCRIPT --home FOLDER
    --data FOLDER [--only WORD]

SCRIPT is tests/win32/wine-session.sh and FOLDER its home in the build folder; the session runs before
this and ends after it. --data is the source tree's data/, with langton.txt. Prints one line per row and
exits 1 if any failed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# New states 8 and 9, and -1 for the empty neighbourhood: grey cells, and a grid that RLE cannot hold.
ODD_TABLE = b"000018\n000029\n-1\n"
# A table that keeps most of the field changing: every neighbourhood of states 0 to 3 to a state of them.
CHAOTIC_TABLE = b"".join(b"%06d\n" % (((index * 7919) % 4000) * 10 + (index * 31) % 4)
                         for index in range(219))
PATTERN = b"#C a glider of states\nx = 5, y = 3, rule = whatever\n2.A$.BCD$EFG.A!\n"
MALFORMED = b"x = 3, y = 1\nA?B!\n"


class Tools:
    def __init__(self, arguments):
        self.exe = os.path.realpath(arguments.exe)
        self.native = os.path.realpath(arguments.native)
        self.session = arguments.session
        self.home = arguments.home
        with open(os.path.join(arguments.data, "langton.txt"), "rb") as rules:
            self.rules = rules.read()

    def run_windows(self, folder, arguments):
        # Through the wrapper's test mode: a run that Wine ended silently before it started goes again.
        return subprocess.run(["bash", self.session, self.home, "test", self.exe] + arguments, cwd=folder,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)

    def run_native(self, folder, arguments):
        return subprocess.run([self.native] + arguments, cwd=folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)


def windows_path(path):
    """The name Wine gives a Linux path: its Z: drive."""
    return "Z:" + path.replace("/", "\\")


def lay_inputs(folder, rules):
    for name, content in (("langton.txt", rules), ("odd.txt", ODD_TABLE), ("chaotic.txt", CHAOTIC_TABLE),
                          ("glider.rle", PATTERN), ("bad.rle", MALFORMED)):
        with open(os.path.join(folder, name), "wb") as file:
            file.write(content)


def snapshot(folder):
    contents = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as file:
                contents[name] = file.read()
        else:
            contents[name] = "folder"
    return contents


# Each run in a folder of its own for each tool, with the same inputs; exit status, standard output and
# every file in the folder afterwards must be equal, byte for byte.
SAME_AS_LINUX = [
    ("every output at once", "--generations 1500 --png p.png --gif g.gif --every 15 --delay 50 --census c.tsv "
                             "--rle r.rle --dump d.txt --cycle"),
    ("the first repeat", "--generations 100000 --cycle"),
    ("the table as read", "--rules langton.txt --table"),
    ("the seed as text on standard output", "--generations 0 --dump -"),
    ("the census on standard output", "--generations 300 --census -"),
    ("a far generation", "--generations 1000000000 --png far.png --rle far.rle"),
    ("a pattern centred", "--start glider.rle --generations 37 --rle out.rle --png out.png --dump out.txt"),
    ("a pattern placed", "--start glider.rle --at 10,10 --generations 5 --dump - --gif g.gif"),
    ("a pattern advanced in place", "--start glider.rle --generations 3 --rle glider.rle"),
    ("a chaotic table", "--rules chaotic.txt --generations 200 --gif c.gif --every 3 --census c.tsv --cycle"),
    ("states outside 0 to 7, drawn grey", "--rules odd.txt --generations 3 --png p.png --gif g.gif"),
    ("a grid that RLE cannot hold: nothing written", "--rules odd.txt --generations 3 --png p.png --rle r.rle"),
    ("a malformed pattern", "--start bad.rle --png p.png"),
    ("a missing rule file", "--rules missing.txt --png p.png"),
    ("a bad option value", "--every 0 --gif g.gif"),
    ("an output over the rule file", "--dump langton.txt"),
    ("two outputs in one file", "--dump same.txt --png same.txt"),
    ("the version", "--version"),
]


def same_as_linux(tools, name, arguments):
    with tempfile.TemporaryDirectory() as windows, tempfile.TemporaryDirectory() as linux:
        lay_inputs(windows, tools.rules)
        lay_inputs(linux, tools.rules)
        ran = tools.run_windows(windows, arguments.split())
        expected = tools.run_native(linux, arguments.split())
        faults = []
        if ran.returncode != expected.returncode:
            faults.append("exit %d, on Linux %d (%s)" % (ran.returncode, expected.returncode,
                                                         ran.stderr.decode(errors="replace").strip()))
        if ran.stdout != expected.stdout:
            faults.append("standard output differs (%d bytes, on Linux %d)" % (len(ran.stdout), len(expected.stdout)))
        got, wanted = snapshot(windows), snapshot(linux)
        if sorted(got) != sorted(wanted):
            faults.append("files %s, on Linux %s" % (sorted(got), sorted(wanted)))
        faults += ["%s differs from Linux's" % file for file in sorted(set(got) & set(wanted))
                   if got[file] != wanted[file]]
        return faults


def windows_paths(tools):
    """Rows of (name, arguments with FOLDER for the run's folder as Windows names it, exit status, files
    expected new or changed afterwards). A refused run must leave the folder as it was."""
    return [
        ("names that differ only in case", "--dump a.txt --png A.TXT", 2, []),
        ("backslash and slash", "--dump sub/a.txt --png sub\\a.txt", 2, []),
        ("a name relative and absolute", "--dump a.txt --png FOLDER\\A.txt", 2, []),
        ("a \\\\?\\ name of a new file", "--dump \\\\?\\FOLDER\\new.txt --png new.TXT", 2, []),
        ("the rule file in capitals", "--dump LANGTON.TXT", 2, []),
        ("the rule file by its \\\\?\\ name", "--png \\\\?\\FOLDER\\langton.txt", 2, []),
        ("the rule file given with slashes", "--rules FOLDER/langton.txt --dump .\\Langton.Txt", 2, []),
        ("the --start pattern by another name", "--start glider.rle --dump GLIDER.RLE", 2, []),
        ("the --start pattern by --rle, in place", "--start glider.rle --rle .\\GLIDER.rle", 0, ["glider.rle"]),
        ("NUL twice: both thrown away", "--dump NUL --png nul --generations 5", 0, []),
        ("NUL in a folder is NUL still", "--dump sub\\NUL --generations 5", 0, []),
        ("CON twice", "--dump CON --png con", 2, []),
        ("a folder", "--dump sub", 1, []),
        ("a missing folder", "--dump missing\\a.txt", 1, []),
        ("a read-only file", "--png readonly.png", 1, []),
        ("an existing file replaced whole", "--png old.png --generations 10", 0, ["old.png"]),
        ("a failure after the outputs were opened: nothing replaced",
         "--rules odd.txt --generations 3 --png old.png --rle r.rle", 1, []),
    ]


def windows_path_row(tools, arguments, status, changed):
    with tempfile.TemporaryDirectory() as folder:
        lay_inputs(folder, tools.rules)
        os.mkdir(os.path.join(folder, "sub"))
        for name in ("old.png", "readonly.png"):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(b"as it was\n")
        os.chmod(os.path.join(folder, "readonly.png"), 0o444) # Wine's read-only attribute
        before = snapshot(folder)
        words = [word.replace("FOLDER", windows_path(folder)) for word in arguments.split()]
        ran = tools.run_windows(folder, words)
        after = snapshot(folder)
        os.chmod(os.path.join(folder, "readonly.png"), 0o644)
        faults = []
        if ran.returncode != status:
            faults.append("exit %d, expected %d (%s)" % (ran.returncode, status,
                                                         ran.stderr.decode(errors="replace").strip()))
        if status != 0 and not ran.stderr.startswith(b"langton-sim: "):
            faults.append("no message for the failure: %r" % ran.stderr)
        differing = sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name))
        if differing != sorted(changed):
            faults.append("files changed or left: %s, expected %s" % (differing, sorted(changed)))
        for name in changed:
            content = after.get(name, b"")
            if name.endswith(".png") and not content.startswith(b"\x89PNG\r\n\x1a\n"):
                faults.append("%s is not a whole PNG" % name)
        return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--native", required=True)
    parser.add_argument("--session", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--only", default="")
    arguments = parser.parse_args()
    tools = Tools(arguments)
    failed = 0
    rows = [("same as Linux: " + name, lambda a=args: same_as_linux(tools, name, a)) for name, args in SAME_AS_LINUX]
    rows += [("Windows paths: " + name, lambda a=args, s=status, c=changed: windows_path_row(tools, a, s, c))
             for name, args, status, changed in windows_paths(tools)]
    for name, row in rows:
        if arguments.only not in name:
            continue
        faults = row()
        print("%s  %s" % ("ok    " if not faults else "FAILED", name))
        for fault in faults:
            print("        " + fault)
        failed += bool(faults)
    print("%d rows failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
