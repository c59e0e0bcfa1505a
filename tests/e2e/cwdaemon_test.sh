# Network keying end to end, with bash's own UDP sockets as senders:
# 10,000 datagrams from four loops as fast as loopback takes them (every
# datagram from a socket of its own, so a sender of its own); the station
# takes at most 250 a second from all senders together, stays responsive
# to the keyboard, keys no more than it took, and an abort ends it with the key line up.
# Then an ending signal in the middle of a transmission drops DTR and the
# PTT on RTS at once. Before all that, a port already taken and bad options
# stop the start plainly.
source "$(dirname "$0")/lib.sh"

LOG="$WORK/com2.log"
start_with_cwdaemon --ptt rts,tail=2000 sim "sim:log=$LOG"
# A second station cannot take the same port, and a bad option stops the
# start; both say why, before any screen is taken.
status=0
out=$("$TONEKEY" "--cwdaemon=$CWDAEMON_PORT" sim 2>&1 </dev/null) || status=$?
[ "$status" = 2 ] && grep -q "cannot listen on 127.0.0.1 port $CWDAEMON_PORT" <<<"$out" || fail "second station on the port: $status '$out'"
status=0
out=$("$TONEKEY" --key rts --ptt rts sim 2>&1 </dev/null) || status=$?
[ "$status" = 2 ] && grep -q "PTT can only be none" <<<"$out" || fail "--key rts --ptt rts: $status '$out'"

send_udp '\033260'  # the fastest speed, so the flood is soon keyed
wait_for "TX: 132/COM2"

started=$(date +%s%N)
for s in 1 2 3 4; do
  (for ((i = 0; i < 2500; i++)); do send_udp 'E'; done) &
done
wait_for " *** TRANSMIT *** "
# The keyboard still counts: Up changes the speed at once.
keys Up
wait_for "TX: 134/COM2" 3
wait
seconds=$(( ($(date +%s%N) - started + 999999999) / 1000000000 ))

# What was taken is on the screen, one E each: at most 250 in any second.
taken=$(screen_text | sed -n '3,8p' | tr -cd 'E' | wc -c)
((taken > 0)) || fail "nothing taken from the flood"
((taken <= 250 * (seconds + 1))) || fail "$taken datagrams taken in $seconds s"

send_udp '\0334'
for ((i = 0; i < 100; i++)); do
  [ "$(key_changes "$LOG" | tail -n 1 | awk '{ print $2 }')" = 0 ] && break
  sleep 0.02
done
[ "$(key_changes "$LOG" | tail -n 1 | awk '{ print $2 }')" = 0 ] || fail "key line down after the abort"
downs=$(key_changes "$LOG" | awk '$2 == 1 && prev != 1 { n++ } { prev = $2 } END { print n + 0 }')
((downs <= taken)) || fail "$downs marks keyed, $taken Es taken"
settled=$(key_changes "$LOG" | wc -l)
sleep 0.5
[ "$(key_changes "$LOG" | wc -l)" = "$settled" ] || fail "keying went on after the abort"
# The station is the operator's now (a key was pressed): it stays open.
screen_text | grep -qF " *** TRANSMIT *** " || fail "transmit mode closed after a key was pressed in it"

# An ending signal in the middle of a mark, PTT up: both lines down. (The
# flood's second may not be over: the text is sent until it is taken.)
for ((i = 0; i < 300; i++)); do
  ((i % 20 == 0)) && send_udp 'TTTTTTTTTT'
  (($(tail -n 1 "$LOG" | awk '{ print $3 }') == 3)) && break
  sleep 0.01
done
(($(tail -n 1 "$LOG" | awk '{ print $3 }') == 3)) || fail "no mark with PTT up to end in"
kill -TERM "$(station_pid)"
status=$(wait_exit)
[ "$status" = 143 ] || fail "exit status $status after SIGTERM"
(($(tail -n 1 "$LOG" | awk '{ print $3 }') == 0)) || fail "a line left up after SIGTERM: $(tail -n 1 "$LOG")"
check_terminal_restored
echo "PASS"
