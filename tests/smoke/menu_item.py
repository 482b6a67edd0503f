"""Works a file manager's window through its accessibility tree, as a person
using a screen reader does: by names, never by places on the screen.

  menu_item.py action APP TITLE ACTION   the first object in APP's window TITLE
                                         offering ACTION does it
  menu_item.py click APP NAME [SECONDS]  the menu item NAME, once APP shows it,
                                         is clicked (looked for SECONDS)
  menu_item.py shows APP TITLE NAME...   waits until APP's window TITLE shows
                                         an object of each NAME (a listed file)
  menu_item.py focused APP TITLE         waits until an object in APP's window
                                         TITLE has the keyboard's focus
  menu_item.py item APP NAME             waits until APP shows the menu item NAME
Each looks for up to two minutes; it ends with 1 when what it looks for never came.
"""
import sys
import time

import pyatspi


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and name.lower() in (app.name or "").lower():
            return app
    return None


def window_of(app_name, title):
    app = application(app_name)
    return app and next((w for w in app if w is not None and w.name == title), None)


def find(node, wanted):
    # An object that goes while it is looked at (a view filling, a thumbnail
    # drawn) is passed over, not the whole look.
    try:
        if wanted(node):
            return node
        children = list(node)
    except Exception:
        return None
    for child in children:
        if child is not None:
            found = find(child, wanted)
            if found is not None:
                return found
    return None


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def wait_for(look, seconds=120):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        began = time.monotonic()
        try:
            found = look()
        except Exception:  # the tree changes while it is walked
            found = None
        took = time.monotonic() - began
        if found is not None:
            return found
        # Every look is work for the file manager's main loop: on a busy
        # machine, looking without a rest would keep it from ever loading the
        # folder it is asked about.
        time.sleep(max(0.5, 3 * took))
    return None


def main():
    what, app_name = sys.argv[1], sys.argv[2]
    if what == "action":
        title, name = sys.argv[3], sys.argv[4]

        # Found and done in one look: an object's actions change as the
        # selection does, so an index read before may be gone.
        def look():
            window = window_of(app_name, title)
            node = window and find(window, lambda n: name in actions(n))
            if node is None:
                return None
            # Done once: what it answers is no sign the toolkit did not act,
            # and a menu opened twice closes.
            node.queryAction().doAction(actions(node).index(name))
            return True

        if wait_for(look) is None:
            sys.exit(f"no object in {app_name}'s window {title!r} does {name}")
    elif what in ("click", "item"):
        name = sys.argv[3]
        seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 120

        def look():
            app = application(app_name)
            item = app and find(app, lambda n: n.getRoleName() == "menu item" and n.name == name)
            if item is None:
                return None
            if what == "click":
                item.queryAction().doAction(0)
            return True

        if wait_for(look, seconds) is None:
            sys.exit(f"{app_name} shows no menu item {name!r}")
    elif what == "focused":
        title = sys.argv[3]

        def look():
            window = window_of(app_name, title)
            return window and find(window, lambda n: has_state(n, pyatspi.STATE_FOCUSED))

        if wait_for(look) is None:
            sys.exit(f"nothing in {app_name}'s window {title!r} has the focus")
    elif what == "shows":
        title, names = sys.argv[3], sys.argv[4:]

        def look():
            window = window_of(app_name, title)
            if not window:
                return None
            return all(find(window, lambda n, name=name: n.name == name) for name in names) or None

        if wait_for(look) is None:
            sys.exit(f"{app_name}'s window {title!r} never showed {names}")
    else:
        sys.exit(__doc__)


main()
