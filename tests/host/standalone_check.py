#!/usr/bin/python3
"""Starts the standalone program on the current X display, waits for its window and closes
it the way a window manager's close button does (WM_DELETE_WINDOW), then expects a clean
exit. There need be no audio device. Usage: standalone_check.py PROGRAM"""
import ctypes
import subprocess
import sys
import time

TITLE = b"Torvane Demo"

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def windows_named(display, title):
    found = []
    pending = [x11.XDefaultRootWindow(display)]
    while pending:
        window = pending.pop()
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                          ctypes.byref(count)):
            pending.extend(children[i] for i in range(count.value))
        # The framework names its windows through the class hint (the title may be UTF-8 only).
        hint = ClassHint()
        if x11.XGetClassHint(display, window, ctypes.byref(hint)) and hint.res_class == title:
            found.append(window)
    return found


def open_display():
    """The X display, with the close protocol's atoms made (call before the program starts)."""
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    # Without a window manager nobody has made these atoms yet; the program looks them up at start.
    x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSync(display, 0)
    return display


def request_close(display, window):
    """What a window manager's close button sends."""
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)


def main():
    display = open_display()

    program = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    deadline = time.time() + 30
    windows = []
    while time.time() < deadline and not windows and program.poll() is None:
        time.sleep(0.2)
        windows = windows_named(display, TITLE)
    if not windows:
        program.kill()
        sys.exit("no window titled %r appeared (exit code %s)" % (TITLE, program.poll()))
    time.sleep(1.0)  # let it settle: an audio set-up without devices must not take it down
    if program.poll() is not None:
        sys.exit("the program ended by itself with code %s" % program.returncode)

    request_close(display, windows[0])

    try:
        code = program.wait(timeout=20)
    except subprocess.TimeoutExpired:
        program.kill()
        sys.exit("the program did not quit within 20 s of the close request")
    output = program.stdout.read().decode(errors="replace")
    if code != 0:
        sys.exit("the program quit with code %d:\n%s" % (code, output))
    print("window shown, closed, exit code 0")


if __name__ == "__main__":
    main()
