#!/bin/bash
# decode --audio beside multimon-ng on the same file: 31 minutes of
# make-recording audio at 22050 Hz (20 WPM at +10 dB, a 700 Hz tone), the
# station searching the pitch as it does without --pitch; multimon-ng
# (MORSE_CW) reads the same samples as raw 16-bit mono, which it takes at
# 22050 Hz. CPU seconds (user and system) and peak memory (maximum resident
# set) from /usr/bin/time, the least of three runs of each (run in turn, so
# a busy moment of the machine falls on both alike).
#
#   audio_file_peer.sh PATH_TO_TONEKEY
set -euo pipefail
tonekey=$(realpath "$1")
dir=$(mktemp -d /tmp/tonekey-audio-file-XXXXXX)
trap 'rm -rf "$dir"' EXIT

text="CQ CQ DE QX2ABC QX2ABC K TNX FER CALL UR RST 579 579 NAME IS JOHN QTH OSLO"
long=$(for _ in $(seq 42); do printf '%s ' "$text"; done)
"$tonekey" make-recording --audio "$dir/long.wav" --text "$long" --rate 22050 --snr 10
tail -c +45 "$dir/long.wav" >"$dir/long.raw"

# The run of least CPU time of each, as "user system memory".
for _ in 1 2 3; do
  /usr/bin/time -f "%U %S %M" -a -o "$dir/station.times" "$tonekey" decode --audio "$dir/long.wav" >"$dir/station.txt"
  /usr/bin/time -f "%U %S %M" -a -o "$dir/peer.times" multimon-ng -q -a MORSE_CW -t raw "$dir/long.raw" >"$dir/peer.txt"
done
least() { awk '{ print $1 + $2, $0 }' "$1" | sort -n | head -1 | cut -d' ' -f2-; }
read -r su ss sm <<<"$(least "$dir/station.times")"
read -r pu ps pm <<<"$(least "$dir/peer.times")"
minutes=$(awk -v b="$(stat -c %s "$dir/long.raw")" 'BEGIN { printf "%.1f", b / 2 / 22050 / 60 }')
awk -v su="$su" -v ss="$ss" -v sm="$sm" -v pu="$pu" -v ps="$ps" -v pm="$pm" -v minutes="$minutes" 'BEGIN {
  s = su + ss; p = pu + ps
  printf "decode --audio of %s minutes at 22050 Hz: %.2f CPU s, %.1f MB; multimon-ng %.2f CPU s, %.1f MB\n",
    minutes, s, sm / 1024, p, pm / 1024
  printf "summary audio_file_cpu station %.6g peer %.6g ratio %.3g CPU-s\n", s, p, (p > 0 ? s / p : 0)
  printf "summary audio_file_memory station %.6g peer %.6g ratio %.3g MB\n", sm / 1024, pm / 1024, sm / pm
}'
echo "  station copied: $(head -c 100 "$dir/station.txt")"
echo "  multimon-ng copied: $(tr -d '\n' <"$dir/peer.txt" | head -c 100)"
