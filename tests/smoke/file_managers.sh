#!/usr/bin/env bash
# "用 Kestova 批量重命名" in the real file managers' menus (Nautilus through its
# Python extension, Nemo, Caja through caja-actions, Dolphin), each where it
# is installed: the build installed into a prefix the desktop is told of, each
# file manager run by a desktop user (nobody) in a session of their own. A
# folder with odd names selected in its parent, then both files in it, by the
# keyboard (Nautilus, whose view takes no keys before a click, through its
# accessibility actions); the context menu opened as Shift+F10 or the menu key
# opens it; the entry found by its name in the accessibility tree and clicked
# (Dolphin's by its accelerator). Kestova must start with every selected path
# one argument, its window must open and close, leaving nothing behind, and,
# from Nautilus's background menu, with the folder alone.
# Usage: file_managers.sh BUILD_DIR [SCREENSHOT.png]
#   SCREENSHOT: Nautilus's menu on the two files, as the README shows it.
set -euo pipefail
build=$(realpath "$1")
screenshot=${2:+$(realpath -m "$2")}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/x-session.sh"

multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
managers=()
command -v nautilus >/dev/null && [[ -e /usr/lib/$multiarch/nautilus/extensions-4/libnautilus-python.so ]] &&
  managers+=(nautilus)
command -v nemo >/dev/null && managers+=(nemo)
command -v caja >/dev/null && [[ -e /usr/lib/$multiarch/caja/extensions-2.0/libcaja-actions-menu.so ]] &&
  managers+=(caja)
command -v dolphin >/dev/null && managers+=(dolphin)
if [[ ${#managers[@]} == 0 ]] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || ! command -v dbus-launch >/dev/null; then
  echo "file managers' menus skipped: no file manager, pyatspi or dbus-launch"
  exit 0
fi

start_x_test
chmod 755 "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
home=$work/home
mkdir "$home"
chown nobody: "$home"
# A folder alone in its parent, so that selecting everything there selects it.
library=$work/library
folder="$library/照片 & 2024"
mkdir -p "$folder"
files=("$folder/海边 日落.jpg" "$folder/it's 100% ^.png")
for file in "${files[@]}"; do printf 'x' >"$file"; done
chown -R nobody: "$library"  # the user's own folder
# Kestova on the user's PATH: notes the arguments it was given, then is the
# installed program.
bin=$work/bin
mkdir "$bin"
cat >"$bin/kestova" <<SCRIPT
#!/bin/sh
printf '%s\\0' "\$@" >"\$HOME/arguments.part" && mv "\$HOME/arguments.part" "\$HOME/arguments"
exec "$prefix/bin/kestova" "\$@"
SCRIPT
chmod 755 "$bin/kestova"

# A Chinese desktop, where the locale can be made.
language=C.UTF-8
mkdir "$work/locales"
localedef -i zh_CN -f UTF-8 "$work/locales/zh_CN.UTF-8" 2>/dev/null && language=zh_CN.UTF-8
bus=
# Every process of this session carries its mark, also those its bus starts:
# a file manager or a Kestova of the user's own is none of them.
mark="KESTOVA_TEST_SESSION=$work"
own() { own_pids "$mark" "(^|/)$1( |\$)"; }
none_of() { [[ -z $(own "$1") ]]; }
# Nautilus draws with cairo: on an X server without a graphics card its GL
# renderer runs on the processor, and on a busy machine redrawing a spinner
# keeps it from ever loading the folder. Local files through GIO itself, with
# no daemons of GVFS's to start.
as_user() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups env -i "$mark" DISPLAY="$DISPLAY" HOME="$home" \
    LANG="$language" LOCPATH="$work/locales" \
    PATH="$bin:/usr/bin:/bin" XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" \
    ${bus:+DBUS_SESSION_BUS_ADDRESS="$bus"} QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    GIO_USE_VFS=local GSK_RENDERER=cairo ASAN_OPTIONS=detect_leaks=0 "$@"
}
# The user's session bus and accessibility bus.
eval "$(as_user dbus-launch --sh-syntax)"
bus=$DBUS_SESSION_BUS_ADDRESS
pids=()
# At the end, every process of the session, its buses and what they started among them.
trap 'for pid in $(own_pids "$mark"); do kill "$pid" 2>/dev/null || true; done; x_test_cleanup' EXIT
as_user /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
pids+=($!)

# Kestova started with exactly these arguments, its window open; then closed.
started_with() {
  local want=("$@") got=() window
  noted() { [[ -f $home/arguments ]]; }
  wait_until noted || fail "$manager's entry started no Kestova"
  # In the file manager's own order.
  mapfile -d '' got < <(sort -z "$home/arguments")
  mapfile -d '' want < <(printf '%s\0' "${want[@]}" | sort -z)
  [[ $(printf '%q ' "${got[@]}") == "$(printf '%q ' "${want[@]}")" ]] ||
    fail "$manager's entry started Kestova with $(printf '%q ' "${got[@]}"), not $(printf '%q ' "${want[@]}")"
  window=$(wait_for_window 'Kestova v1\.0')
  [[ -n $window ]] || fail "$manager's entry started Kestova, but no window opened"
  wmctrl -c 'Kestova v1.0'
  wait_until none_of kestova || fail "Kestova started from $manager did not close"
  rm -f "$home/arguments"
}
# Where the user can read it: the clone may be closed to others.
cp "$here/menu_item.py" "$work/menu_item.py"
# A file manager that stops answering its accessibility bus ends the look too.
look() { as_user timeout 200 /usr/bin/python3 "$work/menu_item.py" "$@"; }
menu() { look "$@" || fail "$manager: $*"; }
entry='用 Kestova 批量重命名'

# Opens $manager's window on a folder; sets window and shown (its title).
open_on() {
  shown=$(basename "$1")
  case $manager in
    nautilus) as_user nautilus --new-window "$1" >>"$work/nautilus.log" 2>&1 & ;;
    nemo) as_user nemo "$1" >>"$work/nemo.log" 2>&1 & ;;
    caja) as_user caja --no-desktop "$1" >>"$work/caja.log" 2>&1 & ;;
    dolphin) as_user dolphin "$1" >>"$work/dolphin.log" 2>&1 & ;;
  esac
  pids+=($!)
  window=$(wait_for_window "$shown")
  [[ -n $window ]] || fail "$manager showed no window on $1"
}
# Nautilus's context menu opened through its view's action, and the entry
# clicked. A menu opened as the selection still changes may close at once: it
# is opened again, as a person would.
nautilus_menu_click() {
  local attempt
  for attempt in 1 2 3; do
    menu action nautilus "$shown" view.popup-menu
    if [[ -n $screenshot && $shown == "$(basename "$folder")" && $attempt == 1 ]]; then
      look item nautilus "$entry" 20 && import -window root "$screenshot"
    fi
    look click nautilus "$entry" 20 && return 0
    import -window root "$work/menu-$attempt.png"
    xdotool key Escape
  done
  fail "nautilus: no entry in its context menu, three times"
}
# The window active and its view holding the keyboard's focus, so keys reach it.
keys_to_view() {
  xdotool windowactivate --sync "$window"
  wait_until_active "$window" || fail "$manager's window never became active"
  menu focused "$manager" "$shown"
}
# A pop-up menu mapped on the screen (a window whose type says so).
popup_menu_shows() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' &&
      xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q 'POPUP_MENU\|DROPDOWN_MENU' && return 0
  done
  return 1
}
# Everything in the window selected, once the window lists the names given,
# the context menu opened and the entry chosen.
choose_entry_on_all() {
  menu shows "$manager" "$shown" "$@"
  case $manager in
    nautilus)
      menu action nautilus "$shown" list.select-all
      nautilus_menu_click
      ;;
    nemo | caja)
      # The view takes the keys in their order: all selected, then the menu on them.
      keys_to_view
      xdotool key ctrl+a shift+F10
      menu click "$manager" "$entry"
      ;;
    dolphin)
      # Qt's pop-up menus are not in the tree: the entry's accelerator, the
      # K of Kestova that KDE gives it, is pressed once the menu shows.
      keys_to_view
      xdotool key ctrl+a Menu
      wait_until popup_menu_shows || fail "dolphin showed no context menu"
      xdotool key k
      ;;
  esac
}
# Gone, window and all, before the next window of the same title opens.
close_manager() {
  end_children TERM "${pids[-1]}"
  local pid
  for pid in $(own "$manager"); do kill "$pid" 2>/dev/null || true; done
  manager_gone() { none_of "$manager" && [[ -z $(xdotool search --onlyvisible --name "^$shown\$" 2>/dev/null) ]]; }
  wait_until manager_gone || fail "$manager did not end"
}

for manager in "${managers[@]}"; do
  echo "== $manager"
  open_on "$library"
  choose_entry_on_all "$(basename "$folder")"
  started_with "$folder"
  close_manager
  open_on "$folder"
  choose_entry_on_all "${files[@]##*/}"
  started_with "${files[@]}"
  if [[ $manager == nautilus ]]; then
    # The folder's own menu, on its background, with nothing selected.
    menu action nautilus "$shown" list.unselect-all
    nautilus_menu_click
    started_with "$folder"
  fi
  close_manager
done
echo "file managers' menus passed: ${managers[*]}"
