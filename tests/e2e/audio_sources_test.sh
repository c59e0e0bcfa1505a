# Capture sources by name: `tonekey ports` lists a PulseAudio server's
# sources (a server of this test's own with a null sink), each as the
# audio:device= text that names it, and that text starts an audio port. The
# sink's monitor holds digital silence while nothing plays: the readout says
# "no signal", then shows the pitch while a tone plays, then "no signal"
# again. The listing runs beside the station, and without a server it says
# so in a line and goes on to ALSA's devices, whose listed text starts the
# port through ALSA.
source "$(dirname "$0")/lib.sh"

command -v pulseaudio >/dev/null || skip "pulseaudio is not installed"
start_pulse

"$TONEKEY" ports >"$WORK/ports.txt" 2>"$WORK/ports.err" || fail "ports: exit status $?, stderr '$(cat "$WORK/ports.err")'"
monitor_line=$(grep -F "[monitor: hears what is played to tonekey_e2e]" "$WORK/ports.txt" || true)
[ -n "$monitor_line" ] || fail "no monitor in the listing: '$(cat "$WORK/ports.txt")'"
grep -qx "PulseAudio capture sources:" "$WORK/ports.txt" || fail "no PulseAudio heading: '$(cat "$WORK/ports.txt")'"
# The port's name as printed, up to the two blanks before the description.
port=$(sed -E 's/^  (audio:device=[^ ]+)  .*/\1/' <<<"$monitor_line")
[ "$port" = "audio:device=tonekey_e2e.monitor" ] || fail "monitor listed as '$monitor_line'"

"$TONEKEY" make-recording --audio "$WORK/vvv.wav" --text "VVV VVV VVV VVV VVV VVV" --wpm 18 --snr 20 \
  --rate 48000 --pitch 650 --lead 0 --tail 0

start_past_help sim sim "$port,channel=right"
# Nothing plays into the sink: its monitor is silent.
wait_for "      no signal ─┐" 10
paplay -d tonekey_e2e "$WORK/vvv.wav" &
player=$!
for ((i = 0; i < 300; i++)); do
  screen_row 1 | grep -qE '  6[45][0-9] Hz +-?[0-9]+ dB ─┐$' && break
  sleep 0.05
done
screen_row 1 | grep -qE '  6[45][0-9] Hz +-?[0-9]+ dB ─┐$' || fail "no pitch while the tone plays: '$(screen_row 1)'"

# Beside the running station the listing is the same.
"$TONEKEY" ports >"$WORK/beside.txt" 2>&1 || fail "ports beside the station: exit status $?"
grep -qF "$monitor_line" "$WORK/beside.txt" || fail "beside the station: '$(cat "$WORK/beside.txt")'"
[ -n "$(station_pid)" ] || fail "the station ended while ports ran"

wait "$player"
wait_for "      no signal ─┐" 10
keys Escape
wait_for "(Y/N)"
keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status, stderr '$(cat "$WORK/stderr.txt")'"
check_terminal_restored
stop_tmux

# No server: one line, and the listing goes on to ALSA.
stop_pulse
start=$(date +%s)
"$TONEKEY" ports >"$WORK/none.txt" 2>&1 || fail "ports without a server: exit status $?"
[ $(($(date +%s) - start)) -le 5 ] || fail "ports without a server took $(($(date +%s) - start)) s"
[ "$(grep -c '^PulseAudio' "$WORK/none.txt")" = 1 ] || fail "without a server: '$(cat "$WORK/none.txt")'"
grep -qx "PulseAudio: no sound server (Connection refused)" "$WORK/none.txt" ||
  fail "without a server: '$(cat "$WORK/none.txt")'"
grep -q "^ALSA" "$WORK/none.txt" || fail "no ALSA lines after the missing server: '$(cat "$WORK/none.txt")'"

# ALSA's devices (ones of this test's own, in its ~/.asoundrc, that make
# digital silence): the text listed starts the port through ALSA once
# PulseAudio cannot, and so does the braced form of arguments.
cat >"$HOME/.asoundrc" <<'ALSA'
pcm.tonekey_quiet {
  type null
  hint { show on description "A quiet test device" }
}
pcm.tonekey_args {
  @args [ CARD DEV ]
  @args.CARD { type string }
  @args.DEV { type integer }
  type null
}
ALSA
"$TONEKEY" ports >"$WORK/alsa.txt" 2>&1 || fail "ports with ALSA devices: exit status $?"
alsa_line=$(grep -F "A quiet test device" "$WORK/alsa.txt" || true)
alsa_port=$(sed -E 's/^  (audio:device=[^ ]+)  .*/\1/' <<<"$alsa_line")
[ "$alsa_port" = "audio:device=tonekey_quiet" ] || fail "ALSA device listed as '$alsa_line'"
for port in "$alsa_port" "'audio:device=tonekey_args:{CARD=x DEV=1}'"; do
  start_past_help sim sim "$port"
  wait_for "      no signal ─┐" 10
  keys Escape
  wait_for "(Y/N)"
  keys y
  status=$(wait_exit)
  [ "$status" = 0 ] || fail "$port: exit status $status, stderr '$(cat "$WORK/stderr.txt")'"
  stop_tmux
  rm -f "$WORK/status.txt"
done
echo "PASS"
