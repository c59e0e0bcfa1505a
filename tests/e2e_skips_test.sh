#!/usr/bin/env bash
# An end-to-end test that cannot run here ends with lib.sh's skip, whose
# exit status 77 ctest counts as skipped; one that says "SKIP" in a line of
# its own and exits 0 would be counted as passed. Arguments: the folder of
# the end-to-end tests, the exit status ctest counts as skipped.
set -euo pipefail
dir=$1 code=$2
bad=$(grep -n 'SKIP' "$dir"/*.sh | grep -v "^$dir/lib.sh:" || true)
if [ -n "$bad" ]; then
  echo "FAIL: these lines skip without lib.sh's skip (say: skip \"why\"):" >&2
  echo "$bad" >&2
  exit 1
fi
status=0
bash -c 'source "$1/lib.sh" /bin/true && skip "a tool is missing"' _ "$dir" >/dev/null 2>&1 || status=$?
[ "$status" = "$code" ] || { echo "FAIL: lib.sh's skip ends with exit status $status, not $code" >&2; exit 1; }
echo "PASS"
