# decode --audio takes the same memory for ten minutes of audio as for a few
# seconds: the file is read and decoded a block at a time. Through a pipe,
# which cannot be read twice, the first half minute is kept for the pitch
# search: a minute and ten minutes take the same.
source "$(dirname "$0")/lib.sh"
cd "$WORK"
# AddressSanitizer's allocator keeps memory of its own; the measure means
# something only without it.
if ldd "$TONEKEY" | grep -q libasan; then skip "built with AddressSanitizer"; fi
"$TONEKEY" make-recording --audio short.wav --text "TEST" --snr 10 --tail 1000
# Ten minutes of noise after the text, at 48 kHz: 57 MB of audio.
"$TONEKEY" make-recording --audio long.wav --text "TEST" --snr 10 --tail 600000 --rate 48000
peak() { /usr/bin/time -f %M "$TONEKEY" decode --audio "$1" 2>&1 >/dev/null | tail -1; }
short=$(peak short.wav)
long=$(peak long.wav)
echo "peak resident memory: ${short} KiB for 3 s of audio, ${long} KiB for ten minutes"
# The copy's buffer is the one thing that grows: a byte per four ticks.
[ $((long - short)) -lt 4096 ] || { echo "FAIL: memory grows with the file's length" >&2; exit 1; }
"$TONEKEY" make-recording --audio minute.wav --text "TEST" --snr 10 --tail 60000 --rate 48000
piped() { cat "$1" | /usr/bin/time -f %M "$TONEKEY" decode --audio /dev/stdin 2>&1 >/dev/null | tail -1; }
minute=$(piped minute.wav)
long=$(piped long.wav)
echo "through a pipe: ${minute} KiB for a minute, ${long} KiB for ten minutes"
[ $((long - minute)) -lt 4096 ] || { echo "FAIL: memory grows with the length of what comes through a pipe" >&2; exit 1; }
echo "PASS"
