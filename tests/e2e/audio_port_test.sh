# The audio port on a real sound server: a PulseAudio daemon with a null
# sink, started here; CW audio played into the sink with paplay is received
# from the sink's monitor and its words appear in the TEXT window. The same
# from audio:file=. A source that cannot be opened stops the start; a
# source that fails while running reads as silence and is named on stderr
# after the ending.
source "$(dirname "$0")/lib.sh"

start_pulse

"$TONEKEY" make-recording --audio "$WORK/cq.wav" --text "VVV CQ DE QX9ZZ QX9ZZ K" --wpm 22 --variation 10 \
  --snr 10 --rate 48000 --pitch 650 --lead 2500

# A source that cannot be opened: status 2, one line naming it.
start_station sim sim audio:device=tonekey_missing
status=$(wait_exit)
[ "$status" = 2 ] || fail "missing source: exit status $status"
grep -qF "tonekey: audio:device=tonekey_missing: cannot open the capture source tonekey_missing" "$WORK/stderr.txt" ||
  fail "missing source: stderr is '$(cat "$WORK/stderr.txt")'"
check_terminal_restored
tm kill-server
rm -f "$WORK/status.txt"

# Live: played into the sink, heard from its monitor, the pitch found.
start_past_help sim sim audio:device=tonekey_e2e.monitor
paplay -d tonekey_e2e "$WORK/cq.wav" &
player=$!
# One whole call is enough: on a loaded machine the server can drop a
# piece of the stream, and copy in noise is measured by the benchmarks.
wait_for "QX9ZZ" 30
# The INPUT frame's right end shows the pitch found and the ratio.
screen_row 1 | grep -qE '  6[45][0-9] Hz +-?[0-9]+ dB ─┐$' || fail "no readout: '$(screen_row 1)'"
wait "$player"
# The server goes away: the port reads as silence, the station goes on
# and says so after it ends.
stop_pulse
sleep 0.5
keys Escape
wait_for "(Y/N)"
keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status after the failed source"
grep -qF "audio:device=tonekey_e2e.monitor: PulseAudio source tonekey_e2e.monitor failed while running" \
  "$WORK/stderr.txt" || fail "no failure report: '$(cat "$WORK/stderr.txt")'"
check_terminal_restored
tm kill-server

# From a file, in real time, at its own rate and a given pitch.
"$TONEKEY" make-recording --audio "$WORK/cq8.wav" --text "VVV CQ DE QX7YY QX7YY K" --wpm 20 \
  --snr 10 --rate 8000 --pitch 800 --lead 500 --tail 3000
start_past_help sim sim "audio:file=$WORK/cq8.wav,pitch=800"
wait_for "DE QX7YY QX7YY" 30
screen_row 1 | grep -qF "  800 Hz" || fail "no readout at the given pitch: '$(screen_row 1)'"
# Alt-1 receives on COM1, no audio port: the frame is as it was drawn.
keys M-1
sleep 1
screen_row 1 | grep -q " Hz " && fail "readout left on the frame: '$(screen_row 1)'"
echo "PASS"
