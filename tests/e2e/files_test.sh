# Files end to end: a buffer file picked with Alt-B is sent with F1, the
# call entered with Enter is sent through "%0", a mouse click on a box sends
# its buffer, a macro file with a lower-case name is picked with Alt-M, the
# exit saves TONEKEY.CFG, and the next start shows the saved ports and files.
source "$(dirname "$0")/lib.sh"

examples="$(dirname "$(readlink -f "$0")")/../../examples"
cp "$examples"/* "$WORK"/
cat >"$WORK/QSO.BUF" <<'BUF'
!1
CQ DE QX9ZZ
!2
%0 K
BUF
printf 'TNX\r\n' >"$WORK/qso.mac"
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

# Alt-M: C is qso.mac, listed after the capitals.
keys M-m
wait_for " MACRO FILES "
screen_text | grep -qF "C.  qso.mac" || fail "qso.mac not listed"
keys c Enter
wait_gone " MACRO FILES "
screen_row 21 | grep -qF "MACROS  FILE:  qso.mac" || fail "macro file field: '$(screen_row 21)'"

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
# The letter gap after the last mark (45 ticks), then the queue is empty:
# F2 then starts after a word gap.
wait_key_idle "$LOG" 100
keys F2
wait_keyed "$LOG" "CQ DE QX9ZZ DL1ABC K" "F2"

# A left click on box F1 (column 3, row 20) sends buffer 1 again. The tick
# takes a held button once the queue is empty (after the letter gap of F2's
# last K), so the button is held until the echo shows it was taken.
keys -H 1b 5b 3c 30 3b 33 3b 32 30 4d
wait_for "║ CQ DE QX9ZZ %0 K CQ DE QX9ZZ"
keys -H 1b 5b 3c 30 3b 33 3b 32 30 6d
wait_keyed "$LOG" "CQ DE QX9ZZ DL1ABC K CQ DE QX9ZZ" "the click"

# Once the last letter gap has passed the queue is empty, and Esc leaves.
wait_key_idle "$LOG" 100
keys Escape
wait_gone " *** TRANSMIT *** "
keys Escape
wait_for "Do you really want to quit ?  (Y/N)"
keys Y
wait_for "Save changes to .CFG file  ?  (Y/N)"
keys Y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
printf 'RXPORT3\r\nTXPORT2\r\nCTS\r\nqso.mac\r\nQSO.BUF\r\n' >"$WORK/expected.cfg"
cmp -s "$WORK/TONEKEY.CFG" "$WORK/expected.cfg" || fail "TONEKEY.CFG is '$(cat -v "$WORK/TONEKEY.CFG")'"

# The next start reads it back.
tm kill-server
rm -f "$WORK/status.txt"
start_past_help sim "sim:log=$LOG" sim
screen_row 20 | grep -qF "BUFFERS FILE:  QSO.BUF" || fail "buffer file not shown at the next start: '$(screen_row 20)'"
screen_row 21 | grep -qF "MACROS  FILE:  qso.mac" || fail "macro file not shown at the next start: '$(screen_row 21)'"
screen_row 22 | grep -qF "CONFIG  FILE:  TONEKEY.CFG" || fail "config file not shown: '$(screen_row 22)'"
screen_row 24 | grep -qF "RX: COM3/CTS" || fail "receive port: '$(screen_row 24)'"
screen_row 24 | grep -qF "/COM2" || fail "transmit port: '$(screen_row 24)'"
keys Escape
wait_for "(Y/N)"
keys y
[ "$(wait_exit)" = 0 ] || fail "second exit"
echo "PASS"
