# Transmit mode end to end: Space opens the TRANSMIT window, typed CQ is
# keyed on COM2's DTR with the start-up timing (read back from the port's
# log in ticks), Esc stops a transmission, a second Esc goes back to receive
# mode with the screen as it was, and DTR is low at the end.
source "$(dirname "$0")/lib.sh"

LOG="$WORK/com2.log"
start_past_help sim "sim:log=$LOG"
wait_for "TX:  70/COM2"
# The idle line's first samples end an empty character ("/" in the
# CORRECTED window); after that the receive screen stays as it is.
for ((i = 0; i < 100; i++)); do
  screen_row 6 | grep -qF "/" && break
  sleep 0.05
done
receive_screen=$(screen_text)

keys Space
wait_for " *** TRANSMIT *** "
keys C Q
wait_for "║CQ"

changes() { key_changes "$LOG"; }
downs() { changes | awk '$2 == 1' | wc -l; }
ups() { changes | awk '$2 == 0' | wc -l; }

# C and Q: eight marks.
for ((i = 0; i < 200; i++)); do
  if [ "$(downs)" -ge 8 ] && [ "$(ups)" -ge 8 ]; then break; fi
  sleep 0.05
done
[ "$(downs)" -ge 8 ] || fail "only $(downs) key-downs in the log: $(cat "$LOG" 2>/dev/null)"

# Runs between changes, in ticks: mark, gap, mark, ...
runs=$(key_runs "$LOG")
expected="42 12 14 12 42 12 14 45 42 12 42 12 14 12 42"
[ "$runs" = "$expected" ] || fail "CQ keyed as '$runs', expected '$expected'"
[ "$(keyed_text "$LOG")" = "CQ" ] || fail "the log reads '$(keyed_text "$LOG")'"

# A long text, stopped by Esc in the middle: the key line goes up at once.
keys T E S T
wait_for "║CQTEST"
sleep 0.3
keys Escape
sleep 0.2
last=$(changes | tail -n 1 | awk '{ print $2 }')
[ "$last" = 0 ] || fail "key line left down after Esc"
settled=$(changes | wc -l)
sleep 0.5
[ "$(changes | wc -l)" = "$settled" ] || fail "keying went on after Esc"
screen_text | grep -qF " *** TRANSMIT *** " || fail "the first Esc left transmit mode while text was queued"

keys Escape
wait_gone " *** TRANSMIT *** "
[ "$(screen_text)" = "$receive_screen" ] || fail "receive screen not restored after transmit mode"

keys Escape
wait_for "Do you really want to quit ?  (Y/N)"
keys Y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
last=$(changes | tail -n 1 | awk '{ print $2 }')
[ "$last" = 0 ] || fail "DTR left high at the end"
check_terminal_restored
echo "PASS"
