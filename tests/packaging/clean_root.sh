#!/usr/bin/env bash
# The .deb on clean Debian roots made with mmdebstrap from this machine's own
# package sources. With a file manager (pcmanfm) set as the default for
# folders in /etc/xdg/mimeapps.list, installing Kestova, whose entry offers
# itself for folders, leaves that default. With no file manager the desktop's
# default falls back to Kestova's own entry; there the installed program's
# 打开目录 (through the X server of this test, by the keyboard) runs no
# xdg-open and starts no second Kestova.
# Usage: clean_root.sh KESTOVA.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/x-session.sh"
start_x_test
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
make_root() {  # ROOT EXTRA_PACKAGES...
  local root=$1
  shift
  local include=xdg-utils
  for package in "$@"; do include+=",$package"; done
  mmdebstrap --quiet --variant=apt --include="$include" \
    --customize-hook="upload $deb /tmp/kestova.deb" \
    --customize-hook='chroot "$1" apt-get install --yes --quiet /tmp/kestova.deb >/dev/null' \
    "$suite" "$root" >"$work/mmdebstrap.log" 2>&1 || fail "mmdebstrap could not make the root"
}

with="$work/with-files"
make_root "$with" pcmanfm
printf '[Default Applications]\ninode/directory=pcmanfm.desktop\n' >"$with/etc/xdg/mimeapps.list"
[[ -f $with/usr/share/applications/kestova.desktop ]] || fail "the package did not install its entry"
default=$(chroot "$with" xdg-mime query default inode/directory)
[[ $default == pcmanfm.desktop ]] || fail "with Kestova installed the default for folders is '$default'"

bare="$work/bare"
make_root "$bare"
default=$(chroot "$bare" xdg-mime query default inode/directory)
[[ $default == kestova.desktop || -z $default ]] || fail "with no file manager the default is '$default'"
# Every xdg-open there noted, then run as it is.
mv "$bare/usr/bin/xdg-open" "$bare/usr/bin/xdg-open.real"
printf '#!/bin/sh\necho "$@" >>/tmp/xdg-open.calls\nexec /usr/bin/xdg-open.real "$@"\n' >"$bare/usr/bin/xdg-open"
chmod 755 "$bare/usr/bin/xdg-open"
mkdir -p "$bare/root/photos" "$bare/tmp/.X11-unix"
# The X server's sockets, read-only, so that nothing removing the root can reach them.
mount --bind /tmp/.X11-unix "$bare/tmp/.X11-unix"
mount -o remount,bind,ro "$bare/tmp/.X11-unix"
mount -t proc proc "$bare/proc"
unmount() {
  local at
  for at in "$bare/proc" "$bare/tmp/.X11-unix"; do umount "$at" 2>/dev/null || umount -l "$at" 2>/dev/null || true; done
}
trap 'unmount; x_test_cleanup' EXIT
# Every Kestova this root starts carries the mark: another of the machine's is none of ours.
mark="KESTOVA_CLEAN_ROOT=$bare"
chroot "$bare" env HOME=/root DISPLAY="$DISPLAY" XAUTHORITY= "$mark" kestova /root/photos >"$work/out.log" 2>&1 &
app_pid=$!
window=$(wait_for_window 'Kestova v1\.0')
[[ -n $window ]] || fail "the installed program showed no window"
wait_until_active "$window" || fail "the installed program's window never became active"
# Started on the folder, the prefix has the focus: Shift+Tab reaches 打开目录.
# The button does its work before the window takes the close request that
# follows, so once the window has closed, whatever 打开目录 started has been started.
xdotool key --delay 50 shift+Tab Return
wmctrl -c 'Kestova v1.0'
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_until ended || fail "the window did not close after 打开目录 (xdg-open: $(cat "$bare/tmp/xdg-open.calls" 2>/dev/null))"
wait "$app_pid" || true
app_pid=
[[ ! -s $bare/tmp/xdg-open.calls ]] || fail "打开目录 ran xdg-open: $(cat "$bare/tmp/xdg-open.calls")"
others=$(own_pids "$mark" '(^|/)kestova( |$)' | wc -l)
[[ $others == 0 ]] || fail "$others more Kestova processes after 打开目录"
echo "clean root check passed"
