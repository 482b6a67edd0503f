#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own, in a real X
# server under a window manager: a silent install without administrator
# rights; the Start-menu shortcut starts Kestova in %APPDATA%\Kestova; the
# installed program, through the real windows platform plugin, renames and
# undoes Chinese-named files by mouse and keys, holds its lock file against a
# move, turns a second start away, keeps setup and uninstaller from touching
# it while it runs, and ends with 0 on a close request, leaving its settings
# with CR LF; a silent uninstall removes program and shortcut and keeps the
# data folder. A folder of the user's files given with /D= is refused; in a
# new one, the uninstaller removes exactly what setup put there, leaving the
# data files Kestova wrote beside itself and the user's own. Explorer's verbs
# on a folder and its background, and Send to, are there once after an
# upgrade, run as Explorer runs them (tests/windows/shell_verb.cpp), hand a
# folder with spaces, &, %, ^, Chinese and a trailing dot, a drive's root and
# a folder's path longer than 260 characters and two files over whole, and
# are gone after the uninstall.
# Usage: installer_check.sh SETUP.exe [SCREENSHOT.png]
set -euo pipefail
setup=$(realpath "$1")
screenshot=${2:+$(realpath -m "$2")}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/x-session.sh"
work=$(mktemp -d)
cleanup() {
  end_children TERM ${app_pid:-}
  "${wineserver:-true}" -k 2>/dev/null || true
  stop_x_session
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start_x_session "$work"
# Without the Mono and Gecko installers, which would need the network.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
"$wine" wineboot --init >/dev/null 2>&1
# The new prefix's first start finishes in the background: a program started
# meanwhile may fail (cmd ends with 53, "network path not found"), so wait.
"$wineserver" -w
winepath() { "$wine" winepath "$@" 2>/dev/null | tr -d '\r'; }
windows_var() {
  local value
  for _ in 1 2 3 4 5; do
    value=$("$wine" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r') && [[ -n $value && $value != "%$1%" ]] && break
    sleep 1
  done
  [[ -n $value && $value != "%$1%" ]] || fail "Wine gives no %$1%"
  echo "$value"
}
appdata=$(windows_var APPDATA)
local_appdata=$(windows_var LOCALAPPDATA)
program_dir=$(winepath -u "$local_appdata\\Programs\\Kestova")
data_dir=$(winepath -u "$appdata\\Kestova")
shortcut="$(winepath -u "$appdata\\Microsoft\\Windows\\Start Menu\\Programs")/Kestova 批量重命名.lnk"

"$wine" "$setup" /S
"$wineserver" -w
for file in kestova.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
            translations/qtbase_zh_CN.qm libstdc++-6.dll libwinpthread-1.dll LICENSE.txt uninstall.exe; do
  [[ -f $program_dir/$file ]] || fail "$file not installed in $program_dir"
done
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
[[ -d $data_dir ]] || fail "the installer made no data folder"
working=$(python3 "$here/lnk_field.py" "$shortcut" working_dir)
[[ ${working,,} == "${appdata,,}\\kestova" ]] || fail "the shortcut starts in '$working', not %APPDATA%\\Kestova"
# Explorer's menus, per user: on a folder and its background, each path one
# quoted argument, and Send to for selected files.
# A key and those below it as regedit exports them (reg's console output has no Chinese under Wine).
verb() {
  rm -f "$work/verb.reg"
  "$wine" regedit /E "$(winepath -w "$work/verb.reg")" "HKEY_CURRENT_USER\\Software\\Classes\\$1\\shell\\Kestova$2" >/dev/null 2>&1 || true
  # A key that is not there exports as the file's first line alone.
  local exported=
  [[ -f $work/verb.reg ]] && exported=$(iconv -f UTF-16 -t UTF-8 "$work/verb.reg" | tr -d '\r')
  [[ $exported == *'[HKEY_'* ]] && printf '%s\n' "$exported"
  return 0
}
send_to="$(winepath -u "$appdata\\Microsoft\\Windows\\SendTo")/用 Kestova 批量重命名.lnk"
explorer_entries() {
  for class in Directory 'Directory\Background'; do
    grep -q '用 Kestova 批量重命名' <<<"$(verb "$class" '')" || fail "no verb on $class"
    grep -qF '"Icon"="\"' <<<"$(verb "$class" '')" || fail "the verb on $class has no icon"
    grep -qF 'kestova.exe\",0"' <<<"$(verb "$class" '')" || fail "the verb on $class has not the program's icon"
  done
  grep -qF 'kestova.exe\" \"%1\""' <<<"$(verb Directory '\command')" || fail "the folder verb's command: $(verb Directory '\command')"
  grep -qF 'kestova.exe\" \"%V\""' <<<"$(verb 'Directory\Background' '\command')" || fail "the background verb's command"
  [[ -f $send_to ]] || fail "no Send to shortcut"
  [[ $(python3 "$here/lnk_field.py" "$send_to" arguments) == "" ]] || fail "the Send to shortcut holds arguments of its own"
}
explorer_entries
uninstall_entry=$("$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestova' 2>/dev/null | tr -d '\r\0')
for value in DisplayName DisplayVersion Publisher DisplayIcon EstimatedSize UninstallString; do
  grep -q "$value" <<<"$uninstall_entry" || fail "the uninstall entry has no $value"
done

# The same setup again upgrades in place: one program folder, one entry.
printf 'kept' >"$data_dir/kestova_undo.pkl"
"$wine" "$setup" /S
"$wineserver" -w
[[ -f $program_dir/kestova.exe && $(cat "$data_dir/kestova_undo.pkl") == kept ]] || fail "a second setup did not upgrade in place"
entries=$("$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r\0' | grep -c 'Kestova' || true)
[[ $entries == 1 ]] || fail "$entries uninstall entries after a second setup"
explorer_entries
verbs=$("$wine" reg query 'HKCU\Software\Classes\Directory\shell' 2>/dev/null | tr -d '\r\0' | grep -c 'Kestova' || true)
[[ $verbs == 1 ]] || fail "$verbs folder verbs after a second setup"
rm "$data_dir/kestova_undo.pkl"

# A folder of Chinese names, remembered as after an earlier run.
photos="$(winepath -u 'C:\')照片/2024"
mkdir -p "$photos"
for name in 海边日落.jpg 全家福.png notes.txt; do printf '%s' "$name" >"$photos/$name"; done
printf '{\n  "folder": "C:\\\\照片\\\\2024",\n  "connector": "_",\n  "custom_connector": ""\n}' >"$data_dir/kestova_config.json"

cd "$data_dir"
"$wine" "$program_dir/kestova.exe" >"$work/kestova.log" 2>&1 &
app_pid=$!
window=$(wait_for_window 'Kestova v1\.0')
[[ -n $window ]] || fail "no window titled 'Kestova v1.0' appeared"
wait_until_active "$window" || fail "the window never became the active one"
window_geometry "$window"
answer_yes() {  # the question titled $1, answered with its default button, 是; then its run's end
  local box
  box=$(wait_for_window "$1")
  [[ -n $box ]] || fail "no box titled $1"
  xdotool windowactivate --sync "$box" key Return
  wait_until_gone "$1" || fail "the box titled $1 stayed"
}
holds() {  # FILE...: all there
  local file
  for file in "$@"; do [[ -f $file ]] || return 1; done
}
# A run is over once its journal is gone (the record stored) and its progress dialog with it.
gone() { [[ ! -e $1 ]]; }
run_over() {
  wait_until gone "$data_dir/$1" && wait_until_gone Kestova && wait_until_active "$window" ||
    fail "the run did not end: $(ls "$data_dir")"
}
# By the keyboard, as fonts move the buttons: the folder field has the focus,
# three Tabs reach the prefix (past 浏览 and 打开目录).
xdotool key --delay 50 Tab Tab Tab
xdotool type --delay 20 trip
xdotool key Return  # runs the preview
wait_for_preview "$window" || fail "no preview"
[[ -n $screenshot ]] && import -window root -crop "$((width + 2 * frame_left))x$((height + frame_top + frame_left))+$((inside_x - frame_left))+$((inside_y - frame_top))" +repage "$screenshot"
# Six Tabs from the prefix reach 执行修改 (past the connector, the custom text,
# 包括隐藏文件, the preview and 生成预览).
xdotool key --delay 50 Tab Tab Tab Tab Tab Tab Return
answer_yes 确认操作
wait_until holds "$photos/trip_海边日落.jpg" "$photos/trip_全家福.png" && [[ ! -e $photos/海边日落.jpg ]] ||
  fail "the batch did not rename the files: $(ls "$photos")"
run_over kestova_batch.journal
# After a run the focus is on 生成预览: two Tabs reach 撤销上次操作.
xdotool windowactivate --sync "$window" key --delay 50 Tab Tab Return
answer_yes 确认撤销
wait_until holds "$photos/海边日落.jpg" "$photos/全家福.png" "$photos/notes.txt" ||
  fail "the undo did not give the names back: $(ls "$photos")"
run_over kestova_undo.journal

# The lock file cannot be moved away (as a delete to the Recycle Bin would)
# while Kestova runs, so a second start still finds it held.
"$wine" cmd /c move kestova.lock moved.lock >/dev/null 2>&1 || true
[[ -f kestova.lock && ! -e moved.lock ]] || fail "the lock file could be moved while Kestova runs"

# A second start in the same folder says so and ends with 0. It also asks
# Windows to bring the running window forward; Wine 8 takes the request
# (GetForegroundWindow then names that window) but does not pass it on to the
# X window manager for another process's window, so that is not looked at here.
"$wine" "$program_dir/kestova.exe" >"$work/second.log" 2>&1 &
second_pid=$!
box=$(wait_for_window '提示')
[[ -n $box ]] || fail "a second start showed no box titled 提示"
xdotool windowactivate --sync "$box" key Return
wait "$second_pid" || fail "the second start ended with $?"

# Setup and uninstaller while Kestova runs: silently they end with 2 and touch
# nothing; the uninstaller as the list of installed apps starts it (through a
# copy of itself in the temporary folder) touches nothing either.
installed() {
  (cd "$program_dir" && find . -printf '%p %s %T@\n' | sort)
  "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestova' 2>/dev/null | tr -d '\r\0'
  ls "$shortcut"
}
before=$(installed)
status=0
"$wine" "$setup" /S || status=$?
[[ $status == 2 ]] || fail "a silent setup while Kestova runs ended with $status"
status=0
"$wine" "$program_dir/uninstall.exe" /S "_?=$(winepath -w "$program_dir")" || status=$?
[[ $status == 2 ]] || fail "a silent uninstall while Kestova runs ended with $status"
"$wine" "$program_dir/uninstall.exe" /S
# Its copy in the temporary folder is started before the uninstaller returns.
copy_gone() { [[ -z $(own_pids "WINEPREFIX=$WINEPREFIX" 'Un_A\.exe') ]]; }
wait_until copy_gone || fail "the uninstaller's copy did not end"
[[ $(installed) == "$before" ]] || fail "setup or uninstaller changed the installation while Kestova ran"

# Interactively the setup asks to close Kestova, and goes on once it is closed.
"$wine" "$setup" >"$work/setup.log" 2>&1 &
setup_pid=$!
ask=$(wait_for_window 'Kestova 批量重命名 1\.0 安装')
[[ -n $ask ]] || fail "a setup while Kestova runs asked nothing"
[[ -n ${KESTOVA_RUNNING_SHOT:-} ]] && import -window root "$KESTOVA_RUNNING_SHOT"

wmctrl -c 'Kestova v1.0'
status=0
wait "$app_pid" || status=$?
app_pid=
xdotool windowactivate --sync "$ask" key Return  # 重试
welcome=
for _ in $(seq 600); do
  welcome=$(xdotool search --onlyvisible --name '^Kestova 批量重命名 1\.0 安装$' 2>/dev/null | grep -vx "$ask" | head -n1 || true)
  [[ -n $welcome ]] && break
  sleep 0.1
done
[[ -n $welcome ]] || fail "the setup did not go on once Kestova was closed"
end_children TERM "$setup_pid"
"$wineserver" -k 2>/dev/null || true
[[ $status == 0 ]] || fail "exit status $status after the close request"
grep -q $'\r$' "$data_dir/kestova_config.json" || fail "the settings file has no CR LF"
[[ ! -e $program_dir/kestova_config.json ]] || fail "settings written beside the program"

# Started on a folder, as Explorer's menu starts it (from the wide command
# line, in no useful working folder): a name with spaces, &, %, ^, Chinese and
# a trailing dot reaches the folder field whole, and the settings in
# %APPDATA%\Kestova hold it once the window is up.
odd='C:\照片\a & 100%^ end.'
mkdir -p "$(winepath -u 'C:\照片')/a & 100%^ end."
# Through the folder's verb, as Explorer's menu runs it, where the helper is built.
if [[ -n ${KESTOVA_SHELL_VERB:-} ]]; then
  "$wine" "$KESTOVA_SHELL_VERB" Kestova Directory "$odd" || fail "the folder verb did not run"
  started() { app_pid=$(own_pids "WINEPREFIX=$WINEPREFIX" 'kestova\.exe' | head -n1); [[ -n $app_pid ]]; }
  wait_until started || fail "the folder verb started no Kestova"
else
  (cd "$work" && exec "$wine" "$program_dir/kestova.exe" "$odd") >"$work/argument.log" 2>&1 &
  app_pid=$!
fi
window=$(wait_for_window 'Kestova v1\.0')
[[ -n $window ]] || fail "no window for a start on a folder"
saved_is() {
  for _ in $(seq 600); do
    saved=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1], encoding="utf-8"))["folder"])' "$data_dir/kestova_config.json")
    [[ $saved == "$1" ]] && return 0
    sleep 0.1
  done
  fail "the settings do not hold '$1' but '$saved'"
}
saved_is "$odd"
# A second start on another folder hands it to the running window and ends
# with 0: a drive's root from the background verb ("C:\" in quotes, which the
# command line's rules read as C:"), a folder past 260 characters from the
# folder's verb, then files through Send to, one start with all of them.
if [[ -n ${KESTOVA_SHELL_VERB:-} ]]; then
  "$wine" "$KESTOVA_SHELL_VERB" Kestova 'Directory\Background' 'C:\' || fail "the background verb did not run"
  saved_is 'C:\'
  # A folder past the old 260-character limit, through the folder's verb.
  # (winepath cuts a long path that is not there yet: made from its parts.)
  long='C:\照片' long_unix=$(winepath -u 'C:\照片')
  for part in 1 2 3 4 5 6; do
    long+="\\很长的文件夹名字_abcdefghijklmnopqrstuvwxyz_0123456789_$part"
    long_unix+="/很长的文件夹名字_abcdefghijklmnopqrstuvwxyz_0123456789_$part"
  done
  mkdir -p "$long_unix"
  "$wine" "$KESTOVA_SHELL_VERB" Kestova Directory "$long" || fail "the folder verb did not run on a long path"
  saved_is "$long"
  "$wine" "$KESTOVA_SHELL_VERB" open - "$(winepath -w "$send_to")" '"C:\照片\2024\海边日落.jpg" "C:\照片\2024\全家福.png"' ||
    fail "the Send to shortcut did not run"
  saved_is 'C:\照片\2024'
else
  "$wine" "$program_dir/kestova.exe" 'C:\照片\2024' >"$work/handed.log" 2>&1 || fail "the second start ended with $?"
  saved_is 'C:\照片\2024'
fi
[[ -z $(xdotool search --onlyvisible --name '^提示$' 2>/dev/null) ]] || fail "the second start showed a box"
wmctrl -c 'Kestova v1.0'
if [[ -n ${KESTOVA_SHELL_VERB:-} ]]; then
  # The shell started it, not this script: it is gone once closed.
  ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  wait_until ended || fail "the window started by the folder verb did not close"
else
  wait "$app_pid" || fail "the start on a folder ended with $?"
fi
app_pid=

# Another program's verbs and the user's own Send to shortcut, which the
# uninstall must leave.
"$wine" reg add 'HKCU\Software\Classes\Directory\shell\OtherTool\command' /ve /d 'other.exe "%1"' /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Classes\Directory\Background\shell\OtherTool\command' /ve /d 'other.exe "%V"' /f >/dev/null 2>&1
cp "$send_to" "$(dirname "$send_to")/我的工具.lnk"
"$wine" "$program_dir/uninstall.exe" /S
"$wineserver" -w
wait_until gone "$program_dir" || true
for class in Directory 'Directory\Background'; do
  "$wine" reg query "HKCU\\Software\\Classes\\$class\\shell\\OtherTool\\command" >/dev/null 2>&1 ||
    fail "the uninstall removed another program's verb on $class"
done
[[ -f "$(dirname "$send_to")/我的工具.lnk" ]] || fail "the uninstall removed the user's own Send to shortcut"
[[ ! -e $program_dir ]] || fail "the uninstall left $program_dir"
[[ ! -e $shortcut ]] || fail "the uninstall left the shortcut"
[[ ! -e $send_to ]] || fail "the uninstall left the Send to shortcut"
[[ -z $(verb Directory '') && -z $(verb 'Directory\Background' '') ]] || fail "the uninstall left Explorer's verbs"
[[ -f $data_dir/kestova_config.json ]] || fail "the uninstall removed the data folder"
# A folder of the user's own given with /D=: refused (exit 2), nothing put there.
tools=$(winepath -u 'C:\我的工具')
mkdir -p "$tools/子文件夹"
printf 'mine' >"$tools/我的笔记.txt"
printf 'photo' >"$tools/子文件夹/照片.jpg"
status=0
"$wine" "$setup" /S '/D=C:\我的工具' || status=$?
"$wineserver" -w
[[ $status == 2 ]] || fail "a silent setup into a folder of the user's files ended with $status"
[[ ! -e $tools/kestova.exe && $(cat "$tools/我的笔记.txt") == mine && -f $tools/子文件夹/照片.jpg ]] ||
  fail "setup touched a folder of the user's files: $(ls -R "$tools")"

# A new folder given with /D=, where Kestova then ran (its data files beside
# the program, as after a double-click on kestova.exe) and the user left a
# file: the uninstaller removes exactly what setup put there.
own=$(winepath -u 'C:\新工具')
"$wine" "$setup" /S '/D=C:\新工具'
"$wineserver" -w
[[ -f $own/kestova.exe && -f $own/platforms/qwindows.dll ]] || fail "setup did not install into C:\新工具"
printf '{}' >"$own/kestova_config.json"
printf 'record' >"$own/kestova_undo.pkl"
mkdir -p "$own/kestova_history"
printf '{}' >"$own/kestova_history/index.json"
printf 'mine' >"$own/我的笔记.txt"
"$wine" "$own/uninstall.exe" /S
"$wineserver" -w
wait_until gone "$own/kestova.exe" && wait_until gone "$own/uninstall.exe" || true
left=$(cd "$own" && find . | LC_ALL=C sort | tr '\n' ' ')
[[ $left == ". ./kestova_config.json ./kestova_history ./kestova_history/index.json ./kestova_undo.pkl ./我的笔记.txt " ]] ||
  fail "the uninstall left '$left' in C:\新工具"
echo "installer check passed"
