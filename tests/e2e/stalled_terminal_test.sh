# A terminal that takes no more output (its output suspended, a stalled
# connection) holds up the station's drawing only, never its keys or its
# endings: while output is stalled, Esc stops the sending and the exit
# dialog ends the station; an ending signal, or two of them, takes the key
# line down at once and ends the station though output never resumes, with
# the terminal's modes given back (the screen's own resets need output, so
# only the modes are checked).
source "$(dirname "$0")/lib.sh"

LOG="$WORK/com2.log"
TTY=""
flow() { perl -MPOSIX -e 'open(my $t, "+<", $ARGV[0]) or die; POSIX::tcflow(fileno($t), $ARGV[1]) or die' "$TTY" "$1"; }
suspend_output() { flow "$(perl -MPOSIX -e 'print POSIX::TCOOFF')"; }
resume_output() { [ -z "$TTY" ] || flow "$(perl -MPOSIX -e 'print POSIX::TCOON')" 2>/dev/null || true; }
trap 'resume_output; cleanup' EXIT

last_value() { tail -n 1 "$LOG" | awk '{print $3}'; }

# A station in transmit mode keying a long text, its output then suspended
# and its drawing blocked in a write.
keying_with_output_stalled() {
  rm -f "$WORK/status.txt" "$LOG"
  start_past_help sim "sim:log=$LOG"
  keys Space
  wait_for " *** TRANSMIT *** "
  key_long_text "$LOG" 0x01
  wait_for "MMMMMMMMMMMMMMMMMMMM"
  local i pid
  TTY=$(tm display -p -t main '#{pane_tty}')
  suspend_output
  pid=$(station_pid)
  [ -n "$pid" ] || fail "no station process"
  # Something to draw: the TRANSMIT window's echo.
  keys M
  for ((i = 0; i < 100; i++)); do
    if cat /proc/"$pid"/task/*/wchan 2>/dev/null | grep -q "tty_write\|wait_woken"; then break; fi
    sleep 0.05
  done
  # Where the kernel hides what a thread waits on (wchan reads 0), give the
  # write time to block instead.
  if ! cat /proc/"$pid"/task/*/wchan 2>/dev/null | grep -q "tty_write\|wait_woken"; then
    cat /proc/"$pid"/task/*/wchan 2>/dev/null | grep -qv "^0$" && fail "no write of the station's blocked"
    sleep 1
  fi
  # The tick keys on meanwhile.
  local lines
  lines=$(wc -l <"$LOG")
  for ((i = 0; i < 100; i++)); do
    [ "$(wc -l <"$LOG")" -gt "$lines" ] && break
    sleep 0.05
  done
  [ "$(wc -l <"$LOG")" -gt "$lines" ] || fail "keying stopped when output stalled"
}

# Keying stops within $1 seconds: the log no longer changes for half a
# second (longer than any mark or gap of the text), and then ends with the
# key line up and stays so for a second; $2 says after what.
check_keying_stopped() {
  local i before=-1 now
  for ((i = 0; i < $1 * 2; i++)); do
    now=$(wc -l <"$LOG")
    [ "$now" = "$before" ] && break
    before=$now
    sleep 0.5
  done
  [ "$now" = "$before" ] || fail "keying went on after $2 with output stalled"
  [ "$(last_value)" = 0x00 ] || fail "key line left $(last_value) after $2 with output stalled"
  sleep 1
  [ "$(wc -l <"$LOG")" = "$before" ] || fail "keyed on after $2: $(tail -n +"$((before + 1))" "$LOG" | tr '\n' ' ')"
}

# Esc stops the sending; Esc leaves transmit mode, Esc and Y end the station.
keying_with_output_stalled
keys Escape
check_keying_stopped 3 "Esc"
keys Escape
sleep 0.2
keys Escape
sleep 0.2
keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status after the exit dialog with output stalled"
check_modes_restored
resume_output
stop_tmux

# Ending signals, one or two in a row: the key line goes down at once and
# the station ends, with the status of the signal that ended it.
for signals in "TERM" "TERM INT" "INT TERM"; do
  keying_with_output_stalled
  pid=$(station_pid)
  for signal in $signals; do kill -"$signal" "$pid"; done
  check_keying_stopped 1 "SIG${signals// /, SIG}"
  status=$(wait_exit)
  statuses=""
  for signal in $signals; do statuses+=" $((128 + $(kill -l "$signal")))"; done
  grep -qw -- "$status" <<<"$statuses" || fail "exit status $status after SIG$signals, expected one of$statuses"
  check_modes_restored
  resume_output
  stop_tmux
done
echo "PASS"
