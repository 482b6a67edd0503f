# A real X server with a window manager, for the smoke test and the screenshot.
# shellcheck shell=bash

# Starts Xvfb and openbox; sets DISPLAY and x_session_pids.
# $1: a folder for the session's small files; $2: the screen (default 1024x768).
start_x_session() {
  local dir=$1 screen=${2:-1024x768}
  exec 3>"$dir/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  x_session_pids=$!
  for _ in $(seq 100); do [[ -s $dir/display ]] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$dir/display")"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  openbox --sm-disable >"$dir/wm.log" 2>&1 &
  x_session_pids="$x_session_pids $!"
  for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
}

stop_x_session() {
  # shellcheck disable=SC2086
  [[ -n ${x_session_pids:-} ]] && kill $x_session_pids 2>/dev/null || true
}

# Prints the id of the window with this exact title once the window manager
# has framed and placed it, as a person would wait to see it, or nothing after
# 60 seconds (a loaded machine can take half a minute).
wait_for_window() {
  local title=$1 window= placed= before= now=
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || return 0
  # Framed (the manager has set its frame extents), viewable, and no longer moving.
  for _ in $(seq 600); do
    if xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
      now=$(xwininfo -id "$window" 2>/dev/null | grep -E 'Absolute|Map State' | tr -d ' \n' || true)
      if [[ $now == *IsViewable* && $now == "$before" ]]; then
        placed=1
        break
      fi
      before=$now
    fi
    sleep 0.1
  done
  [[ -z $placed ]] || echo "$window"
}

# Sets width, height, inside_x, inside_y (the inside's corner on the screen) and
# frame_left, frame_top (the frame's width at the left and at the top).
window_geometry() {
  local info
  info=$(xwininfo -id "$1")
  field() { grep -m1 "$1" <<<"$info" | awk -F: '{gsub(/ /, "", $2); print $2}'; }
  width=$(field 'Width') height=$(field 'Height')
  inside_x=$(field 'Absolute upper-left X') inside_y=$(field 'Absolute upper-left Y')
  frame_left=$(field 'Relative upper-left X') frame_top=$(field 'Relative upper-left Y')
}

# For a test of the program in a session of its own: a fresh folder in $work,
# removed at exit with the program ($app_pid) and the session, and fail, which
# shows the last lines of every log in $work (the program's is out.log).
start_x_test() {
  work=$(mktemp -d)
  trap x_test_cleanup EXIT
  start_x_session "$work"
}
x_test_cleanup() {
  [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
  # The processes a test started and listed in pids, however they ended.
  local pid
  for pid in ${pids[@]+"${pids[@]}"}; do kill -9 "$pid" 2>/dev/null || true; done
  stop_x_session
  rm -rf "$work"
}
fail() {
  echo "FAIL: $*" >&2
  # What the program, the X server and the window manager said last.
  local log
  for log in "$work"/*.log; do
    [[ -s $log ]] && { echo "== $(basename "$log")" >&2; tail -n 40 "$log" >&2; }
  done
  exit 1
}

# Waits until the program ($app_pid) has had nothing to do for half a second,
# as a person waits for a long preview to show, or 60 seconds.
wait_until_idle() {
  local quiet=0 state
  for _ in $(seq 600); do
    # Every thread asleep: the work may run on one beside the window's.
    state=$(cat /proc/"$app_pid"/task/*/stat 2>/dev/null | sed 's/.*) //' | cut -d' ' -f1 | sort -u | tr -d '\n' || true)
    if [[ $state == S ]]; then quiet=$((quiet + 1)); else quiet=0; fi
    [[ $quiet -lt 5 ]] || return 0
    sleep 0.1
  done
}

# Starts $program in $work and waits for its window; sets app_pid, window and
# the window's geometry (window_geometry).
start_program() {
  cd "$work"
  "$program" >"$work/out.log" 2>&1 &
  app_pid=$!
  window=$(wait_for_window 'Kestova v1\.0')
  [[ -n $window ]] || fail "no window titled 'Kestova v1.0' appeared"
  window_geometry "$window"
}
