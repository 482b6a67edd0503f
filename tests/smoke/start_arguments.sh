#!/usr/bin/env bash
# The built program started as a file manager starts it: on a folder, as a
# path and as a percent-encoded file:// URI, with spaces, &, %, ^, Chinese and
# bytes that are no UTF-8 in its name; and on two files of a folder, whose
# batch by the keyboard renames those two alone. Each start keeps its data in
# the menu's data folder ($XDG_DATA_HOME/kestova) whatever its working
# directory, saves the folder once its window is up, and gives the prefix the
# focus. An argument it cannot use leaves the window as without one. A second
# start on a folder hands it to the window already running there.
# Usage: start_arguments.sh KESTOVA_BINARY
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x-session.sh"
start_x_test
export XDG_DATA_HOME="$work/data"
data="$XDG_DATA_HOME/kestova"
uri() { python3 -c 'import sys, urllib.parse; print("file://" + urllib.parse.quote(sys.argv[1].encode("utf-8", "surrogateescape")))' "$1"; }
# Starts the program in / (as a menu may) with the arguments; the window up.
start_on() {
  (cd / && exec "$program" "$@") >"$work/out.log" 2>&1 &
  app_pid=$!
  window=$(wait_for_window 'Kestova v1\.0')
  [[ -n $window ]] || fail "no window for: $*"
  window_geometry "$window"
  wait_until_active "$window" || fail "the window never became the active one"
}
close_window() {
  wmctrl -c 'Kestova v1.0'
  wait "$app_pid" || fail "the program ended with $? after: $*"
  app_pid=
}
# The folder the settings hold, as their JSON has it.
saved_folder() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["folder"])' "$data/kestova_config.json"; }

photos="$work/照片 & 100%^"
mkdir -p "$photos"
for name in a.jpg b.jpg c.jpg; do printf '%s' "$name" >"$photos/$name"; done
for argument in "$photos" "$(uri "$photos")"; do
  start_on "$argument"
  [[ $(saved_folder) == "$photos" ]] || fail "started on $argument, the settings hold '$(saved_folder)'"
  [[ ! -e /kestova_config.json ]] || fail "settings written in the working directory"
  close_window "$argument"
done

# Two files: prefix typed where the focus is, Enter previews, seven Tabs reach
# 执行修改 (past the connectors, the custom text, 包括隐藏文件, 处理整个文件夹, the
# preview and 生成预览), and the question is answered 是.
start_on "$photos/a.jpg" "$(uri "$photos/c.jpg")"
xdotool type --delay 20 trip
xdotool key Return
wait_for_preview "$window" || fail "no preview of the chosen files"
xdotool key --delay 50 Tab Tab Tab Tab Tab Tab Tab Return
box=$(wait_for_window '确认操作')
[[ -n $box ]] || fail "no question after the seven Tabs and Return"
xdotool windowactivate --sync "$box" key Return
names() { renamed=$(cd "$photos" && ls | LC_ALL=C sort | tr '\n' ' '); [[ $renamed == "$1" ]]; }
wait_until names "b.jpg trip_a.jpg trip_c.jpg " || fail "the batch of the chosen files left: $renamed"
wait_until_gone '确认操作' || fail "the question stayed"
wait_until_active "$window" || fail "the window was not active after the batch"
close_window "files"

# A folder whose name holds bytes that are no UTF-8: the field could not hold
# it, so the window opens as without it, the settings as they were.
bytes="$work/$(printf 'raw\xff')"
mkdir -p "$bytes"
start_on "$bytes"
[[ $(saved_folder) == "$photos" ]] || fail "a folder the field cannot hold was taken: '$(saved_folder)'"
close_window "bytes"
start_on "$work/missing"
close_window "missing"
# A second start on another folder while the first runs in the same data
# folder: it hands the folder over and ends with 0, no box (the window manager
# brings the running window forward); the running window takes it into its
# folder field, which saves it, and runs on.
other="$work/其他 文件夹"
mkdir -p "$other"
start_on "$photos"
first=$app_pid
(cd / && exec "$program" "$other") >"$work/second.log" 2>&1 &
second=$!
pids+=("$second")
ended() { ! kill -0 "$1" 2>/dev/null; }
wait_until ended "$second" || fail "the second start did not end"
wait "$second" || fail "the second start ended with $?"
[[ -z $(xdotool search --onlyvisible --name '^提示$' 2>/dev/null) ]] || fail "the second start showed a box"
holds() { [[ $(saved_folder) == "$1" ]]; }
wait_until holds "$other" || fail "the running window did not take the handed-over folder: '$(saved_folder)'"
kill -0 "$first" 2>/dev/null || fail "the running window ended"
close_window "hand-over"
[[ ! -e $data/kestova.socket ]] || fail "the socket stayed after the window closed"
echo "start arguments passed"
