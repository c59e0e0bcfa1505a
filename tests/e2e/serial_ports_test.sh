# Devices that are not serial ports, and bad simulated ports, stop the start
# with a message naming them and exit status 2, before the screen is taken.
# A device named through a link is named with what it stands for; one the
# user may not open names the group to join.
source "$(dirname "$0")/lib.sh"

printf '+10 -10\n-5 x\n' >"$WORK/bad.txt"
printf 'not a port\n' >"$WORK/plain.txt"
by_id="$WORK/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
ln -s /dev/null "$by_id"

# Each case: the device as written into the run script, and the message.
# '$(tty)' is expanded when the station starts: its own pseudo-terminal.
cases=(
  '$(tty)|: not a serial port (no modem lines'
  "$WORK/plain.txt|tonekey: $WORK/plain.txt: not a serial port (not a character device)"
  "$WORK/missing|tonekey: $WORK/missing: cannot open: No such file or directory"
  "sim:line=$WORK/bad.txt|tonekey: $WORK/bad.txt:2: 'x' is not a segment"
  "sim:log=$WORK/none/x.log|tonekey: sim:log=$WORK/none/x.log: cannot open the log"
  "sim:loud|tonekey: sim:loud: unknown option 'loud'"
  "$by_id|tonekey: $by_id (/dev/null): not a serial port (no modem lines"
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
# A user outside the device's group: the station's own pseudo-terminal,
# given to group dialout, opened by user nobody.
cat >"$WORK/as-nobody.sh" <<'RUN'
chgrp dialout "$(tty)" && chmod 660 "$(tty)"
exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
RUN
rm -f "$WORK/status.txt"
STATION_PREFIX="bash $WORK/as-nobody.sh" start_station '$(tty)'
status=$(wait_exit)
[ "$status" = 2 ] || fail "refused device: exit status $status"
grep -qE "^tonekey: /dev/pts/[0-9]+: cannot open: Permission denied \(the device belongs to group dialout; add yourself to it with 'sudo usermod -aG dialout nobody', then log in again\)$" \
  "$WORK/stderr.txt" || fail "permission: stderr is '$(cat "$WORK/stderr.txt")'"
echo "PASS"
