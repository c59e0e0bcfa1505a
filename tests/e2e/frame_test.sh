# The station starts with no ports, shows its help over the main screen,
# draws the main screen when the help is closed, and ends with the sign-off.
source "$(dirname "$0")/lib.sh"

start_station
wait_for " *** HELP *** "
screen_text | grep -qF "RECEIVER:" || fail "help has no RECEIVER heading"
screen_text | grep -qF "ESC      -  TX stop / toggle RX mode" || fail "help lacks its last line"

keys x
wait_gone " *** HELP *** "
expect_row() {
  local row=$1 text=$2
  [ "$(screen_row "$row")" = "$text" ] || fail "row $row is '$(screen_row "$row")', expected '$text'"
}
expect_row 1 "┌──────────────── INPUT ──────────────────────────────────────────────────────┐"
expect_row 10 "│                                              │ │  T O N E K E Y v 2.6       │"
expect_row 12 "│                                              │ │────────────────────────────│"
expect_row 15 "│                                              │ ┌─────── CORRESPONDENT ──────┐"
expect_row 17 "│                                              │ │  HIS RST  :  599           │"
expect_row 20 "│ F1 ││ F2 ││ F3 ││ F4 ││ F5 ││ F6 ││ F7 ││ F8 │  BUFFERS FILE:  ....  (ALT-B)"
expect_row 22 " 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F   CONFIG  FILE:  none"
expect_row 24 "│ SPEED: 70   SYNCHRO: AUTO F  RX: COM3/CTS    WORD-SEP:  7   TX:  70/COM2    │"

# Whatever writes on stderr while the station runs (an audio library, say)
# stays off the screen and follows on stderr once the station has ended.
echo "a library said hello" >"/proc/$(station_pid)/fd/2"
sleep 0.2
screen_text | grep -qF "a library said hello" && fail "stderr output reached the screen"

keys Escape
wait_for "Do you really want to quit ?  (Y/N)"
keys n
wait_gone "Do you really want to quit"
keys Escape
wait_for "Do you really want to quit ?  (Y/N)"
keys Y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
[ "$(screen_row 1)" = "73 de Sam - QX9ZZ!" ] || fail "sign-off is '$(screen_row 1)'"
check_terminal_restored
grep -qF "a library said hello" "$WORK/stderr.txt" || fail "stderr output of the run was lost: $(cat "$WORK/stderr.txt")"
echo "PASS"
