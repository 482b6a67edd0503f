#!/usr/bin/env bash
# Two real Kestova processes in one working folder: the second, started while
# the first runs behind another program's window, reads, writes and removes no
# data file, brings the first window forward, says so in a box titled "提示"
# and ends with 0; once the first is killed with SIGKILL, the next
# start takes the folder over as usual.
# Usage: second_instance.sh KESTOVA_BINARY
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x-session.sh"
pids=()
start_x_test
mkdir "$work/here"
cd "$work/here"
"$program" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
first_window=$(wait_for_window 'Kestova v1\.0')
[[ -n $first_window ]] || fail "the first window did not appear"

# Another program's window, in front of Kestova's and active.
xmessage -geometry 1000x700+0+0 -title cover 'another program' &
pids+=("$!")
cover=$(wait_for_window cover)
[[ -n $cover ]] || fail "the covering window did not appear"
xdotool windowactivate --sync "$cover"
top_window() { xprop -root _NET_CLIENT_LIST_STACKING | awk '{print $NF}'; }
same_window() { [[ $(( $1 )) == $(( $2 )) ]]; }

# What a running batch has on the disk: its journal, and the settings.
printf 'journal of the running batch' >kestova_batch.journal
printf '{"folder": "x"}' >kestova_config.json
# LeakSanitizer cannot run under ptrace.
ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=%file,unlink,unlinkat -o "$work/second.trace" \
  "$program" >/dev/null 2>&1 &
second=$!
pids+=("$second")
box=$(wait_for_window '提示')
[[ -n $box ]] || fail "the second start showed no box titled 提示"
xdotool windowactivate --sync "$box" key --clearmodifiers Return
# Once the box is gone, the running Kestova is in front of the other program, and active.
wait_until_active "$first_window" || fail "the running window was not brought forward"
same_window "$(top_window)" "$first_window" || fail "the running window is not above the other program"

status=0
wait "$second" || status=$?
[[ $status == 0 ]] || fail "the second start ended with $status"
touched=$(grep -E 'kestova_(config|undo|batch)' "$work/second.trace" || true)
[[ -z $touched ]] || fail "the second start touched data files: $touched"
[[ $(cat kestova_batch.journal) == 'journal of the running batch' ]] || fail "the journal changed"
kill -0 "$first" || fail "the first window ended"

kill -9 "$first"
wait "$first" 2>/dev/null || true
wait_until_gone 'Kestova v1\.0' || fail "the killed window stayed"
rm kestova_batch.journal
"$program" >"$work/third.log" 2>&1 &
third=$!
pids+=("$third")
[[ -n $(wait_for_window 'Kestova v1\.0') ]] || fail "no window after the first was killed: a stale lock"
wmctrl -c 'Kestova v1.0'
status=0
wait "$third" || status=$?
[[ $status == 0 ]] || fail "the start after the kill ended with $status: $(tail -n 20 "$work/third.log")"
echo "second instance test passed"
