#!/usr/bin/env bash
# Fuzzes the parsers of the configuration, buffer and macro files, the
# recording parser, the key decoder, the cwdaemon datagram parser and the
# audio file reader with libFuzzer, each for a fixed
# time (default 60 s): bench/fuzz.sh [SECONDS]
# Needs clang and libclang-rt-14-dev. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz
mkdir -p "$out/corpus"
# The whole station is built and linked, as the station is, so the target
# also shows that the tree builds with clang and the sanitizers.
sources=()
for f in core/*.cc station/*.cc receiver/*.cc transmitter/*.cc files/*.cc tui/*.cc audio/*.cc netkey/*.cc logbook/*.cc \
  sim/*.cc platform/*.cc; do
  case "$f" in
    *_test.cc | *_perftest.cc | station/main.cc) ;;
    *) sources+=("$f") ;;
  esac
done
# The version header, as CMake writes it from project().
version=$(sed -n 's/^project(tonekey VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p "$out/generated/platform"
sed "s/@PROJECT_VERSION@/$version/" platform/version.h.in >"$out/generated/platform/version.h"
read -ra cflags <<<"$(pkg-config --cflags libpulse-simple alsa ncursesw sndfile)"
cflags+=("-I$out/generated")
# The sound and audio file libraries are loaded at run time: only ncursesw
# is linked.
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. "${cflags[@]}" "${sources[@]}" bench/fuzz/readers_fuzz.cc \
  -o "$out/readers_fuzz" -lncursesw -lpthread
for f in examples/*; do
  case "$f" in
    *.BUF) { printf '\001'; cat "$f"; } >"$out/corpus/$(basename "$f")" ;;
    *.MAC) { printf '\002'; cat "$f"; } >"$out/corpus/$(basename "$f")" ;;
  esac
done
printf '\000RXPORT1\r\nTXPORT2\r\nDCD\r\nevery.mac\r\nEVERYDAY.BUF\r\n' >"$out/corpus/config"
printf '\000RXPORTTXPORT2\rCTS\x1aRI\r\n' >"$out/corpus/config-joined"
printf '\267A\r\n\r\rB\nC\r\x1a\n' >"$out/corpus/lines"
"$out/readers_fuzz" -max_total_time="$seconds" -max_len=70000 -rss_limit_mb=512 -artifact_prefix="$out/" "$out/corpus"

# The recording parser, the key decoder, the cwdaemon datagram parser and
# the audio file reader stand on their own: each is built from its own
# sources and fuzzed for the same time. The audio seed is a 16-bit WAV of
# four samples at 8 kHz; a second one holds 32-bit float samples; FLACs
# made from it and from a stream by Debian's flac (when it is installed),
# one with its length and one without, as a FLAC written to a pipe is.
for target in recording keys cwdaemon audio; do
  extra=""
  case $target in
    recording) parts="sim/recording.cc platform/names.cc" seed='\200+60 -60 # a comment\n+180.5\t-0.000001\r\n' ;;
    keys) parts="platform/keys.cc platform/cp437.cc" seed='\001a\033[A\033[1;5P\033[21~\033OP\033[<0;3;20M\033[<0;3;20m\033[M !!\303\251\033x\033[?1036;1$y\303\266\033[?1036;2$y\303\266\033' ;;
    cwdaemon) parts="netkey/protocol.cc" seed='cq de qx9zz ~d~l ++test-- *<!&>=(:;@$"_)^' ;;
    audio)
      parts="platform/audio_file.cc platform/library_loader.cc platform/names.cc"
      seed='RIFF\054\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000data\010\000\000\000\000\000\377\177\001\200\000\100'
      mkdir -p "$out/corpus-audio"
      printf 'RIFF\064\000\000\000WAVEfmt \020\000\000\000\003\000\001\000\100\037\000\000\000\175\000\000\004\000\040\000data\020\000\000\000\000\000\000\077\000\000\200\277\000\000\300\177\000\000\200\177' \
        >"$out/corpus-audio/float"
      if command -v flac >/dev/null; then
        printf "$seed" >"$out/seed.wav"
        flac --silent --no-padding --stdout "$out/seed.wav" >"$out/corpus-audio/flac" 2>/dev/null
        # 1000 samples of a pattern, the stream's length unknown to flac.
        { yes tonekey || true; } | head -c 2000 | flac --silent --no-padding --stdout --force-raw-format --endian=little \
          --sign=signed --channels=2 --bps=16 --sample-rate=8000 - >"$out/corpus-audio/flac-stream" 2>/dev/null
      else
        echo "fuzz.sh: flac is not installed; the audio reader is fuzzed without FLAC seeds" >&2
      fi
      ;;
  esac
  mkdir -p "$out/corpus-$target"
  printf "$seed" >"$out/corpus-$target/seed"
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. $parts \
    "bench/fuzz/${target}_fuzz.cc" -o "$out/${target}_fuzz" $extra -lpthread
  "$out/${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=512 -artifact_prefix="$out/$target-" "$out/corpus-$target"
done
