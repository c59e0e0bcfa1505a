# xlog's keyer as the station hears it: the datagrams a real xlog sent
# (fixtures/xlog_keyer.txt), replayed byte for byte. Each is 80 bytes, its
# request ended by a NUL and followed by stale bytes; the station keys the
# request and nothing after the NUL. Opening xlog's keyer window asks for
# 24 WPM, which the station takes (its nearest speed, 25 WPM); F1 keys
# xlog's CQ and shows it in the TRANSMIT window as it was typed; F3's "++"
# and "--" step the speed around the report; F12's "++++" keys TEST faster
# and the Stop button ends it at once, the key line up.
source "$(dirname "$0")/lib.sh"

FIXTURE="$(dirname "$0")/fixtures/xlog_keyer.txt"
# The datagram named $1 in the fixture, as hex.
datagram() {
  local hex
  hex=$(awk -v name="$1" '$1 == name { print $2 }' "$FIXTURE")
  [ -n "$hex" ] || fail "no datagram '$1' in $FIXTURE"
  printf '%s' "$hex"
}
# Sends the datagram named $1 as it is, in one write.
send_xlog() {
  local hex format="" i
  hex=$(datagram "$1")
  for ((i = 0; i < ${#hex}; i += 2)); do format+="\\x${hex:i:2}"; done
  send_udp "$format"
}

# The fixture still is what xlog sends: 80 bytes, a NUL after the request,
# something other than NULs after that.
for name in open f1 up down stop esc f3 f12; do
  hex=$(datagram "$name")
  ((${#hex} == 160)) || fail "datagram '$name' has $((${#hex} / 2)) bytes, not 80"
  for ((nul = 0; nul < 160; nul += 2)); do [ "${hex:nul:2}" = 00 ] && break; done
  ((nul < 160)) || fail "datagram '$name' has no NUL"
  after=${hex:nul+2}
  [[ "$after" =~ [1-9a-f] ]] || fail "datagram '$name' has nothing after its NUL"
done

LOG="$WORK/com2.log"
start_with_cwdaemon sim "sim:log=$LOG"
# Row 24's TX field and row 23's transmit figure, as speeds_test reads them.
wait_speed() {
  local speed=$1 wpm=$2 i
  for ((i = 0; i < 100; i++)); do
    screen_row 24 | grep -qF "TX: $(printf '%3d' "$speed")/COM2" && screen_row 23 | grep -qF "$(printf '%3d WPM ────┐' "$wpm")" && return 0
    sleep 0.05
  done
  fail "expected TX $speed at $wpm WPM: '$(screen_row 23)' '$(screen_row 24)'"
}
wait_speed 70 24

# The keyer window opens: ESC 2 "24" and stale bytes.
send_xlog open
wait_speed 54 25
# The arrows of its speed field, up and down again: 25 and 24 are the same
# station speed.
send_xlog up
send_xlog down
wait_speed 54 25

# F1: the CQ, shown and keyed as far as the NUL.
send_xlog f1
wait_for " *** TRANSMIT *** "
cq_row=$(printf '║%-69s║' "CQ DE N0CALL N0CALL TEST")
wait_for "$cq_row"
wait_gone " *** TRANSMIT *** " 25
wait_keyed "$LOG" "CQ DE N0CALL N0CALL TEST" "xlog's F1"
# Its dash, to compare with faster ones.
dash=$(key_runs "$LOG" | awk '{ print $1 }')
((dash >= 38 && dash <= 44)) || fail "the C of the CQ starts with a mark of $dash ticks, not a dash at 25 WPM"

# F3: "? ++5NN--001", the report 4 WPM faster; the speed is back after it.
before=$(wc -l <"$LOG")
send_xlog f3
wait_for "$(printf '║%-69s║' "? ++5NN--001")"
wait_gone " *** TRANSMIT *** " 15
tail -n +$((before + 1)) "$LOG" >"$WORK/f3.log"
[ "$(keyed_text "$WORK/f3.log")" = "? 5NN001" ] || fail "xlog's F3 keyed '$(keyed_text "$WORK/f3.log")'"
# The 5's dots are shorter than the ?'s: the runs of ?, a word gap, 5.
read -r -a runs <<<"$(key_runs "$WORK/f3.log")"
((runs[12] < runs[0])) || fail "the 5 keyed with dots of ${runs[12]} ticks, the ? with ${runs[0]}"
wait_speed 54 25

# F12: "++++TEST---- N0CALL N0CALL", TEST 8 WPM faster; the Stop button
# after its T.
before=$(wc -l <"$LOG")
send_xlog f12
for ((i = 0; i < 200; i++)); do
  (($(wc -l <"$LOG") >= before + 2)) && break
  sleep 0.02
done
(($(wc -l <"$LOG") >= before + 2)) || fail "xlog's F12 was not keyed"
send_xlog stop
wait_gone " *** TRANSMIT *** "
[ "$(key_changes "$LOG" | tail -n 1 | awk '{ print $2 }')" = 0 ] || fail "key line left down after xlog's Stop"
settled=$(wc -l <"$LOG")
sleep 0.5
[ "$(wc -l <"$LOG")" = "$settled" ] || fail "keying went on after xlog's Stop"
tail -n +$((before + 1)) "$LOG" >"$WORK/f12.log"
t=$(key_runs "$WORK/f12.log" | awk '{ print $1 }')
((t < dash - 4)) || fail "TEST's T keyed as a mark of $t ticks, the CQ's dashes $dash"
stopped=$(keyed_text "$WORK/f12.log" 10 8 31)
case "TEST N0CALL N0CALL" in
  "$stopped"*) [ "${#stopped}" -le 4 ] || fail "xlog's F12 keyed on to '$stopped' after its Stop" ;;
  *) fail "xlog's F12 keyed '$stopped'" ;;
esac

quit_with_lines_down "$LOG"
echo "PASS"
