# A pane smaller than 80 x 25 (79 x 25 here) shows the notice instead of
# the station, and no key the operator cannot see acts: what was being sent
# stops, test mode's DTR goes down, Space, letters and the other keys key
# nothing and open nothing. Esc or Alt-X is read once the screen is back, so what it
# opens is seen (a Y typed blind does not answer it).
source "$(dirname "$0")/lib.sh"

NOTICE="tonekey needs a terminal of at least 80 x 25"
resize() { tm resize-window -t main -x "$1" -y 25; }
lines() { cat "$WORK/com2.log" "$WORK/com3.log" 2>/dev/null | wc -l; }
last_level() { key_changes "$1" | tail -n 1 | cut -d' ' -f2; }

# Keys with no effect while the notice is shown: the logs stay as they
# are, and the notice stays the only thing on the screen.
check_keys_do_nothing() {
  local before
  before=$(lines)
  keys Space C Q F1 M-t Enter Space M M
  sleep 1
  [ "$(lines)" = "$before" ] || fail "keys acted behind the notice: $(tail -n 2 "$WORK/com2.log" | tr '\n' ' ')"
  [ "$(screen_text | grep -cv '^ *$')" = 1 ] || fail "more than the notice on the screen"
  screen_text | grep -qF "$NOTICE" || fail "the notice went"
}

# Too small from the start: the help at start cannot be closed blind.
start_station "sim:log=$WORK/com1.log" "sim:log=$WORK/com2.log" "sim:log=$WORK/com3.log"
resize 79
wait_for "$NOTICE"
keys x
check_keys_do_nothing
resize 80
wait_for " *** HELP *** "
keys x
wait_gone " *** HELP *** "
check_log_never_raised "$WORK/com2.log"
check_log_never_raised "$WORK/com3.log"

# Made too small while sending with test mode on.
keys M-t
wait_for " *** T E S T *** "
keys Space
wait_for " *** TRANSMIT *** "
key_long_text "$WORK/com2.log" 0x01
resize 79
wait_for "$NOTICE"
# The sending stops: the logs go still with both lines down.
before=-1
for ((i = 0; i < 10; i++)); do
  now=$(lines)
  [ "$now" = "$before" ] && break
  before=$now
  sleep 0.5
done
[ "$now" = "$before" ] || fail "keying went on behind the notice"
for log in com2 com3; do
  [ "$(last_level "$WORK/$log.log")" = 0 ] || fail "DTR of ${log^^} left up behind the notice"
done
check_keys_do_nothing
keys Escape
sleep 0.3
screen_text | grep -qF "$NOTICE" || fail "the notice went after Esc"
# Back to 80 x 25: the screen is back, and the Esc kept leaves transmit
# mode (nothing is left to stop).
resize 80
wait_gone " *** TRANSMIT *** "
sleep 0.3
[ "$(lines)" = "$now" ] || fail "keyed after the screen came back"

# Alt-X behind the notice opens the exit dialog only once the screen is
# back; the Y typed meanwhile does not answer it.
resize 79
wait_for "$NOTICE"
keys M-x y
sleep 0.3
resize 80
wait_for "Do you really want to quit ?  (Y/N)"
[ -s "$WORK/status.txt" ] && fail "the station ended on a Y typed behind the notice"
keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
check_log_never_raised "$WORK/com1.log"
[ "$(last_level "$WORK/com2.log")" = 0 ] || fail "DTR of COM2 left up at the end"
check_terminal_restored
echo "PASS"
