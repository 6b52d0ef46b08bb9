#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# What a screen reader gets from one program over the accessibility bus, read as Orca reads
# it (pyatspi):
#   atspi_reader.py listen APP   every event from APP's objects, one JSON object a line, on
#                                standard output until SIGTERM; "ready" on standard error
#                                once listening
#   atspi_reader.py tree APP     APP's tree, window by window: role, name, states
import json
import signal
import sys

import pyatspi
from gi.repository import GLib

# The program learns of each kind as it is asked for, in this order: once a change of a name
# reaches the listener, every kind does.
EVENTS = [
    "object:text-changed",
    "object:text-caret-moved",
    "object:text-selection-changed",
    "object:state-changed",
    "object:children-changed",
    "object:value-changed",
    "object:announcement",
    "window",
    "focus",
    "object:property-change",
]


def safe(call, default=""):
    try:
        return call()
    except Exception:  # an object gone while it is read
        return default


def app_of(accessible):
    return safe(lambda: accessible.getApplication().name)


def listen(app):
    out = sys.stdout

    def heard(event):
        source = event.source
        if app_of(source) != app:
            return
        line = {
            "type": event.type,
            "role": safe(source.getRoleName),
            "name": safe(lambda: source.name),
            "description": safe(lambda: source.description),
            "detail1": event.detail1,
            "any_data": safe(lambda: str(event.any_data) if event.any_data is not None else ""),
        }
        if "text" in safe(lambda: source.get_interfaces(), []):
            line["text"] = safe(lambda: source.queryText().getText(0, -1))
        out.write(json.dumps(line) + "\n")
        out.flush()

    pyatspi.Registry.registerEventListener(heard, *EVENTS)
    signal.signal(signal.SIGTERM, lambda *_: pyatspi.Registry.stop())
    GLib.idle_add(lambda: print("ready", file=sys.stderr, flush=True) and False)
    pyatspi.Registry.start()


def states(accessible):
    wanted = {pyatspi.STATE_FOCUSED, pyatspi.STATE_CHECKED, pyatspi.STATE_MODAL}
    held = safe(lambda: accessible.getState().getStates(), [])
    return [pyatspi.stateToString(s) for s in held if s in wanted]


def walk(accessible, depth, lines):
    role = safe(accessible.getRoleName)
    name = safe(lambda: accessible.name)
    held = states(accessible)
    lines.append("  " * depth + f"{role} {json.dumps(name)}" + (f" [{' '.join(held)}]" if held else ""))
    for i in range(safe(lambda: accessible.childCount, 0)):
        child = safe(lambda: accessible.getChildAtIndex(i), None)
        if child is not None:
            walk(child, depth + 1, lines)


def tree(app):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        program = desktop.getChildAtIndex(i)
        if program is None or safe(lambda: program.name) != app:
            continue
        for j in range(program.childCount):
            lines = []
            walk(program.getChildAtIndex(j), 0, lines)
            print("\n".join(lines))
            print()


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("listen", "tree"):
        sys.exit("usage: atspi_reader.py listen|tree APP")
    (listen if sys.argv[1] == "listen" else tree)(sys.argv[2])
