# Files end to end: a buffer file picked with Alt-B is sent with F1, the
# call entered with Enter is sent through "%0", a mouse click on a box sends
# its buffer, the exit saves TONEKEY.CFG, and the next start shows the saved
# ports and files.
source "$(dirname "$0")/lib.sh"

examples="$(dirname "$(readlink -f "$0")")/../../examples"
cp "$examples"/* "$WORK"/
cat >"$WORK/QSO.BUF" <<'BUF'
!1
CQ DE QX9ZZ
!2
%0 K
BUF
LOG="$WORK/com2.log"
start_past_help sim "sim:log=$LOG" sim

# Alt-B: the menu lists the buffer files by name; C is QSO.BUF.
keys M-b
wait_for " BUFFER FILES "
screen_text | grep -qF "A.  CONTEST.BUF" || fail "CONTEST.BUF not listed first"
screen_text | grep -qF "C.  QSO.BUF" || fail "QSO.BUF not listed"
keys c Enter
wait_gone " BUFFER FILES "
screen_row 20 | grep -qF "BUFFERS FILE:  QSO.BUF" || fail "buffer file field: '$(screen_row 20)'"

# His call, report and name.
keys Enter
wait_for " NEW CORRESPONDENT "
keys d l 1 a b c Enter Enter h a n s Enter
wait_gone " NEW CORRESPONDENT "
screen_row 16 | grep -qF "HIS CALL :  DL1ABC" || fail "call not shown: '$(screen_row 16)'"

# F1 sends buffer 1, F2 the call through %0.
keys Space
wait_for " *** TRANSMIT *** "
keys F1
wait_for "║ CQ DE QX9ZZ"
wait_keyed "$LOG" "CQ DE QX9ZZ" "F1"
sleep 0.5  # the letter gap after the last mark, then the queue is empty
keys F2
wait_keyed "$LOG" "CQ DE QX9ZZ DL1ABC K" "F2"

# A left click on box F1 (column 3, row 20) sends buffer 1 again.
sleep 0.5
keys -H 1b 5b 3c 30 3b 33 3b 32 30 4d
sleep 0.1
keys -H 1b 5b 3c 30 3b 33 3b 32 30 6d
wait_keyed "$LOG" "CQ DE QX9ZZ DL1ABC K CQ DE QX9ZZ" "the click"

# Esc stops what is still queued (the last letter gap), a second Esc leaves.
sleep 0.5
keys Escape
sleep 0.3
if screen_text | grep -qF " *** TRANSMIT *** "; then keys Escape; fi
wait_gone " *** TRANSMIT *** "
keys Escape
wait_for "Do you really want to quit ?  (Y/N)"
keys Y
wait_for "Save changes to .CFG file  ?  (Y/N)"
keys Y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
printf 'RXPORT3\r\nTXPORT2\r\nCTS\r\nQSO.BUF\r\n' >"$WORK/expected.cfg"
cmp -s "$WORK/TONEKEY.CFG" "$WORK/expected.cfg" || fail "TONEKEY.CFG is '$(cat -v "$WORK/TONEKEY.CFG")'"

# The next start reads it back.
tm kill-server
rm -f "$WORK/status.txt"
start_past_help sim "sim:log=$LOG" sim
screen_row 20 | grep -qF "BUFFERS FILE:  QSO.BUF" || fail "buffer file not shown at the next start: '$(screen_row 20)'"
screen_row 22 | grep -qF "CONFIG  FILE:  TONEKEY.CFG" || fail "config file not shown: '$(screen_row 22)'"
screen_row 24 | grep -qF "RX: COM3/CTS" || fail "receive port: '$(screen_row 24)'"
screen_row 24 | grep -qF "/COM2" || fail "transmit port: '$(screen_row 24)'"
keys Escape
wait_for "(Y/N)"
keys y
[ "$(wait_exit)" = 0 ] || fail "second exit"
echo "PASS"
