#!/usr/bin/python3
"""Prints what a screen reader sees of one program: its accessibility tree as AT-SPI serves it.

Usage: atspi_tree.py PID [TIMEOUT_SECONDS]

Walks every window of the application with that process id over the accessibility bus and
prints one JSON object: {"app": name, "nodes": [...]}, each node with its depth, role, name,
description, states and, for text, its characters. Waits up to TIMEOUT_SECONDS for the
application to appear on the bus. Exit code 2 when it never does.
"""
import json
import sys
import time

import pyatspi

STATES = {
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_SHOWING: "showing",
    pyatspi.STATE_VISIBLE: "visible",
    pyatspi.STATE_ENABLED: "enabled",
    pyatspi.STATE_SENSITIVE: "sensitive",
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_CHECKABLE: "checkable",
    pyatspi.STATE_SELECTED: "selected",
    pyatspi.STATE_SELECTABLE: "selectable",
    pyatspi.STATE_ACTIVE: "active",
    pyatspi.STATE_MODAL: "modal",
    pyatspi.STATE_EDITABLE: "editable",
    pyatspi.STATE_INVALID: "invalid",
}


def find_app(pid, timeout):
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, min(text.characterCount, 400))
    except (NotImplementedError, AttributeError, Exception):
        return None


def walk(node, depth, out, seen):
    if node is None or depth > 60:
        return
    try:
        key = node.path
    except Exception:
        key = id(node)
    if key in seen:
        return
    seen.add(key)
    try:
        states = node.getState()
        entry = {
            "depth": depth,
            "role": node.getRoleName(),
            "name": node.name or "",
            "description": node.description or "",
            "states": [label for state, label in STATES.items() if states.contains(state)],
        }
    except Exception as error:  # an object that went away while we looked
        out.append({"depth": depth, "role": "gone", "name": "", "description": str(error), "states": []})
        return
    text = text_of(node)
    if text is not None:
        entry["text"] = text
    out.append(entry)
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, out, seen)


def main():
    pid = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    app = find_app(pid, timeout)
    if app is None:
        print(json.dumps({"error": "application %d not on the accessibility bus" % pid}))
        return 2
    nodes = []
    walk(app, 0, nodes, set())
    print(json.dumps({"app": app.name, "nodes": nodes}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
