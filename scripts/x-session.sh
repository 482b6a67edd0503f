# A real X server with a window manager, for the smoke test and the screenshot.
# shellcheck shell=bash

# Starts Xvfb and openbox; sets DISPLAY and x_session_pids. Each may take
# half a minute to come up on a loaded machine: until the server has said
# which display it took, no program may be started on any display.
# $1: a folder for the session's small files; $2: the screen (default 1024x768).
start_x_session() {
  local dir=$1 screen=${2:-1024x768}
  exec 3>"$dir/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  x_session_pids=$!
  for _ in $(seq 1200); do grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null && break; sleep 0.1; done
  grep -q '^[0-9][0-9]*$' "$dir/display" || x_session_failed "the X server did not start" "$dir"
  export DISPLAY=":$(cat "$dir/display")"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  openbox --sm-disable >"$dir/wm.log" 2>&1 &
  x_session_pids="$x_session_pids $!"
  for _ in $(seq 1200); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  wmctrl -m >/dev/null 2>&1 || x_session_failed "the window manager did not start on $DISPLAY" "$dir"
}
x_session_failed() {  # REASON DIR
  echo "FAIL: $1" >&2
  local log
  for log in "$2/xvfb.log" "$2/wm.log"; do [[ -s $log ]] && { echo "== $(basename "$log")" >&2; tail -n 20 "$log" >&2; }; done
  exit 1
}

stop_x_session() {
  # shellcheck disable=SC2086
  end_children TERM ${x_session_pids:-}
}

# Signals those of these processes that are still this shell's children. A
# process that has ended leaves its id free, and on a busy machine another
# program's process soon has it: that one is never signalled.
end_children() {  # SIGNAL PID...
  local signal=$1 pid parent
  shift
  for pid in "$@"; do
    parent=$(sed -n 's/^.*) [A-Za-z] \([0-9]*\) .*$/\1/p' "/proc/$pid/stat" 2>/dev/null || true)
    [[ $parent == "$BASHPID" ]] && kill -s "$signal" "$pid" 2>/dev/null || true
  done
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

# Runs the command until it succeeds, for 60 seconds; false if it never did.
wait_until() {
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Whether the session's accessibility bus answers, as a screen reader finds it.
a11y_bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}

# Waits until the window manager names this window the active one, so that
# keys sent next reach it, for 60 seconds; false if it never became so.
wait_until_active() {
  local active
  for _ in $(seq 600); do
    active=$(xdotool getactivewindow 2>/dev/null || true)
    [[ -n $active && $((active)) == $(($1)) ]] && return 0
    sleep 0.1
  done
  return 1
}

# Waits until no window of this exact title shows, for 60 seconds; false if one still does.
wait_until_gone() {
  for _ in $(seq 600); do
    [[ -z $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null) ]] && return 0
    sleep 0.1
  done
  return 1
}

# The pixels of exactly this colour ("rgb(0,128,0)") in the window's image.
pixels_of() {
  import -window "$1" png:- 2>/dev/null |
    convert png:- -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*w*h+0.5)]' info:
}

# Waits until Kestova's window ($1) shows a preview, as a person waits to see
# one: the progress dialog (titled "Kestova") gone, the window active again and
# its new names drawn in their green; for 120 seconds, false if it never did.
# Keys sent while the dialog is open would go to its 取消.
wait_for_preview() {
  local green
  for _ in $(seq 600); do
    if [[ -z $(xdotool search --onlyvisible --name '^Kestova$' 2>/dev/null) ]]; then
      green=$(pixels_of "$1" 'rgb(0,128,0)' || echo 0)
      ((green >= 20)) && wait_until_active "$1" && return 0
    fi
    sleep 0.2
  done
  return 1
}

# The ids of the processes whose environment holds MARK (NAME=VALUE), those a
# test started itself, and, with PATTERN, whose command line matches it
# (grep -E): found by the mark first, never by a name, which another program,
# or another Kestova of the user's, may have too.
own_pids() {  # MARK [PATTERN]
  local mark=$1 pattern=${2:-} environ pid
  for environ in /proc/[0-9]*/environ; do
    grep -zqxF -- "$mark" "$environ" 2>/dev/null || continue
    pid=${environ#/proc/} && pid=${pid%/environ}
    [[ $pid != "$BASHPID" ]] || continue
    [[ -z $pattern ]] || grep -qE -- "$pattern" < <(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    echo "$pid"
  done
  return 0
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
  end_children TERM ${app_pid:-}
  # The processes a test started and listed in pids, however they ended.
  end_children KILL ${pids[@]+"${pids[@]}"}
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

# Starts $program in $work and waits for its window; sets app_pid, window and
# the window's geometry (window_geometry).
start_program() {
  cd "$work"
  "$program" >"$work/out.log" 2>&1 &
  app_pid=$!
  window=$(wait_for_window 'Kestova v1\.0')
  [[ -n $window ]] || fail "no window titled 'Kestova v1.0' appeared"
  wait_until_active "$window" || fail "the window never became the active one"
  window_geometry "$window"
}
