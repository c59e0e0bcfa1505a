# The QSO log end to end: a contact entered, Alt-L, the log form with the
# frequency of Hamlib's dummy rig, the record in TONEKEY.ADI; the same
# contact again, shown as made before; the transcript of the demo contact;
# and a log that cannot be written, told in a message box while the
# station goes on.
source "$(dirname "$0")/lib.sh"

# Hamlib's dummy rig on a free loopback port.
rig_pid=""
stop_rig() { if [ -n "$rig_pid" ]; then kill "$rig_pid" 2>/dev/null || true; wait "$rig_pid" 2>/dev/null || true; fi; }
trap 'stop_rig; cleanup' EXIT
command -v rigctld >/dev/null || fail "rigctld is missing (scripts/install-deps installs libhamlib-utils)"
rig_port=""
for attempt in 1 2 3; do
  port=$((20000 + RANDOM % 40000))
  rigctld -m 1 -T 127.0.0.1 -t "$port" &
  rig_pid=$!
  for ((i = 0; i < 50; i++)); do
    if timeout 2 rigctl -m 2 -r "127.0.0.1:$port" F 14025000 2>/dev/null; then rig_port=$port; break 2; fi
    kill -0 "$rig_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_rig
  rig_pid=""
done
[ -n "$rig_port" ] || fail "rigctld did not come up"

start_past_help --demo --transcript QSO.TXT --rigctld "127.0.0.1:$rig_port"
keys Enter
wait_for " NEW CORRESPONDENT "
keys d l 1 a b c Enter 5 7 9 Enter h a n s Enter
wait_gone " NEW CORRESPONDENT "
keys M-l
wait_for " LOG THE CONTACT "
wait_for "Rig: 14.025000 MHz 20m"
screen_text | grep -qF "HIS CALL : DL1ABC" || fail "the form has not his call"
screen_text | grep -qF "FREQUENCY: 14025 " || fail "the form has not the rig's frequency"
# RST RCVD is the field the form starts in.
keys 5 5 9 Enter
wait_for "DL1ABC logged, 14.025000 MHz 20m"
keys x
wait_gone "DL1ABC logged"

adi="$WORK/TONEKEY.ADI"
[ -f "$adi" ] || fail "no TONEKEY.ADI"
header=$(head -6 "$adi")
expected_header="tonekey QSO log
<ADIF_VER:5>3.1.4
<PROGRAMID:7>tonekey
<PROGRAMVERSION:5>$("$TONEKEY" --version | cut -d' ' -f2)"
[ "$(head -4 "$adi")" = "$expected_header" ] || fail "header: $header"
sed -n 5p "$adi" | grep -qE '^<CREATED_TIMESTAMP:15>[0-9]{8} [0-9]{6}$' || fail "CREATED_TIMESTAMP: $header"
[ "$(sed -n 6p "$adi")" = "<EOH>" ] || fail "no <EOH>: $header"
[ "$(wc -l <"$adi")" = 7 ] || fail "not one record: $(cat "$adi")"
today=$(date -u +%Y%m%d)
record='^<CALL:6>DL1ABC <QSO_DATE:8>'$today' <TIME_ON:6>[0-9]{6} <TIME_OFF:6>[0-9]{6} <MODE:2>CW <RST_SENT:3>579 <RST_RCVD:3>559 <NAME:4>HANS <FREQ:9>14\.025000 <BAND:3>20m <EOR>$'
tail -1 "$adi" | grep -qE "$record" || fail "record: $(tail -1 "$adi")"

# The same contact again: the form shows it was made before; Esc goes
# back to the form, Esc leaves it, and nothing is written.
keys M-l
wait_for " LOG THE CONTACT "
keys Enter
wait_for "DL1ABC worked $(date -u +%Y-%m-%d) "
screen_text | grep -qE "DL1ABC worked [0-9-]{10} [0-9]{4}Z on 20m" || fail "the contact made before"
keys Escape
wait_gone "DL1ABC worked"
keys Escape
wait_gone " LOG THE CONTACT "
[ "$(wc -l <"$adi")" = 7 ] || fail "Esc wrote: $(cat "$adi")"

# End clears the box and logs nothing; the form then asks for his call.
keys End
keys M-l
wait_for " LOG THE CONTACT "
keys Enter
wait_for "No call: type his call"
keys Escape
wait_gone " LOG THE CONTACT "
[ "$(wc -l <"$adi")" = 7 ] || fail "End or Alt-L without a call wrote: $(cat "$adi")"

# The transcript holds the demo contact's copy, written while the station runs.
for ((i = 0; i < 300; i++)); do
  grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}Z RX .*[A-Z0-9]{2}' "$WORK/QSO.TXT" 2>/dev/null && break
  sleep 0.05
done
[ "$i" -lt 300 ] || fail "no received line in the transcript: $(cat "$WORK/QSO.TXT" 2>&1)"
keys Escape
wait_for "(Y/N)"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status"
[ "$(tail -c 1 "$WORK/QSO.TXT" | od -An -c | tr -d ' ')" = '\n' ] || fail "the transcript's last line was not ended"
! grep -q transcript "$WORK/stderr.txt" || fail "stderr: $(cat "$WORK/stderr.txt")"
tm kill-server

# As a user who may not write in the directory: the message box gives the
# reason, and the station goes on.
mkdir "$WORK/readonly"
chmod 755 "$WORK" "$WORK/readonly"
STATION_PREFIX="setpriv --reuid=65534 --regid=65534 --clear-groups env -C $WORK/readonly"
rm -f "$WORK/status.txt"
start_past_help sim sim sim
keys Enter
wait_for " NEW CORRESPONDENT "
keys q x 9 z z Enter Enter Enter
wait_gone " NEW CORRESPONDENT "
keys M-l
wait_for " LOG THE CONTACT "
keys Tab Tab 2 0 m Enter
wait_for "Not logged: TONEKEY.ADI: Permission denied"
keys x
wait_gone "Not logged"
# The form stays for another try; Esc leaves it.
screen_text | grep -qF " LOG THE CONTACT " || fail "the form closed after the failed write"
keys Escape
wait_gone " LOG THE CONTACT "
keys Space
wait_for " *** TRANSMIT *** "
keys Escape
wait_gone " *** TRANSMIT *** "
keys Escape
wait_for "(Y/N)"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status after the failed log"
[ ! -e "$WORK/readonly/TONEKEY.ADI" ] || fail "a log was made"
tm kill-server

# Under a file size limit too small for the record: the kernel's SIGXFSZ
# for the station's own write does not end it; the write fails and the
# message box says why.
mkdir "$WORK/small"
STATION_PREFIX="prlimit --fsize=50 -- env -C $WORK/small"
rm -f "$WORK/status.txt"
start_past_help sim sim sim
keys Enter
wait_for " NEW CORRESPONDENT "
keys q x 9 z z Enter Enter Enter
wait_gone " NEW CORRESPONDENT "
keys M-l
wait_for " LOG THE CONTACT "
keys Tab Tab 2 0 m Enter
wait_for "Not logged: TONEKEY.ADI: File too large"
keys x
wait_gone "Not logged"
keys Escape
wait_gone " LOG THE CONTACT "
keys Escape
wait_for "(Y/N)"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status after the log passed the file size limit"
echo "PASS"
