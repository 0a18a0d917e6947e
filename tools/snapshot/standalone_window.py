#!/usr/bin/python3
"""Starts the standalone program on the current X display (xvfb-run -a works), waits for its
window to settle and writes a PNG of that window: the title bar with its Options button, the
notice with Settings..., and the editor. Usage: standalone_window.py PROGRAM OUT.png"""
import ctypes
import os
import subprocess
import sys
import time

from PIL import ImageGrab

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "host"))
import standalone_check as x  # noqa: E402  (finds the program's windows by their class)


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("rest", ctypes.c_long * 32)]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    display = x.x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    x.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    x.x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]

    program = subprocess.Popen([sys.argv[1]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 30
        windows = []
        while time.time() < deadline and not windows and program.poll() is None:
            time.sleep(0.2)
            windows = x.windows_named(display, x.TITLE)
        if not windows:
            sys.exit("no window appeared")
        time.sleep(2.0)  # the editor paints, the audio set-up gives up on devices

        # The largest of the program's windows is its main one.
        best = None
        for window in windows:
            attributes = Attributes()
            x.x11.XGetWindowAttributes(display, window, ctypes.byref(attributes))
            left, top, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            x.x11.XTranslateCoordinates(display, window, x.x11.XDefaultRootWindow(display), 0, 0,
                                        ctypes.byref(left), ctypes.byref(top), ctypes.byref(child))
            box = (left.value, top.value, left.value + attributes.width, top.value + attributes.height)
            if best is None or attributes.width * attributes.height > (best[2] - best[0]) * (best[3] - best[1]):
                best = box
        picture = ImageGrab.grab(bbox=best, xdisplay=os.environ.get("DISPLAY"))
        picture.save(sys.argv[2])
        print("wrote %s (%d x %d)" % (sys.argv[2], picture.width, picture.height))
    finally:
        program.kill()
        program.wait()


if __name__ == "__main__":
    main()
