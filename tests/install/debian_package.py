#!/usr/bin/python3
"""Builds the Debian package as the README says, in a new folder, and checks it as a user gets it.

Usage: debian_package.py [--arm64] [SOURCE-FOLDER]   (default: the checkout this script is in)

With --arm64, the package is cross-built for 64-bit ARM with cmake/aarch64-linux-gnu.cmake and checked
likewise, every binary in it for AArch64; the installed langton-sim then runs under qemu-user, which
binfmt_misc must start for arm64 programs (scripts/build-arm64.sh registers it).

Checks the control fields, the file list with owners and modes, lintian (no error, no warning),
the AppStream metadata (appstreamcli validate --no-net), the menu entry (desktop-file-validate, no
hint), the icons, the compressed manual pages, and that the installed langton-sim, started in an
empty folder without --rules, reads the installed table (for a user other than root, in a user namespace:
where the system refuses this user one, that check alone is skipped, saying so). Nothing is installed on
this machine. The
build folder is removed when every check passes, and kept otherwise.
"""
import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
APP_ID = "io.github.langtonsloops.langton"  # the AppStream component ID, which names the metadata file


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def run(command, cwd=None, log=None):
    """Runs a command; returns its output. A failure shows the end of what it printed."""
    result = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if log is not None:
        log.write("$ %s\n%s%s" % (" ".join(command), result.stdout, result.stderr))
    check(result.returncode == 0, "%s exited with %d:\n%s" % (" ".join(command), result.returncode,
                                                              (result.stdout + result.stderr)[-3000:]))
    return result.stdout


def build_package(source, folder, arm64):
    """The README's package build; returns the build folder and the .deb."""
    build = os.path.join(folder, "build-deb")
    cross = ["-DCMAKE_TOOLCHAIN_FILE=%s" % os.path.join(source, "cmake", "aarch64-linux-gnu.cmake")] if arm64 else []
    with open(os.path.join(folder, "build.log"), "w") as log:
        run(["cmake", "-S", source, "-B", build, "-DCMAKE_INSTALL_PREFIX=/usr", "-DCMAKE_BUILD_TYPE=Release",
             "-DLANGTON_TESTS=OFF", "-DLANGTON_BENCHMARKS=OFF"] + cross, log=log)
        run(["cmake", "--build", build, "-j", os.environ.get("LANGTON_JOBS") or str(os.cpu_count() or 2)], log=log)
        run(["cpack", "-G", "DEB"], cwd=build, log=log)
    packages = glob.glob(os.path.join(build, "langton_*.deb"))
    check(len(packages) == 1, "expected one langton_*.deb in %s, found %r" % (build, packages))
    check(not os.path.exists(os.path.join(build, "tests")) and not os.path.exists(os.path.join(build, "bench")),
          "the package build compiled the tests or the benchmarks")
    return build, packages[0]


def cached(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            match = re.match(r"%s:[A-Z]+=(.*)$" % re.escape(name), line.rstrip("\n"))
            if match:
                return match.group(1)
    raise CheckFailed("%s is not in the CMake cache" % name)


def check_control(package, build, architecture):
    fields = {}
    for line in run(["dpkg-deb", "--field", package]).splitlines():
        if line and not line[0].isspace() and ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    for key, value in (("Package", "langton"), ("Version", cached(build, "CMAKE_PROJECT_VERSION")),
                       ("Architecture", architecture), ("Maintainer", cached(build, "LANGTON_MAINTAINER")),
                       ("Section", "science")):
        check(fields.get(key) == value, "the package has %s: %r, expected %r" % (key, fields.get(key), value))
    depends = {re.split(r"[\s(]", item.strip())[0] for item in fields.get("Depends", "").split(",")}
    for library in ("libc6", "libstdc++6", "libsdl2-2.0-0", "libpng16-16"):
        check(library in depends, "the package does not depend on %s: Depends: %s" % (library, fields.get("Depends")))
    # The window's frame on compositors that draw none, which Debian's libdecor only recommends.
    alternatives = [[name.strip() for name in item.split("|")] for item in fields.get("Depends", "").split(",")]
    check(["libdecor-0-plugin-1-cairo", "libdecor-0-plugin-1"] in alternatives,
          "the package does not depend on libdecor's drawing plugin: Depends: %s" % fields.get("Depends"))


def expected_files(build):
    # The viewer's executable and its display module in the package's own library folder; /usr/bin/langton
    # is a link to the executable (see check_file_list).
    program_folder = "/usr/%s/langton" % cached(build, "CMAKE_INSTALL_LIBDIR")
    files = {"/usr/bin/langton-sim": "rwxr-xr-x", program_folder + "/langton": "rwxr-xr-x",
             program_folder + "/langton-display.so": "rw-r--r--"}
    for path in ["/usr/share/langton/langton.txt", "/usr/share/applications/langton.desktop",
                 "/usr/share/metainfo/%s.metainfo.xml" % APP_ID, "/usr/share/icons/hicolor/scalable/apps/langton.svg",
                 "/usr/share/man/man1/langton.1.gz", "/usr/share/man/man1/langton-sim.1.gz",
                 "/usr/share/doc/langton/copyright", "/usr/share/doc/langton/changelog.gz"] + \
            ["/usr/share/icons/hicolor/%dx%d/apps/langton.png" % (size, size) for size in ICON_SIZES]:
        files[path] = "rw-r--r--"
    return files


def check_file_list(package, build):
    """Every file and folder: owned by root, the usual modes, and exactly the expected files; one link,
    /usr/bin/langton, relative, to the viewer's executable."""
    found = {}
    links = {}
    for line in run(["dpkg-deb", "--contents", package]).splitlines():
        mode, owner, _, _, _, path = line.split(None, 5)
        path = path[1:].rstrip("/")  # "./usr/bin/langton" -> "/usr/bin/langton"
        check(owner == "root/root", "%s is owned by %s" % (path, owner))
        if mode.startswith("d"):
            check(mode == "drwxr-xr-x", "folder %s has mode %s" % (path, mode))
        elif mode.startswith("l"):
            path, target = path.split(" -> ", 1)
            links[path] = target
        else:
            check(mode[0] == "-", "%s is not a plain file (%s)" % (path, mode))
            found[path] = mode[1:]
    print("files in the package:\n  " + "\n  ".join(sorted(found)))
    expected = expected_files(build)
    program = "/usr/%s/langton/langton" % cached(build, "CMAKE_INSTALL_LIBDIR")
    check(list(links) == ["/usr/bin/langton"] and not links["/usr/bin/langton"].startswith("/")
          and os.path.normpath(os.path.join("/usr/bin", links["/usr/bin/langton"])) == program,
          "the package's links are %r, expected /usr/bin/langton to %s, relative" % (links, program))
    check(set(found) == set(expected), "the package's files differ: missing %s, unexpected %s"
          % (sorted(set(expected) - set(found)), sorted(set(found) - set(expected))))
    for path, mode in expected.items():
        check(found[path] == mode, "%s has mode %s, expected %s" % (path, found[path], mode))


def check_lintian(package):
    result = subprocess.run(["lintian", "--fail-on", "error,warning", package], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    # Run as root (as in CI), lintian says so first; that notice is not about the package.
    output = "\n".join(line for line in (result.stdout + result.stderr).splitlines()
                       if line != "running with root privileges is not recommended!")
    print("lintian: %s" % (output or "(no output)"))
    check(result.returncode == 0 and output == "", "lintian reported on the package")


def check_installed_files(root, source):
    share = os.path.join(root, "usr", "share")
    metainfo = os.path.join(share, "metainfo", "%s.metainfo.xml" % APP_ID)
    print(run(["appstreamcli", "validate", "--no-net", metainfo]).strip())
    # The whole tree too: the launchable menu entry must be there.
    print(run(["appstreamcli", "validate-tree", "--no-net", root]).strip())
    entry = os.path.join(share, "applications", "langton.desktop")
    result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check(result.returncode == 0 and result.stdout + result.stderr == "",
          "desktop-file-validate: %s" % (result.stdout + result.stderr))
    with open(entry, encoding="utf-8") as text:
        check("\nIcon=langton\n" in text.read(), "the menu entry does not name the icon langton")
    for size in ICON_SIZES:
        with open(os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps", "langton.png"), "rb") as icon:
            header = icon.read(24)
        check(header[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", header[16:24]) == (size, size),
              "the %d by %d icon is not a PNG of that size" % (size, size))
    for page, title in (("langton.1.gz", ".TH LANGTON 1"), ("langton-sim.1.gz", '.TH LANGTON-SIM "1"')):
        with gzip.open(os.path.join(share, "man", "man1", page), "rt", encoding="utf-8") as text:
            content = text.read()
        check(title in content and not re.search(r"@[A-Z_]+@", content),
              "%s lacks its title line %r or holds an unreplaced @VARIABLE@" % (page, title))
    with open(os.path.join(share, "langton", "langton.txt"), "rb") as copy, \
            open(os.path.join(source, "data", "langton.txt"), "rb") as original:
        check(copy.read() == original.read(), "the package's langton.txt differs from data/langton.txt")


ELF_MACHINES = {"amd64": 62, "arm64": 183}  # e_machine: EM_X86_64, EM_AARCH64


def check_binaries_are_for(root, architecture):
    """Every ELF file in the package is built for the package's architecture."""
    machines = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as binary:
                header = binary.read(20)
            if header[:4] == b"\x7fELF":
                machines[os.path.relpath(path, root)] = struct.unpack("<H", header[18:20])[0]
    check(len(machines) == 3, "expected three binaries in the package, found %r" % sorted(machines))
    wrong = {path: machine for path, machine in machines.items() if machine != ELF_MACHINES[architecture]}
    check(not wrong, "binaries not built for %s: %r" % (architecture, wrong))


def libraries_of(binary, architecture):
    """The shared libraries that the binary loads, as the target's dynamic loader finds them."""
    if architecture == "arm64":  # the host's ldd knows no foreign loader; arm64's runs under qemu-user
        listing = run(["/lib/ld-linux-aarch64.so.1", "--list", binary])
    else:
        listing = run(["ldd", binary])
    return re.findall(r"(/\S+) \(0x", listing)


def user_namespaces_refused():
    """Why this user cannot have a root folder of its own (unshare --map-root-user needs an unprivileged user
    namespace, which a chroot, or a system's policy, refuses), or None when it can: root needs none."""
    if os.geteuid() == 0:
        return None
    tried = subprocess.run(["unshare", "--map-root-user", "true"], stdin=subprocess.DEVNULL, capture_output=True,
                           text=True)
    return None if tried.returncode == 0 else (tried.stderr.strip().splitlines() or ["exit %d" % tried.returncode])[-1]


def check_tool_finds_installed_table(root, folder, architecture):
    """The installed langton-sim, run in an empty folder without --rules, reads /usr/share/langton/langton.txt.

    It runs with the package's files as the root folder (unshare --root), with the shared libraries it
    needs copied in, so that every path is the installed one and nothing is installed on this machine.
    Returns why it could not run, or None when it ran and passed."""
    refused = user_namespaces_refused()
    if refused is not None:
        return "this user may not make a user namespace for unshare --root (%s)" % refused
    system = os.path.join(folder, "system")
    shutil.copytree(root, system, symlinks=True)
    tool = "/usr/bin/langton-sim"
    for library in libraries_of(system + tool, architecture):
        os.makedirs(os.path.dirname(system + library), exist_ok=True)
        shutil.copy(library, system + library)  # the file itself, not a link to it
    os.mkdir(os.path.join(system, "empty"))
    inside = ["unshare", "--root", system, "--wd", "/empty"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    expected = run(inside + [tool, "--rules", "/usr/share/langton/langton.txt", "--table"])
    check(len(expected.split()) == 221 and set(expected.split()) != {"0"},
          "--table of the installed file: %r…" % expected[:40])
    result = subprocess.run(inside + [tool, "--table"], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    check(result.returncode == 0 and result.stdout == expected and result.stderr == "",
          "langton-sim --table in an empty folder did not give the installed table: exit %d, printed %r…, warned %r"
          % (result.returncode, result.stdout[:40], result.stderr[-1000:]))
    check(os.listdir(os.path.join(system, "empty")) == [], "langton-sim wrote into the folder it ran in")
    return None


def main():
    arguments = sys.argv[1:]
    arm64 = "--arm64" in arguments
    arguments = [argument for argument in arguments if argument != "--arm64"]
    architecture = "arm64" if arm64 else run(["dpkg", "--print-architecture"]).strip()
    source = os.path.abspath(arguments[0] if arguments else os.path.join(HERE, "..", ".."))
    folder = tempfile.mkdtemp(prefix="langton-package-")
    try:
        icons = subprocess.run(["/usr/bin/python3", os.path.join(source, "data", "icons", "make_icons.py"), "--check"],
                               capture_output=True, text=True)
        check(icons.returncode == 0, "the icons are not those of the seed and palette: %s" % (icons.stdout + icons.stderr))
        build, package = build_package(source, folder, arm64)
        print("built", package)
        check_control(package, build, architecture)
        check_file_list(package, build)
        check_lintian(package)
        root = os.path.join(folder, "root")
        run(["dpkg-deb", "--extract", package, root])
        check_installed_files(root, source)
        check_binaries_are_for(root, architecture)
        skipped = check_tool_finds_installed_table(root, folder, architecture)
    except CheckFailed as failure:
        print("FAILED:", failure)
        print("(the build is kept in %s)" % folder)
        return 1
    shutil.rmtree(folder)
    if skipped:
        print("SKIPPED: the installed langton-sim finding the installed table: %s; run as root to check it" % skipped)
        print("passed, but for that check")
    else:
        print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
