#!/usr/bin/env bash
# Installs the build into a temporary prefix: the program, the desktop entry,
# the icons, the software-centre metadata and the manual pages must land where
# the desktop and man look for them, and each must validate.
# Usage: install_check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kestova share/applications/kestova.desktop share/icons/hicolor/scalable/apps/kestova.svg \
            share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/kestova.png \
            share/metainfo/org.kestova.Kestova.metainfo.xml share/man/man1/kestova.1.gz \
            share/man/zh_CN/man1/kestova.1.gz share/doc/kestova/copyright share/doc/kestova/changelog.gz; do
  [[ -f $prefix/$file ]] || fail "$file not installed"
done
[[ -x $prefix/bin/kestova ]] || fail "bin/kestova is not executable"
desktop-file-validate "$prefix/share/applications/kestova.desktop" || fail "desktop entry does not validate"
# The entry's command, unquoted as the desktop does it: the string's escapes
# first, then the arguments, whose quoting rules are the shell's.
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/applications/kestova.desktop")
eval "entry=(${exec_line//\\\\/\\})"
# No file or folder handed over: the field code expands to nothing.
[[ ${entry[-1]} == %F ]] || fail "the entry's command takes no files (%F)"
unset 'entry[-1]'
grep -qx 'MimeType=inode/directory;' "$prefix/share/applications/kestova.desktop" || fail "the entry offers itself for no folder"
# Started from the menu, the data files go to a folder of Kestova's own, never
# to the folder the desktop starts it in.
menu_start() {  # XDG_DATA_HOME (may be empty); prints the working folder the program got
  local started=$prefix/started pid folder
  mkdir -p "$started"
  (cd "$started" && exec env HOME="$prefix/home" XDG_DATA_HOME="$1" PATH="$prefix/bin:$PATH" \
     QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "${entry[@]}" >/dev/null 2>&1) &
  pid=$!
  for _ in $(seq 600); do
    folder=$(readlink "/proc/$pid/cwd" 2>/dev/null || true)
    [[ -n $folder && -e $folder/kestova.lock ]] && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -z $(ls -A "$started") ]] || fail "the menu start wrote into the folder it was started in"
  echo "$folder"
}
[[ $(menu_start "") == "$prefix/home/.local/share/kestova" ]] || fail "a menu start does not run in ~/.local/share/kestova"
[[ $(menu_start "$prefix/data") == "$prefix/data/kestova" ]] || fail "a menu start does not run in \$XDG_DATA_HOME/kestova"
grep -qx 'Icon=kestova' "$prefix/share/applications/kestova.desktop" || fail "the entry names no icon"

# Kestova's entry offers itself for folders, yet takes no folder from the
# desktop's file manager: with one set as the default for folders (as in
# /etc/xdg/mimeapps.list), the installed entry leaves it so; with none, the
# real xdg-mime falls back to Kestova's entry, where 打开目录 starts nothing.
desk="$prefix/desk"
mkdir -p "$desk/config" "$desk/data/applications"
cp "$prefix/share/applications/kestova.desktop" "$desk/data/applications/"
printf '[Desktop Entry]\nType=Application\nName=Files\nExec=true %%U\nMimeType=inode/directory;\n' \
  >"$desk/data/applications/thunar.desktop"
printf '[Default Applications]\ninode/directory=thunar.desktop\n' >"$desk/config/mimeapps.list"
update-desktop-database "$desk/data/applications"
folders_default() {
  env -u XDG_CURRENT_DESKTOP HOME="$prefix/home" XDG_CONFIG_HOME="$prefix/home/.config" XDG_CONFIG_DIRS="$desk/config" \
    XDG_DATA_HOME="$prefix/home/.local/share" XDG_DATA_DIRS="$desk/data" xdg-mime query default inode/directory
}
[[ $(folders_default) == thunar.desktop ]] || fail "with Kestova's entry installed the default for folders is '$(folders_default)'"
rm "$desk/data/applications/thunar.desktop" "$desk/config/mimeapps.list"
update-desktop-database "$desk/data/applications"
[[ $(folders_default) == kestova.desktop || -z $(folders_default) ]] || fail "with no file manager: '$(folders_default)'"

# The file managers' menu entries, each "用 Kestova 批量重命名", each handing the
# selection over as arguments.
for menu in kio/servicemenus/kestova.desktop nemo/actions/kestova.nemo_action file-manager/actions/kestova.desktop; do
  [[ -f $prefix/share/$menu ]] || fail "$menu not installed"
  grep -q '^Name=用 Kestova 批量重命名$' "$prefix/share/$menu" || fail "$menu has not the entry's name"
  grep -q '^Exec=kestova %F$' "$prefix/share/$menu" || fail "$menu does not hand the selection over"
done
# Nautilus' extension, run against a stand-in of its library: every selected
# path one argument, remote ones left out, the background's folder too.
stub="$prefix/stub/gi"
mkdir -p "$stub"
: >"$stub/__init__.py"
cat >"$stub/repository.py" <<'STUB'
class Gio:
    started = []
    class SubprocessFlags: NONE = 0
    class Subprocess:
        @staticmethod
        def new(argv, flags): Gio.started.append(argv)
class GObject:
    class GObject: pass
class Nautilus:
    class MenuProvider: pass
    class MenuItem:
        def __init__(self, **fields): self.fields, self.handlers = fields, []
        def connect(self, signal, handler): self.handlers.append((signal, handler))
STUB
PYTHONPATH="$prefix/stub" python3 - "$prefix/share/nautilus-python/extensions/kestova.py" <<'CHECK' || fail "the Nautilus extension does not hand the selection over"
import importlib.util, sys
from gi.repository import Gio
loader = importlib.util.spec_from_file_location("kestova_menu", sys.argv[1])
menu = importlib.util.module_from_spec(loader)
loader.loader.exec_module(menu)
started = Gio.started
class File:
    def __init__(self, path): self.path = path
    def get_location(self): return self
    def get_path(self): return self.path
provider = menu.KestovaMenu()
items = provider.get_file_items([File("/照片/a & 100%^ b.jpg"), File(None), File("/照片/c.jpg")])
assert len(items) == 1 and items[0].fields["label"] == "用 Kestova 批量重命名", items
signal, handler = items[0].handlers[0]
assert signal == "activate"
handler(items[0])
assert started == [["kestova", "/照片/a & 100%^ b.jpg", "/照片/c.jpg"]], started
items = provider.get_background_items("window", File("/照片"))
items[0].handlers[0][1](items[0])
assert started[-1] == ["kestova", "/照片"], started
assert provider.get_file_items([File(None)]) == []
CHECK
appstreamcli validate --no-net "$prefix/share/metainfo/org.kestova.Kestova.metainfo.xml" ||
  fail "the metainfo does not validate"
grep -q '<launchable type="desktop-id">kestova.desktop</launchable>' \
  "$prefix/share/metainfo/org.kestova.Kestova.metainfo.xml" || fail "the metainfo launches no desktop entry"
for page in man1/kestova.1.gz zh_CN/man1/kestova.1.gz; do
  # man's own check: the page renders without a warning from groff.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$prefix/share/man/$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page: $warnings"
  zcat "$prefix/share/man/$page" | grep -q 'kestova_batch.journal' || fail "$page does not say where the data files live"
done
# Chinese sets no space after its full-width punctuation.
stray=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/zh_CN/man1/kestova.1.gz" 2>/dev/null | grep -P '[：、，。；）] ' || true)
[[ -z $stray ]] || fail "the Chinese manual page has spaces after full-width punctuation: $stray"
for size in 16 32 48 256; do
  [[ $(file -b "$prefix/share/icons/hicolor/${size}x${size}/apps/kestova.png") == *"$size x $size"* ]] ||
    fail "the ${size}x$size icon has another size"
done
echo "install check passed"
