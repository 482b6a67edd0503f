#!/usr/bin/env bash
# Fails when a folder of the core includes one beside or above it, or Qt.
# The layers, bottom up: names/; renaming/ and state/, which never include
# each other; journal/ and desktop/; then app/, the only one with Qt.
set -uo pipefail
root=${1:-$(dirname "$0")/..}
failed=0

forbid() {  # folder, what it must not include (a pattern), in words
  local hits
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($2)" "$root/$1" \
           --include='*.cpp' --include='*.hpp' || true)
  if [[ -n $hits ]]; then
    echo "$1/ must not include $3:"
    echo "$hits"
    failed=1
  fi
}

forbid names 'renaming/|state/|journal/|desktop/|app/' 'the folders above it'
forbid renaming 'state/|journal/|desktop/|app/' 'state/ or the folders above it'
forbid state 'renaming/|journal/|desktop/|app/' 'renaming/ or the folders above it'
forbid journal 'desktop/|app/' 'desktop/ or app/'
forbid desktop 'renaming/|state/|journal/|app/' 'the core beside it or app/'
for folder in names renaming state journal desktop; do
  forbid "$folder" 'Q[A-Za-z]|qt[a-z]*/' 'Qt'
done
[[ $failed == 0 ]] && echo "layers: every core folder includes only what lies below it, and no Qt"
exit $failed
