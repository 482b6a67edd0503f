"""Works a file manager's window through its accessibility tree, as a person
using a screen reader does: by names, never by places on the screen.

  menu_item.py action APP TITLE ACTION   the first object in APP's window TITLE
                                         offering ACTION does it
  menu_item.py click APP NAME            the menu item NAME, once APP shows it,
                                         is clicked
Each waits up to 30 seconds; it ends with 1 when what it looks for never came.
"""
import sys
import time

import pyatspi


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and name.lower() in (app.name or "").lower():
            return app
    return None


def find(node, wanted):
    if wanted(node):
        return node
    for child in node:
        if child is not None:
            found = find(child, wanted)
            if found is not None:
                return found
    return None


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def wait_for(look):
    for _ in range(60):
        try:
            found = look()
        except Exception:  # the tree changes while it is walked
            found = None
        if found is not None:
            return found
        time.sleep(0.5)
    return None


def main():
    what, app_name = sys.argv[1], sys.argv[2]
    if what == "action":
        title, name = sys.argv[3], sys.argv[4]

        def look():
            app = application(app_name)
            window = app and next((w for w in app if w is not None and w.name == title), None)
            return window and find(window, lambda n: name in actions(n))

        node = wait_for(look)
        if node is None:
            sys.exit(f"no object in {app_name}'s window {title!r} does {name}")
        node.queryAction().doAction(actions(node).index(name))
    elif what == "click":
        name = sys.argv[3]

        def look():
            app = application(app_name)
            return app and find(app, lambda n: n.getRoleName() == "menu item" and n.name == name)

        item = wait_for(look)
        if item is None:
            sys.exit(f"{app_name} shows no menu item {name!r}")
        item.queryAction().doAction(0)
    else:
        sys.exit(__doc__)


main()
