# Nautilus (GNOME Files), through nautilus-python: "用 Kestova 批量重命名" on
# selected files and folders and on a folder's background.
from gi.repository import Gio, GObject, Nautilus


def _paths(files):
    # Local files only: a remote location has no path Kestova could open.
    paths = [f.get_location().get_path() for f in files]
    return [p for p in paths if p]


class KestovaMenu(GObject.GObject, Nautilus.MenuProvider):
    def _item(self, name, paths):
        item = Nautilus.MenuItem(name=name, label="用 Kestova 批量重命名")
        # One argument a path, no shell between: any name arrives whole. GLib
        # reaps the child once it ends, so no finished Kestova stays behind in
        # Nautilus as a zombie.
        item.connect("activate", lambda *_: Gio.Subprocess.new(["kestova", *paths], Gio.SubprocessFlags.NONE))
        return item

    # Nautilus 43 passes (files); older ones (window, files).
    def get_file_items(self, *args):
        paths = _paths(args[-1])
        return [self._item("Kestova::selection", paths)] if paths else []

    def get_background_items(self, *args):
        paths = _paths([args[-1]])
        return [self._item("Kestova::folder", paths)] if paths else []
