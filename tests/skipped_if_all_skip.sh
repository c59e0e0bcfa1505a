#!/usr/bin/env bash
# Runs a GoogleTest program and passes on its output and exit status, but
# for one that ran tests and skipped every one (no sound server here): then
# the exit status ctest counts as skipped (SKIP_RETURN_CODE), never as
# passed. Arguments: that status, the program and its arguments.
set -uo pipefail
skip_status=$1
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \] 0 tests' <<<"$output" && grep -q '^\[  SKIPPED \] [1-9]' <<<"$output"; then
  exit "$skip_status"
fi
exit "$status"
