#!/usr/bin/env bash
# A data folder whose lock file names a holder on another machine (as a second
# computer on a shared folder leaves it; this machine cannot be another, so the
# note is written as that machine's Kestova writes it): the start asks, 否 by
# default, and no ends it without touching a data file; yes takes the folder
# over, and a clean end clears the note. KESTOVA_SHOT names a file for a
# screenshot of the question.
# Usage: another_machine.sh KESTOVA_BINARY
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x-session.sh"
pids=()
start_x_test
mkdir "$work/shared"
cd "$work/shared"
note=$'KESTOVA-HOLDER-1\nmachine=0123456789abcdef0123456789abcdef\nname=书房的电脑\npid=4242\nstarted=x:1\n'
head -c 16 /dev/zero >kestova.lock
printf '%s' "$note" >>kestova.lock
printf '{"folder": "x"}' >kestova_config.json

"$program" >"$work/first.log" 2>&1 &
pids+=("$!")
box=$(wait_for_window '提示')
[[ -n $box ]] || fail "no question about the other machine"
[[ -z ${KESTOVA_SHOT:-} ]] || import -window root "$KESTOVA_SHOT"
xdotool windowactivate --sync "$box" key --clearmodifiers Return  # 否, the default
status=0
wait "${pids[-1]}" || status=$?
[[ $status == 0 ]] || fail "no ended with $status"
[[ -z $(xdotool search --name '^Kestova v1\.0$' 2>/dev/null) ]] || fail "the window opened after no"
[[ $(cat kestova_config.json) == '{"folder": "x"}' ]] || fail "no touched the settings"
grep -q 'name=书房的电脑' kestova.lock || fail "no changed the other machine's note"

"$program" >"$work/second.log" 2>&1 &
pids+=("$!")
box=$(wait_for_window '提示')
[[ -n $box ]] || fail "no question the second time"
xdotool windowactivate --sync "$box" key --clearmodifiers Left Return  # 是
[[ -n $(wait_for_window 'Kestova v1\.0') ]] || fail "no window after yes"
grep -q "pid=${pids[-1]}" kestova.lock || fail "the lock file does not name this start"
wmctrl -c 'Kestova v1.0'
status=0
wait "${pids[-1]}" || status=$?
[[ $status == 0 ]] || fail "yes ended with $status: $(tail -n 20 "$work/second.log")"
grep -q 'KESTOVA-HOLDER' kestova.lock && fail "a clean end left its note"
echo "another machine test passed"
