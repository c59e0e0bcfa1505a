# The audio port when its sound server restarts: the port reads as silence
# while the server is away (the readout says "no signal"), opens its source
# again once the server is back, and decodes again; stderr names the
# failure and the return, in that order, after the ending.
source "$(dirname "$0")/lib.sh"

start_pulse

for call in QX9ZZ QX7YY; do
  "$TONEKEY" make-recording --audio "$WORK/$call.wav" --text "VVV CQ DE $call $call K" --wpm 22 \
    --snr 10 --rate 48000 --pitch 650 --lead 2500
done
# Waits (at most $1 seconds) until the server records for a client: the
# port has its source open.
wait_recording() {
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    [ -n "$(pactl list short source-outputs 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  fail "the port did not open its source within $1 s"
}

start_past_help sim sim audio:device=tonekey_e2e.monitor
wait_recording 10
paplay -d tonekey_e2e "$WORK/QX9ZZ.wav"
wait_for "QX9ZZ" 30
stop_pulse
# Silence meanwhile, and the station goes on.
wait_for "      no signal ─┐" 20
start_pulse
wait_recording 15
paplay -d tonekey_e2e "$WORK/QX7YY.wav"
wait_for "QX7YY" 30
keys Escape
wait_for "(Y/N)"
keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
source="tonekey: audio:device=tonekey_e2e.monitor: PulseAudio source tonekey_e2e.monitor"
# Once each (the attempts that fail meanwhile say nothing), the return
# after the failure. The sidetone, on the same server, says its own.
lost=$(grep -nF "$source failed while running (" "$WORK/stderr.txt" | cut -d: -f1)
back=$(grep -nxF "$source is back" "$WORK/stderr.txt" | cut -d: -f1)
if [ "$(grep -c "^$source" "$WORK/stderr.txt")" != 2 ] || [ -z "$lost" ] || [ -z "$back" ] || [ "$lost" -gt "$back" ]; then
  fail "stderr is '$(cat "$WORK/stderr.txt")'"
fi
grep -qF "; it reads as silence until it is back, opened again every second" "$WORK/stderr.txt" ||
  fail "stderr is '$(cat "$WORK/stderr.txt")'"
check_terminal_restored
echo "PASS"
