#!/usr/bin/env bash
# The desktop's own screen reader, Orca, in a Chinese session (speech-dispatcher
# and espeak-ng, with libao's null driver where there is no sound card), its
# speech read from its own debug log: the connector's row is named as it is
# entered; the outcome of a preview, a batch and an undo is
# spoken without the focus moving, and so is a preview going out of date as it
# begins. Skipped where Orca is not installed.
# Usage: screen_reader.sh KESTOVA_BINARY
set -euo pipefail
program=$(realpath "$1")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/x-session.sh"
if ! command -v orca >/dev/null || ! command -v dbus-launch >/dev/null; then
  echo "screen reader test skipped: no orca or dbus-launch"
  exit 0
fi
work=$(mktemp -d)
pids=()
cleanup() {
  end_children TERM "${pids[@]}"
  stop_x_session
  # The session's buses, whose daemons are no children of this shell: those with this test's home.
  local pid
  for pid in $(own_pids "HOME=$work" '(^|/)dbus-daemon( |$)'); do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A Chinese session of the test's own, without touching the machine's locales.
mkdir "$work/locales"
localedef -i zh_CN -f UTF-8 "$work/locales/zh_CN.UTF-8" >/dev/null 2>&1 || fail "no zh_CN locale source"
zh=(env LOCPATH="$work/locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8)
export HOME=$work XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME/.config"
cp -r /etc/speech-dispatcher "$HOME/.config/speech-dispatcher"
sed -i 's|^#\? *AudioOutputMethod.*|AudioOutputMethod "libao"|' "$HOME/.config/speech-dispatcher/speechd.conf"
echo 'default_driver=null' >"$HOME/.libao"

mkdir "$work/照片"
for name in a.jpg b.jpg; do : >"$work/照片/$name"; done
printf '{\n  "folder": "%s",\n  "connector": "_",\n  "custom_connector": "",\n  "include_hidden": "0"\n}' \
  "$work/照片" >"$work/kestova_config.json"

start_x_session "$work"
eval "$(dbus-launch --sh-syntax)"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=("$!")
wait_until a11y_bus_up || fail "no accessibility bus"
# Orca will not start beside another Orca of the same user, and --replace
# would end the user's own: this one runs in a process namespace of its own,
# where it sees no other, and goes with everything it started. Its log is
# written line by line, so what it has said is there to read at once.
"${zh[@]}" unshare --pid --fork --mount-proc --kill-child /usr/bin/python3 "$root/tests/smoke/orca_line_by_line.py" \
  --debug-file="$work/orca.log" >/dev/null 2>&1 &
pids+=("$!")
said_anything() { grep -qa 'SPEECH OUTPUT' "$work/orca.log" 2>/dev/null; }
wait_until said_anything || fail "Orca said nothing at its start"

cd "$work"
"${zh[@]}" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$work/kestova.log" 2>&1 &
pids+=("$!")
window=$(wait_for_window 'Kestova v1\.0')
[[ -n $window ]] || fail "no window"
# What Orca said: each SPEECH OUTPUT entry, also one of several lines.
speech() { awk '/SPEECH OUTPUT:/ { on = 1 } on { print } /established/ { on = 0 }' "$work/orca.log"; }
# How often Orca has said the text; waits until it has said it (again: COUNT times in all).
times_spoken() { speech | grep -cF -- "$1" || true; }
wait_spoken() {  # TEXT [COUNT]
  local count=${2:-1}
  for _ in $(seq 600); do (($(times_spoken "$1") >= count)) && return 0; sleep 0.1; done
  echo "== what Orca said"; speech | tail -n 30
  fail "Orca did not say: $1"
}
# Said once a dialog is gone; the keys after it wait for the window to be active again.
wait_outcome() {
  wait_spoken "$@"
  wait_until_active "$window" || fail "the window is not active after: $1"
}
wait_spoken 'Kestova v1.0'
# From the folder field three Tabs reach the prefix; Return previews.
xdotool key --delay 100 Tab Tab Tab
xdotool type --delay 50 trip
# Entering the connector's row, its label is said with its button.
xdotool key Tab
wait_spoken '连接符'
xdotool key shift+Tab
xdotool key Return
wait_outcome '预览生成完成，共 2 个文件'
# Six Tabs from the prefix reach 执行修改; Return there, then 是.
xdotool key --delay 100 Tab Tab Tab Tab Tab Tab Return
wait_spoken '确认要将 2 个文件重命名吗？'
xdotool key Return
wait_outcome '✓ 成功重命名 2 个文件'
# After a run the focus is on 生成预览: two Tabs reach 撤销上次操作.
xdotool key --delay 100 Tab Tab Return
wait_spoken '确认要撤销对 2 个文件的修改吗？'
xdotool key Return
wait_outcome '✓ 成功撤销 2 个文件'
# The focus is on 生成预览: a preview, then back to the prefix (five Tabs back)
# and one key more there: the preview goes out of date, and that is said.
previews=$(times_spoken '预览生成完成，共 2 个文件')
xdotool key Return
wait_outcome '预览生成完成，共 2 个文件' $((previews + 1))
xdotool key --delay 100 shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
xdotool type --delay 50 x
wait_spoken '预览已过期，执行修改仍将使用预览时的前缀'
echo "screen reader test passed"
