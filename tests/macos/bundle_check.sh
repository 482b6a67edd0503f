#!/usr/bin/env bash
# The Mac app's own files, made as its build makes them: Info.plist read by a
# real plist parser, and the icon set's entries listed by icnsutils.
# Usage: bundle_check.sh REPOSITORY
set -euo pipefail
source_dir=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -DSOURCE="$source_dir" -DOUT="$out" -DPROJECT_VERSION=1.0 -P "$source_dir/packaging/macos/bundle_files.cmake"
python3 - "$out/Info.plist" <<'PY' || fail "Info.plist"
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    plist = plistlib.load(f)
want = {"CFBundleIdentifier": "org.kestova.Kestova", "CFBundleName": "Kestova",
        "CFBundleShortVersionString": "1.0", "CFBundleDevelopmentRegion": "zh_CN",
        "NSHighResolutionCapable": True, "LSMinimumSystemVersion": "11.0",
        "CFBundleExecutable": "Kestova", "CFBundleIconFile": "kestova.icns", "CFBundlePackageType": "APPL"}
wrong = {k: plist.get(k) for k, v in want.items() if plist.get(k) != v}
if wrong:
    sys.exit(f"Info.plist differs: {wrong}")
PY
entries=$(icns2png -l "$out/kestova.icns" 2>/dev/null | grep -oE "'[a-z0-9]{4}'" | tr -d "'" | sort | xargs)
[[ $entries == "ic07 ic08 ic09 ic10 ic11 ic12 ic13 ic14 icp4 icp5 icp6" ]] || fail "icon set holds: $entries"
echo "Info.plist as wanted; kestova.icns: 16 to 1024 pixels with the 2x entries ($entries)"
