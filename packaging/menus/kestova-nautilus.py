# Nautilus (GNOME Files), through nautilus-python: "用 Kestova 批量重命名" on
# selected files and folders and on a folder's background.
import subprocess

from gi.repository import GObject, Nautilus


def _paths(files):
    # Local files only: a remote location has no path Kestova could open.
    paths = [f.get_location().get_path() for f in files]
    return [p for p in paths if p]


class KestovaMenu(GObject.GObject, Nautilus.MenuProvider):
    def _item(self, name, paths):
        item = Nautilus.MenuItem(name=name, label="用 Kestova 批量重命名")
        # One argument a path, no shell between: any name arrives whole.
        item.connect("activate", lambda *_: subprocess.Popen(["kestova", *paths]))
        return item

    # Nautilus 43 passes (files); older ones (window, files).
    def get_file_items(self, *args):
        paths = _paths(args[-1])
        return [self._item("Kestova::selection", paths)] if paths else []

    def get_background_items(self, *args):
        paths = _paths([args[-1]])
        return [self._item("Kestova::folder", paths)] if paths else []
