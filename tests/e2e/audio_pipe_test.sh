# decode --audio through a pipe, the way a file comes from another machine
# or program: a WAV decodes as it does from a file, with the pitch searched
# for and given, also when its header leaves the length open; a FLAC from
# Debian's flac encoder decodes the same, with its length given and left
# open (as flac leaves it when it encodes a stream of unknown length); and
# make-recording --audio will not write into a FIFO (it would wait there
# for a reader).
set -euo pipefail
TONEKEY=$(readlink -f "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v flac >/dev/null || fail "flac is missing (scripts/install-deps installs it)"
"$TONEKEY" make-recording --audio cq.wav --text "VVV CQ DE QX9ZZ K" --snr 10
# The same audio with its RIFF and data lengths left at the largest, as a
# program writing to a pipe leaves them.
{ head -c 4 cq.wav; printf '\377\377\377\377'; head -c 40 cq.wav | tail -c 32; printf '\377\377\377\377'
  tail -c +45 cq.wav; } >open.wav
flac --silent --stdout cq.wav >cq.flac 2>/dev/null
tail -c +45 cq.wav | flac --silent --stdout --force-raw-format --endian=little --sign=signed --channels=1 \
  --bps=16 --sample-rate=8000 - 2>/dev/null | cat >open.flac
# The length flac gives (the last 36 bits of 64 from byte 18 of the
# stream information), and none.
length() { od -A n -t x1 -j 21 -N 5 "$1" | tr -d ' \n' | cut -c 2-; }
[ "$(length cq.flac)" != 000000000 ] || fail "flac gave no length for a file"
[ "$(length open.flac)" = 000000000 ] || fail "flac gave a length for a stream: $(length open.flac)"
for pitch in "" "--pitch 700"; do
  # shellcheck disable=SC2086
  want=$("$TONEKEY" decode --audio $pitch --screen cq.wav)
  [ -n "$(echo "$want" | head -1 | tr -d ' ')" ] || fail "nothing decoded from the file"
  for file in cq.wav open.wav cq.flac open.flac; do
    # shellcheck disable=SC2086
    got=$(timeout 60 "$TONEKEY" decode --audio $pitch --screen /dev/stdin <"$file") || fail "$file from a file descriptor"
    [ "$got" = "$want" ] || fail "$file from a file descriptor ${pitch:-with the pitch searched for} decodes otherwise"
    # shellcheck disable=SC2002,SC2086
    got=$(cat "$file" | timeout 60 "$TONEKEY" decode --audio $pitch --screen /dev/stdin) || fail "$file through a pipe"
    [ "$got" = "$want" ] || fail "$file through a pipe ${pitch:-with the pitch searched for} decodes otherwise"
  done
done
mkfifo out.fifo
status=0
err=$(timeout 20 "$TONEKEY" make-recording --audio out.fifo --text E 2>&1) || status=$?
[ "$status" = 2 ] || fail "make-recording --audio into a FIFO: status $status ($err)"
[ "$err" = "tonekey: out.fifo: is a FIFO, not a plain file; nothing was written" ] || fail "message: $err"
echo "PASS"
