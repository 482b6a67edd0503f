#!/usr/bin/env bash
# Starts the built program in a real X server under a window manager: its window
# must appear with its caption, 600 x 500 inside the frame at the centred
# position, and a close request from the window manager must make it save its
# settings and exit with status 0.
# Usage: window_smoke.sh KESTOVA_BINARY
set -euo pipefail
program=$1
work=$(mktemp -d)
cleanup() {
  [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n ${x_pid:-} ]] && kill "$x_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -s ${work}/out.log ]] && tail -n 40 "$work/out.log" >&2
  exit 1
}

# A display of our own, on a screen of 1024 x 768.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
x_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

cd "$work"
"$program" >"$work/out.log" 2>&1 &
app_pid=$!
window=
for _ in $(seq 150); do
  window=$(xdotool search --name '^Kestova v1\.0$' 2>/dev/null | head -n1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || fail "no window titled 'Kestova v1.0' appeared"
sleep 0.5  # let the window manager place and frame it

info=$(xwininfo -id "$window")
value() { grep -m1 "$1" <<<"$info" | awk -F: '{gsub(/ /, "", $2); print $2}'; }
width=$(value 'Width') height=$(value 'Height')
abs_x=$(value 'Absolute upper-left X') abs_y=$(value 'Absolute upper-left Y')
rel_x=$(value 'Relative upper-left X') rel_y=$(value 'Relative upper-left Y')
[[ $width == 600 && $height == 500 ]] || fail "inside is ${width}x${height}, not 600x500"
# The frame's outer corner: the inside's corner less the frame around it.
frame_x=$((abs_x - rel_x)) frame_y=$((abs_y - rel_y))
[[ $frame_x == 212 && $frame_y == 134 ]] || fail "frame corner at ($frame_x, $frame_y), not (212, 134)"

[[ ! -e kestova_config.json ]] || fail "settings written at start-up"
wmctrl -c 'Kestova v1.0'
status=0
wait "$app_pid" || status=$?
app_pid=
[[ $status == 0 ]] || fail "exit status $status after the close request"
expected=$'{\n  "folder": "",\n  "connector": "_",\n  "custom_connector": ""\n}'
[[ "$(cat kestova_config.json)" == "$expected" ]] || fail "settings file after closing: $(cat kestova_config.json)"
echo "window smoke test passed"
