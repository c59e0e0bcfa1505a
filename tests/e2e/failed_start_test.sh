# Starts that fail: each bad command line ends with status 2 and one line
# on stderr naming the real path (control characters escaped; a device
# named through a link with what it stands for; one the user may not open
# with the group to join; one typed without /dev/ with the path meant) or
# the start-up port that is not there, and the reason, before the screen is taken, and
# leaves nothing behind: no log or transcript is made, a log that stood
# there is kept as it was, and a FIFO named is not opened (whoever waits at
# its other end goes on waiting).
source "$(dirname "$0")/lib.sh"

printf '+10 -10\n-5 x\n' >"$WORK/bad.txt"
printf 'not a port\n' >"$WORK/plain.txt"
printf '1 2 0x01\n' >"$WORK/kept.log"
mkfifo "$WORK/fifo"
# Stable names as /dev/serial/by-id/ gives them: one for a device that is
# no serial port, one whose adapter is not plugged in.
by_id="$WORK/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
gone="$WORK/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"
ln -s /dev/null "$by_id"
ln -s ../../ttyUSB7 "$gone"
esc=$'\e'
LOG="$WORK/made.log"

# Someone waiting in open() at one end of the FIFO, writer (w) or reader
# (r): the open returns only when something opens the other end.
waiter=""
start_waiter() {
  rm -f "$WORK/released"
  if [ "$1" = r ]; then
    timeout 60 bash -c 'exec 3<"$1"; echo released >"$2"' _ "$WORK/fifo" "$WORK/released" &
  else
    timeout 60 bash -c 'exec 3>"$1"; echo released >"$2"' _ "$WORK/fifo" "$WORK/released" &
  fi
  waiter=$!
  sleep 0.3  # into its open
}
stop_waiter() {
  kill "$waiter" 2>/dev/null || true
  wait "$waiter" 2>/dev/null || true
}

# kind | FIFO waiter | arguments | the line on stderr. The station runs in
# the pane, where '$(tty)' is its own pseudo-terminal; the offline commands
# run here. A starting TERM=... is the station's environment.
cases=(
  "station|w|sim:log=$LOG $WORK/missing|tonekey: $WORK/missing: cannot open: No such file or directory"
  "station|w|sim:log=$LOG $WORK/fifo|tonekey: $WORK/fifo: not a serial port (a FIFO, not a character device)"
  "station|w|$WORK/fifo sim:log=$LOG|tonekey: $WORK/fifo: not a serial port (a FIFO, not a character device)"
  "station|w|sim:log=$LOG $WORK/plain.txt|tonekey: $WORK/plain.txt: not a serial port (a plain file, not a character device)"
  "station|w|sim:log=$LOG \$(tty)|: not a serial port (no modem lines: Inappropriate ioctl for device)"
  "station|w|sim:log=$LOG /dev/null $WORK/fifo|tonekey: $WORK/fifo: not a serial port (a FIFO, not a character device)"
  "station|w|sim:log=$LOG sim:loud|tonekey: sim:loud: unknown option 'loud' (options: loop, line=FILE, log=FILE, demo, test, polled)"
  "station|w|sim:log=$LOG sim:line=$WORK/bad.txt|tonekey: $WORK/bad.txt:2: 'x' is not a segment"
  "station|w|sim:log=$LOG sim:line=/nonexistent|tonekey: /nonexistent: cannot be read: No such file or directory"
  "station|w|sim:log=$LOG sim:line=$WORK/fifo|tonekey: $WORK/fifo: is a FIFO, not a plain file"
  "station|w|sim:log=$LOG,loop sim:log=$WORK/kept.log sim:log=$WORK/none/x.log|tonekey: sim:log=$WORK/none/x.log: cannot open the log $WORK/none/x.log: No such file or directory"
  "station|w|sim:log=$LOG sim:log=$WORK/fifo|tonekey: sim:log=$WORK/fifo: cannot open the log $WORK/fifo: it is a FIFO, not a plain file"
  "station|w|sim:log=$LOG $WORK/a${esc}[2J${esc}[31mb|tonekey: $WORK/a\\x1B[2J\\x1B[31mb: cannot open: No such file or directory"
  "station|w|sim:log=$LOG audio:a${esc}[2Jb|tonekey: audio:a\\x1B[2Jb: unknown option 'a\\x1B[2Jb'"
  "station|w|TERM=no-such-terminal sim:log=$LOG|tonekey: cannot use this terminal (TERM is 'no-such-terminal', unknown)"
  "station|w|sim:log=$LOG $by_id|tonekey: $by_id (/dev/null): not a serial port (no modem lines"
  "station|w|sim:log=$LOG $gone|tonekey: $gone (a link to ../../ttyUSB7, which is not there: is the adapter plugged in?): cannot open: No such file or directory"
  "station|w|--transcript $LOG $WORK/missing|tonekey: $WORK/missing: cannot open: No such file or directory"
  "station|w|sim:log=$LOG --transcript $WORK/fifo|tonekey: --transcript: $WORK/fifo: it is a FIFO, not a plain file"
  "station|w|sim:log=$LOG --transcript $WORK/none/t.txt|tonekey: --transcript: $WORK/none/t.txt: cannot be made: No such file or directory"
  "station|w|sim:log=$LOG --transcript|tonekey: --transcript needs a FILE: --transcript FILE (see tonekey --help)"
  "station|w|sim:log=$LOG --rigctld localhost:|tonekey: --rigctld: 'localhost:' is not HOST:PORT"
  "station|w|sim:log=$LOG --rx COM2|tonekey: --rx COM2: there is no COM2 (COM1 is sim:log=$LOG)"
  "station|w|sim:log=$LOG --rx COM5:DSR|tonekey: --rx COM5: the ports are COM1..COM4"
  "station|w|--tx /dev/ttyUSB0 sim:log=$LOG|tonekey: --tx /dev/ttyUSB0: not a port: name COM1..COM4 or a device given on the command line (COM1 is sim:log=$LOG)"
  "station|w|--rx COM1:XYZ sim:log=$LOG|tonekey: --rx COM1:XYZ: the line is CTS, DSR, RI or DCD, not 'XYZ'"
  "station|w|sim:log=$LOG null|tonekey: null: no such file; did you mean /dev/null?"
  "offline|r|make-recording --text E --output $WORK/fifo|tonekey: --output: $WORK/fifo: is a FIFO, not a plain file; nothing was written"
  "offline|w|make-recording --text E --output $WORK|tonekey: --output: $WORK: is a directory, not a plain file; nothing was written"
  "offline|w|make-recording --text E --output $WORK/none/r.txt|tonekey: --output: $WORK/none/r.txt: cannot be written: No such file or directory"
  "offline|w|decode $WORK/fifo|tonekey: $WORK/fifo: is a FIFO, not a plain file"
  "offline|w|decode $WORK/none.txt|tonekey: $WORK/none.txt: cannot be read: No such file or directory"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r kind end args message <<<"$entry"
  rm -f "$WORK/status.txt" "$WORK/stderr.txt"
  start_waiter "$end"
  if [ "$kind" = station ]; then
    environment=""
    if [[ $args == TERM=* ]]; then
      environment=${args%% *}
      args=${args#* }
    fi
    # shellcheck disable=SC2086  # the arguments split as the table has them
    STATION_PREFIX=$environment start_station $args
    status=$(wait_exit)
  else
    # shellcheck disable=SC2086  # the arguments split as the table has them
    status=0
    timeout 10 "$TONEKEY" $args >/dev/null 2>"$WORK/stderr.txt" || status=$?
  fi
  what="$kind $args"
  [ "$status" = 2 ] || fail "$what: exit status $status, stderr '$(cat "$WORK/stderr.txt")'"
  grep -qF -- "$message" "$WORK/stderr.txt" || fail "$what: stderr is '$(cat -v "$WORK/stderr.txt")'"
  [ "$(wc -l <"$WORK/stderr.txt")" = 1 ] || fail "$what: not one line on stderr: '$(cat -v "$WORK/stderr.txt")'"
  if grep -q "$esc" "$WORK/stderr.txt"; then fail "$what: a raw escape on stderr"; fi
  if [[ $args == *'$(tty)'* ]]; then
    grep -qE '^tonekey: /dev/pts/[0-9]+: not a serial port' "$WORK/stderr.txt" || fail "pty not named: $(cat "$WORK/stderr.txt")"
  fi
  [ ! -e "$LOG" ] || fail "$what: the log $LOG was made"
  [ "$(cat "$WORK/kept.log")" = "1 2 0x01" ] || fail "$what: kept.log changed"
  [ ! -e "$WORK/none" ] && [ ! -e "$WORK/none.txt" ] || fail "$what: made something at $WORK/none"
  kill -0 "$waiter" 2>/dev/null && [ ! -e "$WORK/released" ] || fail "$what: the FIFO was opened"
  stop_waiter
  if [ "$kind" = station ]; then
    check_terminal_restored
    tm kill-server
  fi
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
