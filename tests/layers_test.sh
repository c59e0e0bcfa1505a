#!/usr/bin/env bash
# The layer checks catch what goes up. scripts/check-layers runs on a
# scratch copy of the tree's sources with one include planted in each case;
# scripts/check-links on small libraries built here, one call planted in
# each case. A case passes when the check's verdict is the expected one and
# a failure names the place and the folders.
# Arguments: the source folder, the C++ compiler.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
cxx=${2:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- Includes ------------------------------------------------------------------

tree=$work/tree
mkdir -p "$tree"
(cd "$source_dir" && find . -path ./.git -prune -o -path './build*' -prune -o \( -name '*.cc' -o -name '*.h' \) -print |
  tar -cf - -T -) | tar -C "$tree" -xf -
mkdir -p "$tree/scripts" && cp "$source_dir/scripts/check-layers" "$tree/scripts/"
pristine=$work/pristine  # each case's file as it was
cp -a "$tree" "$pristine"

# file | line planted at its end | "fail" or "pass" | what the message names
include_cases=(
  'receiver/sampler.cc|#include "transmitter/queue.h"|fail|receiver/sampler.cc:LINE includes transmitter/ from receiver/'
  'platform/serial.cc|#include "sim/recording.h"|fail|platform/serial.cc:LINE includes sim/ from platform/'
  'core/screen.cc|#include "station/tick.h"|fail|core/screen.cc:LINE includes station/ from core/'
  'tui/popup.h|  #  include "audio/audio_port.h"|fail|tui/popup.h:LINE includes audio/ from tui/'
  'audio/cw_audio.h|#include "receiver/decoder.h"|pass|'
  'receiver/sampler_test.cc|#include "station/tick.h"|pass|'
  'extra/gadget.cc|#include "core/screen.h"|fail|extra/ has sources but no rank'
)
for case in "${include_cases[@]}"; do
  IFS='|' read -r file line verdict named <<<"$case"
  mkdir -p "$tree/$(dirname "$file")"
  echo "$line" >>"$tree/$file"
  named=${named//LINE/$(wc -l <"$tree/$file")}
  if output=$(bash "$tree/scripts/check-layers" "$tree" 2>&1); then got=pass; else got=fail; fi
  if [ -e "$pristine/$file" ]; then cp "$pristine/$file" "$tree/$file"; else rm -r "$tree/${file%%/*}"; fi
  if [ "$got" != "$verdict" ]; then
    fail "check-layers with '$line' in $file: $got, expected $verdict: $output"
  elif [ -n "$named" ] && ! grep -qF "$named" <<<"$output"; then
    fail "check-layers with '$line' in $file does not say '$named': $output"
  fi
done
# The tree as it is passes.
bash "$tree/scripts/check-layers" "$tree" >/dev/null 2>&1 || fail "check-layers refuses the tree as it is"

# --- Links ---------------------------------------------------------------------

# A folder's library from one source: library NAME 'CODE'.
library() {
  mkdir -p "$work/lib"
  printf '%s\n' "$2" >"$work/lib/$1.cc"
  "$cxx" -c -o "$work/lib/$1.o" "$work/lib/$1.cc"
  rm -f "$work/lib/libtonekey_$1.a"
  ar rcs "$work/lib/libtonekey_$1.a" "$work/lib/$1.o"
}
lib=$work/lib
# rank 0 platform, 1 core, 2 tui and netkey; each case plants one call.
# platform code | tui code | "fail" or "pass" | what the message names
link_cases=(
  'int Clock() { return 1; }|int Core(); int Tui() { return Core(); }|pass|'
  'int Core(); int Clock() { return Core(); }|int Tui() { return 2; }|fail|platform.o needs Core(), defined in core/'
  'int Clock() { return 1; }|int Net(); int Tui() { return Net(); }|fail|tui.o needs Net(), defined in netkey/'
  'extern int coreCount; int Clock() { return coreCount; }|int Tui() { return 2; }|fail|platform.o needs coreCount, defined in core/'
  'inline int Shared() { return 3; } int Clock() { return Shared(); }|inline int Shared() { return 3; } int Tui() { return Shared(); }|pass|'
  'int printf(const char*, ...); int Clock() { return printf("x"); }|int Tui() { return 2; }|pass|'
)
for case in "${link_cases[@]}"; do
  IFS='|' read -r platform_code tui_code verdict named <<<"$case"
  library platform "$platform_code"
  library core 'int coreCount = 4; int Core() { return 1; }'
  library tui "$tui_code"
  library netkey 'int Net() { return 5; }'
  if output=$(bash "$source_dir/scripts/check-links" 0="$lib/libtonekey_platform.a" 1="$lib/libtonekey_core.a" \
    2="$lib/libtonekey_tui.a" 2="$lib/libtonekey_netkey.a" 2>&1); then got=pass; else got=fail; fi
  if [ "$got" != "$verdict" ]; then
    fail "check-links with platform '$platform_code', tui '$tui_code': $got, expected $verdict: $output"
  elif [ -n "$named" ] && ! grep -qF "$named" <<<"$output"; then
    fail "check-links with platform '$platform_code', tui '$tui_code' does not say '$named': $output"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "layers: every planted include and call that goes up is refused"
