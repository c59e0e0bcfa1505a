# The speeds in words per minute end to end: at start the status box's top
# border shows the receive speed (25 WPM at the start period) above the
# SPEED field and the transmit speed (24 WPM, the start limits) above the
# TX field, while row 24 keeps every field in its column. In transmit mode
# the first Up goes to 54 and keys shorter marks, Down then goes to 52 and
# keys longer ones, read back from COM2's log; the figures follow each step
# and stay after the return to receive mode.
source "$(dirname "$0")/lib.sh"

rep() {
  local text="" i
  for ((i = 0; i < $2; i++)); do text+=$1; done
  printf '%s' "$text"
}
# Row 23 with the receive and the transmit figure, three columns each.
border() { printf '┌%s %3d WPM %s %3d WPM %s┐' "$(rep ─ 6)" "$1" "$(rep ─ 49)" "$2" "$(rep ─ 4)"; }
status_row() { printf '│ SPEED: 70   SYNCHRO: AUTO F  RX: COM3/CTS    WORD-SEP:  7   TX: %3d/COM2    │' "$1"; }
expect_rows() {
  local rx=$1 tx=$2 wpm=$3 i
  for ((i = 0; i < 100; i++)); do
    [ "$(screen_row 23)" = "$(border "$rx" "$wpm")" ] && [ "$(screen_row 24)" = "$(status_row "$tx")" ] && return 0
    sleep 0.05
  done
  [ "$(screen_row 23)" = "$(border "$rx" "$wpm")" ] || fail "row 23 is '$(screen_row 23)', expected '$(border "$rx" "$wpm")'"
  fail "row 24 is '$(screen_row 24)', expected '$(status_row "$tx")'"
}

LOG="$WORK/com2.log"
start_past_help sim "sim:log=$LOG"
expect_rows 25 70 24
# The bottom border is the port devices' (COM3 has none here); no figure there.
row25=$(screen_row 25)
[[ "$row25" == └*" COM3: none "*┘ && "$row25" != *WPM* ]] || fail "row 25 is '$row25'"

# Keys "ET" and waits for its two marks; prints the runs from E's mark on.
key_et() {
  local before i
  before=$(key_changes "$LOG" | wc -l)
  keys E T
  for ((i = 0; i < 200; i++)); do
    [ "$(key_changes "$LOG" | wc -l)" -ge $((before + 4)) ] && break
    sleep 0.05
  done
  key_changes "$LOG" | tail -n +$((before + 1)) | awk 'NR > 1 { printf "%s%d", sep, $1 - last; sep = " " } { last = $1 } END { print "" }'
}

keys Space
wait_for " *** TRANSMIT *** "
runs=$(key_et)
[ "$runs" = "14 45 42" ] || fail "ET at the start keyed as '$runs'"

keys Up
expect_rows 25 54 25
runs=$(key_et)
[ "$runs" = "13 43 40" ] || fail "ET after Up keyed as '$runs', expected the table's 54"

keys Down
expect_rows 25 52 22
runs=$(key_et)
[ "$runs" = "15 48 45" ] || fail "ET after Down keyed as '$runs', expected the table's 52"

wait_key_idle "$LOG" 60  # T's letter gap is over: the queue is empty
keys Escape
wait_gone " *** TRANSMIT *** "
expect_rows 25 52 22

keys Escape
wait_for "Do you really want to quit ?  (Y/N)"
keys Y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
last=$(key_changes "$LOG" | tail -n 1 | awk '{ print $2 }')
[ "$last" = 0 ] || fail "DTR left high at the end"
check_terminal_restored
echo "PASS"
