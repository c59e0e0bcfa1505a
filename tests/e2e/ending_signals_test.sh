# Every signal whose default action ends the process, sent to a station
# keying a long text on COM2 under PTT on RTS, with test mode raising DTR of
# COM3, ends it as SIGTERM does: every line down in the logs, exit status 128 + the
# signal's number, the terminal given back, and a word of the signal on
# stderr. The stations run side by side, a few at a time, each in a tmux of
# its own.
source "$(dirname "$0")/lib.sh"

# One station and one signal (by number): run as `$0 TONEKEY --one N`.
one_signal() {
  local n=$1 pid status log i
  start_past_help --ptt rts "sim:log=$WORK/com1.log" "sim:log=$WORK/com2.log" "sim:log=$WORK/com3.log"
  keys M-t
  wait_for " *** T E S T *** "
  keys Space
  wait_for " *** TRANSMIT *** "
  key_long_text "$WORK/com2.log" 0x03
  wait_for "MMMMMMMMMMMMMMMMMMMM"
  [ "$(key_changes "$WORK/com3.log" | tail -n 1 | cut -d' ' -f2)" = 1 ] || fail "test mode did not raise DTR of COM3"
  pid=$(station_pid)
  [ -n "$pid" ] || fail "no station process"
  kill -s "$n" "$pid"
  status=$(wait_exit)
  [ "$status" = $((128 + n)) ] || fail "signal $n: exit status $status, expected $((128 + n))"
  for log in com2 com3; do
    [ "$(tail -n 1 "$WORK/$log.log" | awk '{ print $3 }')" = 0x00 ] ||
      fail "signal $n left a line of ${log^^} up: $(tail -n 1 "$WORK/$log.log")"
  done
  check_log_never_raised "$WORK/com1.log"
  check_terminal_restored
  grep -q "ended by signal $n " "$WORK/stderr.txt" || fail "signal $n: stderr says $(cat "$WORK/stderr.txt")"
  echo "PASS"
}

if [ "${2:-}" = --one ]; then
  one_signal "$3"
  exit 0
fi

signals=()
for name in HUP INT QUIT TERM USR1 USR2 ALRM VTALRM PROF XCPU XFSZ PWR STKFLT IO; do signals+=("$(kill -l "$name")"); done
for ((n = $(kill -l RTMIN); n <= $(kill -l RTMAX); n++)); do signals+=("$n"); done

PARALLEL=8
for n in "${signals[@]}"; do
  while (($(jobs -rp | wc -l) >= PARALLEL)); do wait -n || true; done
  bash "$0" "$1" --one "$n" >"$WORK/signal-$n.txt" 2>&1 &
done
wait
failed=0
for n in "${signals[@]}"; do
  if [ "$(tail -n 1 "$WORK/signal-$n.txt")" != PASS ]; then
    echo "--- signal $n ($(kill -l "$n")):" >&2
    cat "$WORK/signal-$n.txt" >&2
    failed=1
  fi
done
((failed == 0)) || fail "some signals did not end the station cleanly"
echo "PASS (${#signals[@]} signals)"
