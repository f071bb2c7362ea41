#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Types into a headless GNOME compositor (mutter) through its remote-desktop interface on the
# session bus: a virtual keyboard, which is also what gives the seat a keyboard and its clients the
# focus. Reads one command a line from stdin and answers "ok" when it is done:
#   type TEXT        the characters of TEXT (Latin-1)
#   keys K1 K2 ...   each a key or a chord such as ctrl+c (ctrl, shift, Return, Escape, Tab or a letter)
import sys
import time

from gi.repository import Gio, GLib

NAMED = {"ctrl": 0xFFE3, "shift": 0xFFE1, "Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09}

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, arguments=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, arguments, None,
                         Gio.DBusCallFlags.NONE, 5000, None)


session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession").unpack()[0]
SESSION = "org.gnome.Mutter.RemoteDesktop.Session"
call(session, SESSION, "Start")


def key(keysym, pressed):
    call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))


def chord(name):
    syms = [NAMED[part] if part in NAMED else ord(part) for part in name.split("+")]
    for sym in syms:
        key(sym, True)
    for sym in reversed(syms):
        key(sym, False)
    time.sleep(0.05)


chord("shift")  # the first key makes the keyboard
print("ok", flush=True)
for line in sys.stdin:
    command, _, argument = line.rstrip("\n").partition(" ")
    if command == "type":
        for character in argument:
            key(ord(character), True)
            key(ord(character), False)
            time.sleep(0.02)
    elif command == "keys":
        for name in argument.split():
            chord(name)
    print("ok", flush=True)
