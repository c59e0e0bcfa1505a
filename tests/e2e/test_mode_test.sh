# Test mode on one interface for receiving and transmitting, the usual
# set-up: the DTR that test mode raises keys the transmitter, so the
# key-down limit (--max-key-down 1) takes it down after a second, test mode
# ends and a message says why. While the transmit port is another, test
# mode's DTR stays up as long as test mode is on, and the screen says so.
# The ports are chosen with the keys, whatever the station starts on.
source "$(dirname "$0")/lib.sh"

LOG="$WORK/com1.log"
LABEL=" TEST MODE: Alt-T ENDS IT "
NOTICE=" *** T E S T *** "
MESSAGE="Test mode off: DTR of COM1 was up 1 s, the key-down limit"
# COM1's DTR as the log last wrote it; 0 before any write.
dtr() { local last; last=$(key_changes "$LOG" | tail -n 1); echo "${last#* }" | sed 's/^$/0/'; }

# Transmit mode's Alt-N: the transmit port.
transmit_on() {
  keys Space
  wait_for " *** TRANSMIT *** "
  keys "M-$1"
  wait_for "TX:  70/COM$1"
  keys Escape
  wait_gone " *** TRANSMIT *** "
}

start_past_help --max-key-down 1 "sim:log=$LOG" sim

# Receiving on COM1 and transmitting on COM2: test mode's DTR keys nothing
# there and stays up, with both notices.
transmit_on 2
keys M-1
wait_for "RX: COM1/CTS"
keys M-t
wait_for "$NOTICE"
wait_for "$LABEL"
for ((i = 0; i < 100; i++)); do [ "$(dtr)" = 1 ] && break; sleep 0.05; done
[ "$(dtr)" = 1 ] || fail "test mode did not raise DTR of COM1: $(cat "$LOG" 2>/dev/null)"
sleep 2
[ "$(dtr)" = 1 ] || fail "test mode's DTR dropped on a port that is not the transmit port"
screen_text | grep -qF "$LABEL" || fail "the label went while test mode is on"
keys M-t
wait_gone "$LABEL"
wait_gone "$NOTICE"
[ "$(dtr)" = 0 ] || fail "Alt-T off left DTR up"

# COM1 the transmit port too.
transmit_on 1

lines_before=$(wc -l <"$LOG")
keys M-t
wait_for "$MESSAGE" 15
# The log after Alt-T: up, then down 274 ticks (1 s of ticks, rounded up)
# later, about a second later on the clock.
tail -n +"$((lines_before + 1))" "$LOG" >"$WORK/test.log"
[ "$(key_changes "$WORK/test.log" | tr '\n' ' ')" = "$(key_changes "$WORK/test.log" | head -n 2 | tr '\n' ' ')" ] ||
  fail "more than an up and a down after Alt-T: $(cat "$WORK/test.log")"
read -r up_tick up_us up_value < <(sed -n 1p "$WORK/test.log")
read -r down_tick down_us down_value < <(sed -n 2p "$WORK/test.log")
[ "$up_value" = 0x01 ] && [ "$down_value" = 0x00 ] || fail "not DTR up then down: $(cat "$WORK/test.log")"
((down_tick - up_tick == 274)) || fail "DTR was up $((down_tick - up_tick)) ticks, expected 274"
awk -v us=$((down_us - up_us)) 'BEGIN { exit !(us >= 990000 && us <= 3000000) }' ||
  fail "DTR was up $((down_us - up_us)) us, expected about a second"
# While the message waits for its key, test mode is over: its notices are
# gone from the screen (under the box and beside it).
screen_row 12 | grep -qF "*** T E S T ***" && fail "the test notice is still up"
keys x
wait_gone "$MESSAGE"
screen_text | grep -qF "$NOTICE" && fail "the test notice came back"
screen_text | grep -qF "$LABEL" && fail "the label came back"
screen_row 12 | grep -qF "│────────────────────────────│" || fail "the banner's rule not restored: $(screen_row 12)"
sleep 0.5
[ "$(wc -l <"$LOG")" = "$((lines_before + 2))" ] || fail "the line moved after the limit: $(tail -n 3 "$LOG")"

# Test mode again: the limit holds again.
keys M-t
wait_for "$MESSAGE" 15
keys x
wait_gone "$MESSAGE"

keys M-x
wait_for "Do you really want to quit ?  (Y/N)"
keys y
wait_for "Save changes to .CFG file  ?  (Y/N)"
keys n
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
[ "$(dtr)" = 0 ] || fail "DTR left up at the end"
check_terminal_restored
echo "PASS"
