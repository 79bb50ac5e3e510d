#!/usr/bin/python3
"""close-window.py PID [TIMEOUT]: asks the window of process PID to close, as a window manager's close box does.

Waits up to TIMEOUT seconds (default 10) for the window to be mapped, then sends it a WM_PROTOCOLS client
message carrying WM_DELETE_WINDOW. With --wait it only waits for the window. Exits 0 once done, 1 when the
process shows no window in time. Needs python3-xlib and DISPLAY.
"""
import sys
import time

from Xlib import X, display
from Xlib.error import XError
from Xlib.protocol import event


def windows_of(screen_display, pid):
    """Mapped top-level windows of pid that take WM_DELETE_WINDOW."""
    pid_atom = screen_display.intern_atom("_NET_WM_PID")
    delete_atom = screen_display.intern_atom("WM_DELETE_WINDOW")
    found = []
    pending = [screen_display.screen().root]
    while pending:
        window = pending.pop()
        try:
            pending.extend(window.query_tree().children)
            owner = window.get_full_property(pid_atom, X.AnyPropertyType)
            if owner is None or pid not in owner.value:
                continue
            if window.get_attributes().map_state != X.IsViewable:
                continue
            if delete_atom in (window.get_wm_protocols() or []):
                found.append(window)
        except XError:
            continue  # the window went away while we looked
    return found


def main():
    wait_only = "--wait" in sys.argv
    arguments = [argument for argument in sys.argv[1:] if argument != "--wait"]
    pid = int(arguments[0])
    timeout = float(arguments[1]) if len(arguments) > 1 else 10.0

    screen_display = display.Display()
    deadline = time.monotonic() + timeout
    windows = windows_of(screen_display, pid)
    while not windows and time.monotonic() < deadline:
        time.sleep(0.1)
        windows = windows_of(screen_display, pid)
    if not windows:
        print(f"close-window: process {pid} shows no window", file=sys.stderr)
        return 1
    if wait_only:
        return 0

    protocols = screen_display.intern_atom("WM_PROTOCOLS")
    delete_atom = screen_display.intern_atom("WM_DELETE_WINDOW")
    for window in windows:
        message = event.ClientMessage(window=window, client_type=protocols,
                                      data=(32, [delete_atom, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
    # The X server drops the requests still unread in a client's socket when it finds the client gone,
    # so a close request sent just before disconnecting may never be delivered: wait for a reply, which
    # comes only after every earlier request has been carried out.
    screen_display.sync()
    screen_display.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
