#!/usr/bin/python3
"""Walks the application's windows through the desktop's accessibility bus, as a screen reader
finds them, and lists every showing object a reader would stop on and find nothing to say about.

  atspi_walk.py [--app NAME] [--timeout SECONDS] [--require SURFACE ...] [--switch NAME=on|off ...]
  atspi_walk.py --live [--app NAME] [--timeout SECONDS] [--expect TEXT ...]
  atspi_walk.py --notices [--app NAME] [--timeout SECONDS]

A leaf that shows, of 16x16 px or more, must have a name, a text or a value; an unnamed filler
must not show at all, whatever its size; a reading is not a progress bar. The surfaces a window is known by (the dashboard's
Overview, the HUD, the status item's popover and its switches, the Snooze alert and blackout)
are found by what they hold, and each one named with --require must be in the tree. Each switch
named with --switch must be in the tree as a switch (a check box, a toggle button or a switch)
in the state given. Prints one line per window ("window <n> <surface>: <leaves>
showing leaves, <silent> silent"), then one line per silent object or missing switch, then
"silent <total>". Exit status: 0 when nothing is silent and every required surface and switch
is there, 1 otherwise, 2 when the application never appeared on the bus.

--live reads as a screen reader does: through the accessibility library's cache, with its event
loop running and listening to the change events a reader listens to. It reads every showing
object of the Overview's and the HUD's windows, prints "read", and waits for a line on standard
input (the test changes the machine meanwhile). Then, once the events the application sent
before answering a call of ours are delivered, it reads the same objects from the cache again,
and once more past the cache: every object whose name or description changed must read the new
one from the cache. Each --expect TEXT must be in one such changed figure. Prints one line per
changed figure and per stale one, then "stale <count>"; exit status 0 when nothing is stale and
every expected text was found changed.

--notices hears what a screen reader speaks of its own accord as the application is used: it
prints "listening" once it listens, then "focus: NAME" for each object of the application that
takes the focus, "notice: NAME" for each notification that comes to show, "menu: NAME" for each
menu that comes to show, and "renamed: NAME" for each new name of the object that has the
focus, its name read through the library's cache as a reader reads it (which only the
application's events keep true). Runs until standard input is closed.
"""

import argparse
import os
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

MIN_SIDE = 16

# The roles a switch is read as.
SWITCH_ROLES = ("check box", "toggle button", "switch")

# What each surface holds, and is known by.
SURFACES = {
    "overview": lambda o: o["role"] == "label" and o["name"].startswith("Health ") and " of 100" in o["name"],
    "hud": lambda o: o["name"].startswith("Tavrilon HUD"),
    "popover": lambda o: o["role"] == "list" and o["name"] == "Performance mode",
    # The popover's switches, as switches: its last one stands for the three.
    "switches": lambda o: o["role"] == "check box" and o["name"] == "Tavrilon Watcher",
    # The alert, with its way out spoken.
    "alert": lambda o: "of 5 before mandatory rest" in o["name"] and "to dismiss" in o["name"],
    # The Processes tab: a row that reads its figures, status and protection, with its two
    # actions by name.
    "processes": lambda o: o["role"] == "list item" and ", status " in o["name"]
                           and o["actions"][:2] == ["Throttle process", "Kill process"],
    # A protected row: read as protected, and offering nothing.
    "protected": lambda o: o["role"] == "list item" and o["name"].endswith(", protected") and not o["actions"],
    # The blackout: its headline, body, prompt and override texts of their own, and the button
    # that asks for more time.
    "blackout": lambda o: o["name"].startswith("If there's a real emergency, type WHY below."),
    "headline": lambda o: o["name"].lower().endswith("you're done."),
    "body": lambda o: o["name"].startswith("You're going to make mistakes."),
    "override": lambda o: o["name"].startswith("Emergency-only:") and o["name"].endswith("to override"),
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


def actions_of(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return []
    try:
        return [action.getName(i) for i in range(action.nActions)]
    except Exception:
        return []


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
        "acc": acc,
        "path": here,
        "role": role,
        "name": name,
        "checked": states.contains(pyatspi.STATE_CHECKED),
        "leaf": count == 0,
        "size": (w, h),
        "was_description": acc.description or "",
        "actions": actions_of(acc),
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
        # A reading of the machine is a label named by its figure. As a progress bar a reader
        # would speak its every change by value alone ("28 percent."), without saying what it is,
        # and read a score as a percentage. Nothing here shows the progress of a task as a bar.
        if o["role"] == "progress bar" and o["size"][0] > 0 and o["size"][1] > 0:
            out.append("%s: a progress bar, whose changes a reader speaks without its name" % o["path"])
            continue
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


def wrong_switches(objects, wanted):
    """What is amiss with each switch in `wanted` ({name: checked}) among `objects`."""
    out = []
    for name, on in wanted.items():
        found = [o for o in objects if o["name"] == name and o["role"] in SWITCH_ROLES]
        if not found:
            roles = sorted({o["role"] for o in objects if o["name"] == name})
            out.append("switch %r: not in the tree as a switch%s" % (
                name, " (found as %s)" % ", ".join(roles) if roles else ""))
            continue
        o = found[0]
        if o["checked"] != on:
            out.append("switch %r: reads %s, is %s" % (name, "on" if o["checked"] else "off", "on" if on else "off"))
    return out


def parse_switches(specs):
    wanted = {}
    for spec in specs:
        name, _, state = spec.rpartition("=")
        if not name or state not in ("on", "off"):
            raise SystemExit("--switch takes NAME=on or NAME=off, not %r" % spec)
        wanted[name] = state == "on"
    return wanted


def windows_of(app, name):
    """Each window of `app` that shows anything, with its showing objects and its surfaces."""
    windows = []
    for i in range(app.childCount):
        try:
            window = app.getChildAtIndex(i)
        except Exception:
            continue
        if window is None:
            continue
        objects = []
        walk(window, name, objects)
        if not objects:
            continue
        surfaces = [s for s, known in SURFACES.items() if any(known(o) for o in objects)]
        windows.append((window, objects, surfaces))
    return windows


def walk_once(args):
    app = find_application(args.app, args.timeout)
    if app is None:
        print("the application %r is not on the accessibility bus" % args.app)
        return 2
    switches = parse_switches(args.switch)

    # The windows come up one after the other: wait until every required surface is there.
    deadline = time.monotonic() + args.timeout
    while True:
        windows = windows_of(app, args.app)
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
    wrong = wrong_switches([o for _, objects, _ in windows for o in objects], switches)
    for line in wrong:
        print(line)
    print("silent %d" % total)
    return 0 if total == 0 and not missing and not wrong else 1


def live(args):
    """The reader's cache, before and after the test changes the machine."""
    app = find_application(args.app, args.timeout)
    if app is None:
        print("the application %r is not on the accessibility bus" % args.app)
        return 2
    # What a screen reader listens to; the library keeps its cache by these events, and the
    # toolkit sends only the events someone listens to.
    heard = []
    pyatspi.Registry.registerEventListener(lambda e: heard.append(e.type), "object:property-change",
                                           "object:text-changed", "object:value-changed",
                                           "object:state-changed", "object:children-changed")
    result = {"status": 1}
    before = []

    def finish(status):
        result["status"] = status
        pyatspi.Registry.stop()
        return False

    def read_before():
        # Read through the cache: the event loop runs, so the library keeps what it reads.
        deadline = time.monotonic() + args.timeout
        while True:
            windows = windows_of(app, args.app)
            found = {s for _, _, surfaces in windows for s in surfaces}
            if {"overview", "hud"} <= found or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        for _, objects, surfaces in windows:
            if "overview" in surfaces or "hud" in surfaces:
                before.extend(objects)
        if not before:
            print("neither the Overview nor the HUD is on the bus")
            return finish(1)
        print("read %d objects" % len(before))
        print("read", flush=True)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, read_after)
        return False

    def read_after(fd, condition):
        line = os.read(fd, 4096).decode() if condition & GLib.IO_IN else ""
        if not line:
            print("the test closed standard input before the change")
            finish(1)
            return False
        # An answer from the application comes after every event it sent before it: once it is
        # in, what the loop has pending is every change event of the sample.
        try:
            # Never kept in the cache: always a call.
            before[0]["acc"].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except Exception as e:
            print("the application did not answer: %s" % e)
            return finish(1)
        # The events are handed to their listeners and the cache from an idle callback: this
        # one, of a lower priority, runs once nothing of higher priority is left to do.
        GLib.idle_add(compare, priority=GLib.PRIORITY_LOW)
        return False

    def compare():
        cached = [(o["acc"].name or "", o["acc"].description or "") for o in before]
        truth = []
        for o in before:
            Atspi.Accessible.clear_cache(o["acc"])
            truth.append((o["acc"].name or "", o["acc"].description or ""))
        stale = 0
        changed = []
        for o, (name, description), (true_name, true_description) in zip(before, cached, truth):
            was = (o["name"], o["was_description"])
            if was == (true_name.strip(), true_description):
                continue
            changed.append(true_name + "\n" + true_description)
            if (name, description) == (true_name, true_description):
                print("follows %s: %r, %r" % (o["path"], true_name, true_description))
            else:
                stale += 1
                print("stale %s: reads %r, %r; is %r, %r" % (o["path"], name, description, true_name, true_description))
        missing = [text for text in args.expect if not any(text in c for c in changed)]
        for text in missing:
            print("no changed figure says %r" % text)
        print("events heard: %d" % len(heard))
        print("stale %d" % stale)
        return finish(0 if stale == 0 and not missing else 1)

    def start():
        read_before()
        return False

    GLib.idle_add(start)
    # Without the idle callback that would keep handing the interpreter's lock to other
    # threads (there are none): it is always ready, and the comparison would never run.
    pyatspi.Registry.start(gil=False)
    return result["status"]


def notices(args):
    """What a reader speaks unasked: the focus as it moves, and notifications as they show."""
    app = find_application(args.app, args.timeout)
    if app is None:
        print("the application %r is not on the accessibility bus" % args.app, flush=True)
        return 2

    def heard(event):
        try:
            source = event.source
            if source.getApplication() != app or event.detail1 != 1:
                return
            if not event.type.startswith(("object:state-changed:focused", "object:state-changed:showing")):
                return
            if event.type.startswith("object:state-changed:focused"):
                print("focus: %s" % (source.name or ""), flush=True)
            elif source.getRoleName() == "notification":
                print("notice: %s" % (source.name or ""), flush=True)
            elif source.getRoleName() in ("menu", "popup menu"):
                print("menu: %s" % (source.name or ""), flush=True)
        except Exception as e:
            print("unreadable event %s: %s" % (event.type, e), flush=True)

    def renamed(event):
        # A reader speaks the new name of the object it is on.
        try:
            source = event.source
            if source.getApplication() != app or not event.type.startswith("object:property-change:accessible-name"):
                return
            if source.getState().contains(pyatspi.STATE_FOCUSED):
                print("renamed: %s" % (source.name or ""), flush=True)
        except Exception as e:
            print("unreadable event %s: %s" % (event.type, e), flush=True)

    pyatspi.Registry.registerEventListener(heard, "object:state-changed")
    # A reader listens to the changes of names too: the library keeps its cache by them, and the
    # toolkit sends only the events someone listens to.
    pyatspi.Registry.registerEventListener(renamed, "object:property-change")

    def closed(fd, condition):
        if condition & GLib.IO_IN and os.read(fd, 4096):
            return True
        pyatspi.Registry.stop()
        return False

    def start():
        print("listening", flush=True)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, closed)
        return False

    GLib.idle_add(start)
    pyatspi.Registry.start(gil=False)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default="veltranmoor")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--require", action="append", default=[], choices=sorted(SURFACES))
    parser.add_argument("--switch", action="append", default=[])
    parser.add_argument("--live", action="store_true")
    parser.add_argument("--notices", action="store_true")
    parser.add_argument("--expect", action="append", default=[])
    args = parser.parse_args()
    if args.notices:
        return notices(args)
    return live(args) if args.live else walk_once(args)


if __name__ == "__main__":
    sys.exit(main())
