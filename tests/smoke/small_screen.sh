#!/usr/bin/env bash
# A 1366 x 768 screen at 200 %: smaller than the window at its scale. The
# window must open whole on the screen, its title bar and frame included, so
# that a mouse can move it. KESTOVA_SHOT names a file for a screenshot.
# Usage: small_screen.sh KESTOVA_BINARY
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x-session.sh"
work=$(mktemp -d)
trap x_test_cleanup EXIT
start_x_session "$work" 1366x768
export QT_SCALE_FACTOR=2
start_program
frame_x=$((inside_x - frame_left)) frame_y=$((inside_y - frame_top))
right=$((inside_x + width + frame_left)) bottom=$((inside_y + height + frame_left))
((frame_x >= 0 && frame_y >= 0)) || fail "frame corner at ($frame_x, $frame_y), off the screen"
((right <= 1366 && bottom <= 768)) || fail "frame ends at ($right, $bottom), past the 1366 x 768 screen"
((width >= 1000 && height >= 500)) || fail "inside only ${width}x${height}: smaller than it need be"
[[ -z ${KESTOVA_SHOT:-} ]] || import -window root "$KESTOVA_SHOT"
echo "small screen test passed: ${width}x${height} inside, frame from ($frame_x, $frame_y) to ($right, $bottom)"
