#!/usr/bin/env bash
# Fuzzes the readers of the configuration, buffer and macro files with
# libFuzzer for a fixed time (default 60 s): bench/fuzz.sh [SECONDS]
# Needs clang and libclang-rt-14-dev. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz
mkdir -p "$out/corpus"
sources=$(ls station/*.cc timing/*.cc receiver/*.cc transmitter/*.cc files/*.cc tui/*.cc platform/*.cc |
  grep -v -e '_test\.cc$' -e '_perftest\.cc$' -e '^station/main\.cc$')
extra_libs=$(pkg-config --libs libcw 2>/dev/null || true)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. $sources bench/fuzz/readers_fuzz.cc \
  -o "$out/readers_fuzz" -lncursesw -lpthread $extra_libs
for f in examples/*; do
  case "$f" in
    *.BUF) { printf '\001'; cat "$f"; } >"$out/corpus/$(basename "$f")" ;;
    *.MAC) { printf '\002'; cat "$f"; } >"$out/corpus/$(basename "$f")" ;;
  esac
done
printf '\000RXPORT1\r\nTXPORT2\r\nDCD\r\nEVERYDAY.BUF\r\n' >"$out/corpus/config"
# The target works in a directory of its own, so the corpus is named in full.
"$out/readers_fuzz" -max_total_time="$seconds" -max_len=70000 -rss_limit_mb=512 "$PWD/$out/corpus"

# Then the cwdaemon datagram parser for as long: it is pure, built from its
# own source alone.
mkdir -p "$out/cwdaemon-corpus"
printf 'cq test de qx9zz (^' >"$out/cwdaemon-corpus/text"
printf '\033224' >"$out/cwdaemon-corpus/speed"
printf '\033hreply' >"$out/cwdaemon-corpus/reply"
printf 'de ~d~l~2 ++test-- *<!&>=' >"$out/cwdaemon-corpus/signs"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. netkey/protocol.cc bench/fuzz/cwdaemon_fuzz.cc \
  -o "$out/cwdaemon_fuzz"
"$out/cwdaemon_fuzz" -max_total_time="$seconds" -max_len=400 -rss_limit_mb=512 "$PWD/$out/cwdaemon-corpus"
