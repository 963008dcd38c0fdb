#!/usr/bin/env python3
"""Presses and releases Shift through the X server's test extension every INTERVAL ms until its
standard input closes, printing the wall-clock time (ms since the epoch) of each press as it is
sent. One light process, so that sending keys does not itself load the machine under test.

Usage: press_keys.py [INTERVAL_MS]     (DISPLAY must be set)
"""
import ctypes
import select
import sys
import time

interval = float(sys.argv[1]) / 1000 if len(sys.argv) > 1 else 0.025
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("press_keys: cannot open the display")
SHIFT_L = 0xFFE1
keycode = x11.XKeysymToKeycode(display, SHIFT_L)

while True:
    sent = time.time() * 1000
    xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
    x11.XFlush(display)
    print(f"{sent:.1f}", flush=True)
    time.sleep(0.005)
    xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
    x11.XFlush(display)
    ready, _, _ = select.select([sys.stdin], [], [], max(0.0, interval - 0.005))
    if ready and not sys.stdin.read(1):
        break
