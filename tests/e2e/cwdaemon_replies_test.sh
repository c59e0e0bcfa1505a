# Network keying's replies and budgets end to end, with a UDP client that
# reads its replies (tests/e2e/cwdaemon_client.py): a logger's 20 requests
# with a caret are all keyed and answered while another program floods the
# port with 100,000 datagrams a second that ask nothing, from 32 sockets
# in turn (more than the senders the station keeps budgets for); 150 requests at 45
# a second, far more than are keyed meanwhile, are all keyed and answered;
# with text held back (the help screen open) the requests past the
# mailbox's 64 are answered "break" at once and the 64 are keyed and
# answered once the help screen closes.
source "$(dirname "$0")/lib.sh"

CLIENT="$(dirname "$0")/cwdaemon_client.py"
LOG="$WORK/com2.log"
start_with_cwdaemon sim "sim:log=$LOG"
send_udp '\033260'  # the fastest speed: an E keys in about 80 ms
wait_for "TX: 132/COM2"

# Key-downs in the log so far.
downs() { key_changes "$LOG" | awk '$2 == 1 && prev != 1 { n++ } { prev = $2 } END { print n + 0 }'; }
# The replies "TEXT#0\r\n" .. "TEXT#(COUNT-1)\r\n", in order.
expected() { for ((i = 0; i < $2; i++)); do echo "$1#$i\\r\\n"; done; }
# Waits (at most 30 s) until the log shows $1 key-downs.
wait_downs() {
  local i
  for ((i = 0; i < 600; i++)); do
    (($(downs) >= $1)) && return 0
    sleep 0.05
  done
  fail "$(downs) key-downs, waited for $1"
}

# A junk flood does not starve a logger.
before=$(downs)
python3 "$CLIENT" "$CWDAEMON_PORT" 20 20 E --flood 100000 --flood-sockets 32 >"$WORK/flood.txt" || fail "client: $?"
grep -v '^flood ' "$WORK/flood.txt" >"$WORK/replies.txt"
diff <(expected E 20) "$WORK/replies.txt" >&2 || fail "replies during the flood"
read -r _ flooded seconds < <(grep '^flood ' "$WORK/flood.txt")
rate=$(awk -v n="$flooded" -v s="$seconds" 'BEGIN { printf "%d", n / s }')
echo "junk flood: $flooded datagrams in $seconds s ($rate a second)"
((rate >= 50000)) || fail "the flood came to only $rate datagrams a second"
wait_downs $((before + 20))

# 150 requests at 45 a second: more wait for their reply than the station
# once had room for.
before=$(downs)
python3 "$CLIENT" "$CWDAEMON_PORT" 150 45 E >"$WORK/replies.txt" || fail "client: $?"
diff <(expected E 150) "$WORK/replies.txt" >&2 || fail "replies to 150 requests at 45 a second"
wait_downs $((before + 150))
sleep 0.3
(($(downs) == before + 150)) || fail "$(($(downs) - before)) key-downs for 150 Es"

# The help screen holds network text back: the mailbox fills. The 6
# requests it cannot take are answered "break" at once; once the help
# screen closes, the 64 it took are keyed and answered.
keys M-h
wait_for " *** HELP *** "
before=$(downs)
python3 "$CLIENT" "$CWDAEMON_PORT" 70 45 E --wait 20 >"$WORK/held.txt" &
client=$!
for ((i = 0; i < 200; i++)); do
  (($(wc -l <"$WORK/held.txt") >= 6)) && break
  sleep 0.05
done
sleep 0.5  # nothing more comes while the text is held
diff <(for ((i = 64; i < 70; i++)); do echo 'break\r\n'; done) "$WORK/held.txt" >&2 || fail "answers while held"
(($(downs) == before)) || fail "keyed while the help screen was open"
keys x
wait_gone " *** HELP *** "
wait "$client" || fail "client: $?"
diff <(for ((i = 0; i < 6; i++)); do echo 'break\r\n'; done; expected E 64) "$WORK/held.txt" >&2 ||
  fail "answers once the help screen closed"
wait_downs $((before + 64))
echo "PASS"
