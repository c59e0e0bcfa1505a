# Job control: SIGTSTP (and SIGTTIN, SIGTTOU) to a station keying a long
# text with PTT on RTS under a job-control shell takes every line down
# within a few ticks (COM2's DTR and PTT, COM3's test-mode DTR), gives the
# terminal back and stops the process; nothing is keyed
# while it is stopped. After `fg` (SIGCONT) the station has its screen back,
# drawn afresh, with the sending stopped and test mode's DTR down: nothing
# is keyed until the operator sends again.
source "$(dirname "$0")/lib.sh"

LOG="$WORK/com2.log"

# The station in a shell with job control: when it stops the shell records
# the status and the modes, waits for the file go-on and brings it back.
start_under_job_control() {
  rm -f "$WORK"/*.txt "$WORK"/*.log "$WORK/go-on"
  cat >"$WORK/run.sh" <<RUN
set -m
cd "$WORK"
"$TONEKEY" --ptt rts sim "sim:log=$LOG" "sim:log=$WORK/com3.log" 2>"$WORK/stderr.txt"
echo \$? >"$WORK/stopped.txt"
stty -a >"$WORK/stty-stopped.txt" 2>&1
while [ ! -e "$WORK/go-on" ]; do sleep 0.05; done
fg
echo \$? >"$WORK/status.txt"
stty -a >"$WORK/stty.txt" 2>&1
sleep 600
RUN
  tm new-session -d -s main -x 80 -y 25 "bash $WORK/run.sh"
  wait_for " *** HELP *** "
  keys x
  wait_gone " *** HELP *** "
}

# The control register as a log last wrote it.
last_value() { tail -n 1 "$1" | awk '{ print $3 }'; }

# Seconds since boot, as /proc/uptime and a process's start time count them.
uptime_now() { cut -d' ' -f1 /proc/uptime; }

for signal in TSTP TTIN TTOU; do
  start_under_job_control
  keys M-t
  wait_for " *** T E S T *** "
  keys Space
  wait_for " *** TRANSMIT *** "
  key_long_text "$LOG" 0x03
  pid=$(station_pid)
  [ -n "$pid" ] || fail "no station process"
  sent=$(uptime_now)
  kill -"$signal" "$pid"
  for ((i = 0; i < 200; i++)); do
    [ -s "$WORK/stopped.txt" ] && break
    sleep 0.05
  done
  [ "$(cat "$WORK/stopped.txt" 2>/dev/null)" = $((128 + $(kill -l "$signal"))) ] ||
    fail "SIG$signal: the shell saw status '$(cat "$WORK/stopped.txt" 2>/dev/null)', not a stop by SIG$signal"
  grep -q "^State:.*T" /proc/"$pid"/status || fail "SIG$signal: the station is not stopped: $(grep State /proc/"$pid"/status)"

  # Both lines down, within a few ticks of the signal: the drop's time from
  # the log (microseconds since the program started) against the signal's
  # (the bound leaves room for a loaded machine).
  for log in "$LOG" "$WORK/com3.log"; do
    [ "$(last_value "$log")" = 0x00 ] || fail "SIG$signal: stopped with a line up: $(tail -n 1 "$log")"
  done
  started=$(awk '{ print $22 }' /proc/"$pid"/stat)
  dropped=$(tail -n 1 "$LOG" | awk -v start="$started" -v hz="$(getconf CLK_TCK)" '{ print start / hz + $2 / 1e6 }')
  awk -v sent="$sent" -v dropped="$dropped" 'BEGIN { exit !(dropped - sent < 1.0) }' ||
    fail "SIG$signal: DTR dropped $(awk -v a="$dropped" -v b="$sent" 'BEGIN { print a - b }') s after the signal"
  [ "$(tm display -p -t main '#{alternate_on}')" = 0 ] || fail "SIG$signal: the screen was not given back"
  [ "$(tm display -p -t main '#{cursor_flag}')" = 1 ] || fail "SIG$signal: the cursor was left hidden"
  stopped_lines=$(cat "$LOG" "$WORK/com3.log" | wc -l)
  sleep 0.5
  [ "$(cat "$LOG" "$WORK/com3.log" | wc -l)" = "$stopped_lines" ] || fail "SIG$signal: keyed while stopped"

  # Continued: the screen is back (test mode's notice with it), nothing is
  # keyed.
  touch "$WORK/go-on"
  wait_for " *** TRANSMIT *** "
  wait_for " *** T E S T *** "
  [ "$(tm display -p -t main '#{alternate_on}')" = 1 ] || fail "SIG$signal: the screen was not taken again"
  sleep 1
  [ "$(cat "$LOG" "$WORK/com3.log" | wc -l)" = "$stopped_lines" ] ||
    fail "SIG$signal: keyed after SIGCONT by itself: $(tail -n 2 "$LOG" | tr '\n' ' ')"

  # The operator sends again.
  keys C Q
  for ((i = 0; i < 200; i++)); do
    [[ "$(keyed_text "$LOG")" == *" CQ" ]] && break
    sleep 0.05
  done
  [[ "$(keyed_text "$LOG")" == *" CQ" ]] || fail "SIG$signal: CQ after SIGCONT keyed as '$(keyed_text "$LOG")'"
  # Esc stops what may be left of it (its last letter gap), Esc leaves
  # transmit mode, Esc and Y end the station.
  for ((i = 0; i < 3; i++)); do
    screen_text | grep -qF " *** TRANSMIT *** " || break
    keys Escape
    sleep 0.3
  done
  wait_gone " *** TRANSMIT *** "
  keys Escape
  wait_for "(Y/N)"
  keys y
  status=$(wait_exit)
  [ "$status" = 0 ] || fail "SIG$signal: exit status $status after the stop and fg"
  [ "$(last_value "$LOG")" = 0x00 ] || fail "SIG$signal: a line of COM2 left up at the end"
  check_terminal_restored
  stop_tmux
done
echo "PASS"
