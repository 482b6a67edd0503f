#!/usr/bin/env bash
# Typing in the folder field saves the settings at every key, and must never
# wait for the disk; the journal and the undo record still reach it before
# the batch goes on. Counts the flushes that the real window makes, with strace.
# Usage: flush_count.sh UI_TESTS_BINARY
set -euo pipefail
tests=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

flushes() {  # a test's name; prints how many flushes its run made
  # LeakSanitizer cannot run under ptrace; the other runs look for leaks.
  ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=fsync,fdatasync,syncfs,sync_file_range -o "$log" \
    "$tests" --gtest_filter="$1" >/dev/null 2>&1 || fail "$1 failed under strace"
  grep -cE '(fsync|fdatasync|syncfs|sync_file_range)\(' "$log" || true
}

typing=$(flushes SettingsUiTest.FolderKeystrokesSaveAndThePrefixNever)
[[ $typing == 0 ]] || fail "typing in the folder field flushed $typing times"
batch=$(flushes BatchUiTest.ConfirmedBatchRenamesByThePlanAndResetsTheWindow)
[[ $batch -ge 2 ]] || fail "a batch flushed its journal and record $batch times, not at least twice"
# A batch with a failure stores a record of its own: flushed too, file and folder.
partial=$(flushes BatchUiTest.TargetCreatedAfterThePreviewKeepsItsContent)
[[ $partial -ge 4 ]] || fail "a batch with a failure flushed $partial times, not its journal and record (4)"
echo "flush count: typing 0, a batch $batch, a batch with a failure $partial"
