# One device alone on the command line: the station receives on it (COM1,
# line CTS) and keys its DTR, and the status box names it under the RX and
# TX fields. With --rx COM1:DSR on a loop-back port the key line, DTR,
# comes back on the receive line.
source "$(dirname "$0")/lib.sh"

# The TEXT window: columns 4..45 of rows 10..17.
text_window() { screen_text | sed -n '10,17p' | LC_ALL=C.UTF-8 awk '{ printf "%s", substr($0, 4, 42) }'; }

# Esc until transmit mode is left: the first may only stop what is still
# being sent.
leave_transmit() {
  local i
  for ((i = 0; i < 10; i++)); do
    screen_text | grep -qF " *** TRANSMIT *** " || return 0
    keys Escape
    for ((j = 0; j < 10; j++)); do
      screen_text | grep -qF " *** TRANSMIT *** " || return 0
      sleep 0.05
    done
  done
  fail "transmit mode was not left"
}

quit() {
  keys Escape
  wait_for "Do you really want to quit ?  (Y/N)"
  keys y
  status=$(wait_exit)
  [ "$status" = 0 ] || fail "exit status $status"
  check_terminal_restored
}

# The demo contact on the one port's status lines; its keying in one.log
# (the station runs in $WORK).
start_past_help "sim:demo,log=one.log"
wait_for "RX: COM1/CTS"
screen_row 24 | grep -qF "TX:  70/COM1" || fail "the transmit port is not COM1: $(screen_row 24)"
row=$(screen_row 25)
[ "$(grep -oF "COM1: sim:demo,log=one.log" <<<"$row" | wc -l)" = 2 ] || fail "row 25 does not name COM1 twice: '$row'"
seen=""
for ((i = 0; i < 60 * 4; i++)); do
  if grep -qF "CQ CQ" <<<"$(text_window)"; then
    seen=yes
    break
  fi
  sleep 0.25
done
[ -n "$seen" ] || fail "nothing received on COM1: '$(text_window)'"
keys Space
wait_for " *** TRANSMIT *** "
keys T E S T
wait_keyed "$WORK/one.log" "TEST" "COM1's DTR"
leave_transmit
quit
[ "$(key_changes "$WORK/one.log" | tail -n 1 | awk '{ print $2 }')" = 0 ] || fail "DTR left up"

# Loop-back: the one port's DTR comes back on DSR, the line --rx chose.
# Keying is not received (the station does not receive in transmit mode),
# but test mode's DTR on the receive port reads as a mark in INPUT.
rm -f "$WORK/status.txt"
stop_tmux
start_past_help --rx COM1:dsr "sim:loop,log=loop.log"
wait_for "RX: COM1/DSR"
screen_row 24 | grep -qF "TX:  70/COM1" || fail "the transmit port is not COM1: $(screen_row 24)"
input_marks() { screen_text | sed -n '2,3p' | grep -c "■" || true; }
[ "$(input_marks)" = 0 ] || fail "marks in INPUT before anything was keyed"
keys Space
wait_for " *** TRANSMIT *** "
keys T E S T
wait_keyed "$WORK/loop.log" "TEST" "COM1's DTR"
leave_transmit
keys M-t
for ((i = 0; i < 100; i++)); do
  [ "$(input_marks)" != 0 ] && break
  sleep 0.05
done
[ "$(input_marks)" != 0 ] || fail "test mode's DTR did not come back on DSR"
keys M-t
quit
[ "$(key_changes "$WORK/loop.log" | tail -n 1 | awk '{ print $2 }')" = 0 ] || fail "DTR left up"
echo "PASS"
