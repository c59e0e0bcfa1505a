# Devices that are not serial ports, and bad simulated ports, stop the start
# with a message naming them and exit status 2, before the screen is taken.
source "$(dirname "$0")/lib.sh"

printf '+10 -10\n-5 x\n' >"$WORK/bad.txt"
printf 'not a port\n' >"$WORK/plain.txt"

# Each case: the device as written into the run script, and the message.
# '$(tty)' is expanded when the station starts: its own pseudo-terminal.
cases=(
  '$(tty)|: not a serial port (no modem lines'
  "$WORK/plain.txt|tonekey: $WORK/plain.txt: not a serial port (not a character device)"
  "$WORK/missing|tonekey: $WORK/missing: cannot open: No such file or directory"
  "sim:line=$WORK/bad.txt|tonekey: $WORK/bad.txt:2: 'x' is not a segment"
  "sim:log=$WORK/none/x.log|tonekey: sim:log=$WORK/none/x.log: cannot open the log"
  "sim:loud|tonekey: sim:loud: unknown option 'loud'"
)
for entry in "${cases[@]}"; do
  device=${entry%%|*}
  message=${entry#*|}
  rm -f "$WORK/status.txt"
  start_station sim "$device"
  status=$(wait_exit)
  [ "$status" = 2 ] || fail "$device: exit status $status"
  grep -qF -- "$message" "$WORK/stderr.txt" || fail "$device: stderr is '$(cat "$WORK/stderr.txt")'"
  if [ "$device" = '$(tty)' ]; then
    grep -qE '^tonekey: /dev/pts/[0-9]+: not a serial port' "$WORK/stderr.txt" || fail "pty not named: $(cat "$WORK/stderr.txt")"
  fi
  [ "$(wc -l <"$WORK/stderr.txt")" = 1 ] || fail "$device: more than one line on stderr"
  check_terminal_restored
  tm kill-server
done
echo "PASS"
