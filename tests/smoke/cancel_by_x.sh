#!/usr/bin/env bash
# Cancels a long batch in the real progress dialog by a key that the X server
# delivers, as a person would, through everything a real key passes: the batch
# stops, keeps what it renamed and can undo exactly that.
# Usage: cancel_by_x.sh KESTOVA_BINARY
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x-session.sh"
start_x_test

files=200000
mkdir "$work/photos"
(cd "$work/photos" && seq -f 'f%06g' "$files" | xargs touch)
printf '{\n  "folder": "%s",\n  "connector": "_",\n  "custom_connector": ""\n}' "$work/photos" >"$work/kestova_config.json"
start_program
# By the keyboard, as fonts move the buttons: the folder field has the focus,
# three Tabs reach the prefix (past 浏览 and 打开目录), and from there six reach
# 执行修改 (past the connector, the custom text, 包括隐藏文件, the preview and 生成预览).
xdotool key --delay 50 Tab Tab Tab
xdotool type --delay 20 p
xdotool key Return  # the preview
wait_for_preview "$window" || fail "no preview"  # a loaded machine takes seconds over 200,000 files
xdotool key --delay 50 Tab Tab Tab Tab Tab Tab Return  # 执行修改
question=$(wait_for_window '确认操作')
[[ -n $question ]] || fail "no confirmation"
xdotool windowactivate --sync "$question" key Return
progress=$(wait_for_window 'Kestova')
[[ -n $progress ]] || fail "no progress dialog"
# Centred on the window, its frame on the screen.
main_centre_x=$((inside_x + width / 2)) main_centre_y=$((inside_y + height / 2))
window_geometry "$progress"
[[ -z ${KESTOVA_SHOT:-} ]] || import -window root "$KESTOVA_SHOT"
centre_x=$((inside_x + width / 2)) centre_y=$((inside_y + height / 2))
((inside_x - frame_left >= 0 && inside_y - frame_top >= 0)) ||
  fail "the progress dialog's frame starts at ($((inside_x - frame_left)), $((inside_y - frame_top))), off the screen"
((centre_x - main_centre_x <= 20 && main_centre_x - centre_x <= 20 && centre_y - main_centre_y <= 20 &&
  main_centre_y - centre_y <= 20)) ||
  fail "the progress dialog is centred at ($centre_x, $centre_y), the window at ($main_centre_x, $main_centre_y)"
xdotool windowactivate --sync "$progress" key Escape
wait_until_gone Kestova || fail "the progress dialog stayed after Escape"
renamed=$(find photos -name 'p_*' | wc -l)
[[ $renamed -gt 0 && $renamed -lt $files ]] || fail "$renamed of $files renamed after the cancel"
[[ -f kestova_undo.pkl ]] || fail "no undo record after the cancel"
[[ ! -e kestova_batch.journal ]] || fail "the journal stayed after a cancel"
# The record holds the renamed pairs, and no more: each pair's new name once.
held=$(grep -ao 'p_f[0-9]\{6\}' kestova_undo.pkl | wc -l)
[[ $held == "$renamed" ]] || fail "the record holds $held pairs, $renamed files were renamed"
wmctrl -c 'Kestova v1.0'
status=0
wait "$app_pid" || status=$?
app_pid=
[[ $status == 0 ]] || fail "exit status $status"
echo "cancel by X passed: $renamed of $files renamed"
