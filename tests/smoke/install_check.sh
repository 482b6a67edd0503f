#!/usr/bin/env bash
# Installs the build into a temporary prefix: the program, the desktop entry
# and the icon must land where the desktop looks for them, and the entry must
# validate.
# Usage: install_check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kestova share/applications/kestova.desktop share/icons/hicolor/scalable/apps/kestova.svg; do
  [[ -f $prefix/$file ]] || fail "$file not installed"
done
[[ -x $prefix/bin/kestova ]] || fail "bin/kestova is not executable"
desktop-file-validate "$prefix/share/applications/kestova.desktop" || fail "desktop entry does not validate"
grep -qx 'Exec=kestova' "$prefix/share/applications/kestova.desktop" || fail "the entry does not start kestova"
grep -qx 'Icon=kestova' "$prefix/share/applications/kestova.desktop" || fail "the entry names no icon"
echo "install check passed"
