#!/usr/bin/env bash
# Starts the built program in a real X server under a window manager: its window
# must appear with its caption, 600 x 500 inside the frame at the centred
# position, and a close request from the window manager must make it save its
# settings and exit with status 0.
# Usage: window_smoke.sh KESTOVA_BINARY
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x-session.sh"
start_x_test

start_program
[[ $width == 600 && $height == 500 ]] || fail "inside is ${width}x${height}, not 600x500"
# On a 1024 x 768 screen the frame's outer corner is at (212, 134).
frame_x=$((inside_x - frame_left)) frame_y=$((inside_y - frame_top))
[[ $frame_x == 212 && $frame_y == 134 ]] || fail "frame corner at ($frame_x, $frame_y), not (212, 134)"

[[ ! -e kestova_config.json ]] || fail "settings written at start-up"
wmctrl -c 'Kestova v1.0'
status=0
wait "$app_pid" || status=$?
app_pid=
[[ $status == 0 ]] || fail "exit status $status after the close request"
expected=$'{\n  "folder": "",\n  "connector": "_",\n  "custom_connector": "",\n  "include_hidden": "0"\n}'
[[ "$(cat kestova_config.json)" == "$expected" ]] || fail "settings file after closing: $(cat kestova_config.json)"
echo "window smoke test passed"
