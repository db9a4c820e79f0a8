#!/usr/bin/python3
"""A screen reader's look at the player's seek bar over AT-SPI: finds the running player on the
accessibility bus, reads the bar's role and numbers, sets its value, and prints what it found,
one fact a line, for check_atspi.sh to compare.
  read_seek_bar.py SECONDS_TO_SET"""
import sys
import time

import pyatspi


def find(node, test, depth=0):
    if node is None or depth > 30:
        return None
    if test(node):
        return node
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), test, depth + 1)
        if found is not None:
            return found
    return None


def the_bar():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name.lower() != "sorvelin":
            continue
        bar = find(app, lambda n: n.description == "Progress")
        if bar is not None:
            return bar
    return None


def main():
    to = float(sys.argv[1])
    deadline = time.monotonic() + 30
    bar = None
    while bar is None and time.monotonic() < deadline:
        bar = the_bar()
        if bar is None:
            time.sleep(0.2)
    if bar is None:
        print("bar: none")
        return 1
    value = bar.queryValue()
    # The track is loaded once its length is the maximum.
    while value.maximumValue <= 0 and time.monotonic() < deadline:
        time.sleep(0.1)
    print("role: %s" % bar.getRoleName())
    print("minimum: %g" % value.minimumValue)
    print("maximum: %g" % value.maximumValue)
    value.currentValue = to
    # The seek is made on the window's thread: read until it shows.
    while value.currentValue < to and time.monotonic() < deadline:
        time.sleep(0.1)
    print("after setting: %d" % int(value.currentValue))
    return 0


if __name__ == "__main__":
    sys.exit(main())
