# Alt-L in transmit mode: the log form opens over the TRANSMIT window while
# the text typed before it is keyed on (COM2's log shows the key line going
# on), the keys typed into the form are not keyed, the record is written,
# and transmit mode goes on after the form.
source "$(dirname "$0")/lib.sh"

LOG="$WORK/com2.log"
start_past_help sim "sim:log=$LOG"
keys Enter
wait_for " NEW CORRESPONDENT "
keys d l 1 a b c Enter 5 7 9 Enter h a n s Enter
wait_gone " NEW CORRESPONDENT "

changes() { key_changes "$LOG" | wc -l; }

keys Space
wait_for " *** TRANSMIT *** "
# About 5 s of keying, longer than the form takes to open on a busy machine.
keys T E S T Space T E S T Space T E S T Space T E S T
wait_for "║TEST TEST TEST TEST"
for ((i = 0; i < 200; i++)); do
  [ "$(changes)" -ge 2 ] && break
  sleep 0.02
done
[ "$(changes)" -ge 2 ] || fail "keying did not start"

keys M-l
wait_for " LOG THE CONTACT "
opened=$(changes)
# The key line goes on changing while the form is open.
for ((i = 0; i < 200; i++)); do
  [ "$(changes)" -ge $((opened + 6)) ] && break
  sleep 0.02
done
[ "$(changes)" -ge $((opened + 6)) ] || fail "keying stopped when the form opened: $opened, then $(changes) changes"
screen_text | grep -qF " LOG THE CONTACT " || fail "the form closed"
screen_row 3 | grep -qF "│TEST TEST" || fail "the TRANSMIT window is covered"

# RST RCVD, his name typed afresh in UTF-8, then the band; the digits and
# letters typed are the form's. (u-umlaut is a character; o-umlaut would be
# Alt-V, the top-bit form of a terminal that sends Alt so.)
keys 5 9 9 Up Up End M ü l l e r
wait_for "HIS NAME : Müller "
keys Tab Tab Tab Tab 4 0 m Enter
wait_for "DL1ABC logged, 40m"
keys x
wait_gone "DL1ABC logged"
wait_gone " LOG THE CONTACT "
grep -qE '<CALL:6>DL1ABC .*<RST_SENT:3>579 <RST_RCVD:3>599 <NAME:6>Muller <BAND:3>40m <EOR>$' "$WORK/TONEKEY.ADI" ||
  fail "record: $(cat "$WORK/TONEKEY.ADI")"

# Everything typed before the form is keyed, and nothing typed in it.
wait_keyed "$LOG" "TEST TEST TEST TEST" "transmit mode with the log form"
screen_text | grep -qF "║TEST TEST TEST TEST " || fail "the TRANSMIT window changed: $(screen_row 3)"

# Transmit mode goes on: typed text is keyed again, a word later.
wait_key_idle "$LOG" 100
keys E
wait_keyed "$LOG" "TEST TEST TEST TEST E" "transmit mode after the log form"
wait_key_idle "$LOG" 100
keys Escape
wait_gone " *** TRANSMIT *** "
keys Escape
wait_for "(Y/N)"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status"
[ "$(key_changes "$LOG" | tail -n 1 | awk '{ print $2 }')" = 0 ] || fail "DTR left high at the end"
echo "PASS"
