#!/usr/bin/python3
"""Walks the application's windows through the desktop's accessibility bus, as a screen reader
finds them, and lists every showing object a reader would stop on and find nothing to say about.

  atspi_walk.py [--app NAME] [--timeout SECONDS] [--require SURFACE ...]

A leaf that shows, of 16x16 px or more, must have a name, a text or a value; an unnamed filler
must not show at all, whatever its size. The surfaces a window is known by (the dashboard's
Overview, the HUD, the status item's popover and its switches, the Snooze alert and blackout)
are found by what they hold, and each one named
with --require must be in the tree. Prints one line per window ("window <n> <surface>: <leaves>
showing leaves, <silent> silent"), then one line per silent object, then "silent <total>".
Exit status: 0 when nothing is silent and every required surface is there, 1 otherwise, 2 when
the application never appeared on the bus.
"""

import argparse
import sys
import time

import pyatspi

MIN_SIDE = 16

# What each surface holds, and is known by.
SURFACES = {
    "overview": lambda o: o["role"] == "progress bar" and o["name"].startswith("Health ") and " of 100" in o["name"],
    "hud": lambda o: o["name"].startswith("Tavrilon HUD"),
    "popover": lambda o: o["role"] == "list" and o["name"] == "Performance mode",
    # The popover's switches, as switches: its last one stands for the three.
    "switches": lambda o: o["role"] == "check box" and o["name"] == "Work Guard",
    # The alert, with its way out spoken.
    "alert": lambda o: "of 5 before mandatory rest" in o["name"] and "to dismiss" in o["name"],
    # The blackout: its prompt a text of its own, and the button that asks for more time.
    "blackout": lambda o: o["name"].startswith("If there's a real emergency, type WHY below."),
    "ask": lambda o: o["role"] == "push button" and o["name"] == "Ask the AI",
}


def text_of(acc):
    try:
        text = acc.queryText()
    except NotImplementedError:
        return ""
    try:
        return text.getText(0, -1) or ""
    except Exception:
        return ""


def has_value(acc):
    try:
        acc.queryValue()
        return True
    except NotImplementedError:
        return False


def extents(acc):
    try:
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height
    except NotImplementedError:
        return 0, 0, 0, 0


def describe(role, name):
    return role + (' "%s"' % name[:40] if name else "")


def walk(acc, path, out, depth=0):
    """Collects every showing object below acc as dicts, with the path that leads to it."""
    if acc is None or depth > 80:
        return
    states = acc.getState()
    if not states.contains(pyatspi.STATE_SHOWING):
        return
    role = acc.getRoleName()
    name = (acc.name or "").strip()
    here = path + " > " + describe(role, name)
    count = acc.childCount
    x, y, w, h = extents(acc)
    out.append({
        "path": here,
        "role": role,
        "name": name,
        "leaf": count == 0,
        "size": (w, h),
        "says": bool(name) or bool(text_of(acc).strip()) or has_value(acc),
    })
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, here, out, depth + 1)


def find_application(name, timeout):
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
            except Exception:
                continue
            if app is not None and (app.name or "").lower() == name.lower():
                return app
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def silent_objects(objects):
    out = []
    for o in objects:
        if not o["leaf"] or o["says"]:
            continue
        w, h = o["size"]
        if w <= 0 or h <= 0:
            continue
        if o["role"] == "filler":
            out.append("%s (%dx%d): unnamed filler" % (o["path"], w, h))
        elif w >= MIN_SIDE and h >= MIN_SIDE:
            out.append("%s (%dx%d): no name, text or value" % (o["path"], w, h))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default="veltranmoor")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--require", action="append", default=[], choices=sorted(SURFACES))
    args = parser.parse_args()

    app = find_application(args.app, args.timeout)
    if app is None:
        print("the application %r is not on the accessibility bus" % args.app)
        return 2

    # The windows come up one after the other: wait until every required surface is there.
    deadline = time.monotonic() + args.timeout
    while True:
        windows = []
        for i in range(app.childCount):
            try:
                window = app.getChildAtIndex(i)
            except Exception:
                continue
            if window is None:
                continue
            objects = []
            walk(window, args.app, objects)
            if not objects:
                continue
            surfaces = [s for s, known in SURFACES.items() if any(known(o) for o in objects)]
            windows.append((window, objects, surfaces))
        found = {s for _, _, surfaces in windows for s in surfaces}
        missing = [s for s in args.require if s not in found]
        if not missing or time.monotonic() > deadline:
            break
        time.sleep(0.5)

    total = 0
    lines = []
    for index, (window, objects, surfaces) in enumerate(windows):
        silent = silent_objects(objects)
        total += len(silent)
        leaves = sum(1 for o in objects if o["leaf"])
        print("window %d %s %r: %d showing leaves, %d silent" % (
            index, "+".join(surfaces) or "-", (window.name or ""), leaves, len(silent)))
        lines += silent
    for line in lines:
        print(line)
    for s in missing:
        print("missing from the tree: the %s" % s)
    print("silent %d" % total)
    return 0 if total == 0 and not missing else 1


if __name__ == "__main__":
    sys.exit(main())
