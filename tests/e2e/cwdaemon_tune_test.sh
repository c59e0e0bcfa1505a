# A logger's tune carrier (ESC c) end to end: with --max-key-down 1 a tune
# of 10 s keys DTR for one second of ticks, PTT on RTS around it with its
# lead and tail, and the key-down limit's message says why it ended; ESC 4
# and Esc at the keyboard each end a tune early, with no message and no
# exit dialog. An ending signal in the middle of a carrier drops every line.
source "$(dirname "$0")/lib.sh"

LOG="$WORK/com2.log"
LIMIT="Key line held down too long: released, queue emptied"
start_with_cwdaemon --max-key-down 1 --ptt rts sim "sim:log=$LOG"

# The register as the log last wrote it, as a number; 0 before any write.
register() {
  local last
  last=$(tail -n 1 "$LOG" 2>/dev/null | awk '{ print $3 }')
  echo $((${last:-0}))
}
# Waits (at most 5 s) until DTR is $1.
wait_dtr() {
  local i
  for ((i = 0; i < 250; i++)); do
    (($(register) & 1)) && [ "$1" = 1 ] && return 0
    ! (($(register) & 1)) && [ "$1" = 0 ] && [ -s "$LOG" ] && return 0
    sleep 0.02
  done
  fail "DTR not $1: $(tail -n 3 "$LOG" 2>/dev/null)"
}
# The log from line $1 on, as "tick value" lines.
log_from() { tail -n +"$1" "$LOG" | awk '{ print $1, $3 }'; }

# A tune of 10 s, cut by the limit after 1 s (274 ticks) with its message.
send_udp '\033c10'
wait_dtr 1
wait_for "$LIMIT" 5
wait_dtr 0
log_from 1 >"$WORK/tune.log"
read -r rts_up rts_value < <(sed -n 1p "$WORK/tune.log")
read -r dtr_up dtr_value < <(sed -n 2p "$WORK/tune.log")
read -r dtr_down dtr_down_value < <(sed -n 3p "$WORK/tune.log")
[ "$rts_value $dtr_value $dtr_down_value" = "0x02 0x03 0x02" ] || fail "not RTS, DTR, DTR down: $(cat "$WORK/tune.log")"
((dtr_up - rts_up == 9)) || fail "PTT lead $((dtr_up - rts_up)) ticks, expected 9"
((dtr_down - dtr_up == 274)) || fail "carrier $((dtr_down - dtr_up)) ticks, expected 274 (the limit)"
up_us=$(sed -n 2p "$LOG" | awk '{ print $2 }')
down_us=$(sed -n 3p "$LOG" | awk '{ print $2 }')
awk -v us=$((down_us - up_us)) 'BEGIN { exit !(us >= 990000 && us <= 3000000) }' ||
  fail "DTR was up $((down_us - up_us)) us, expected about a second"
for ((i = 0; i < 100; i++)); do [ "$(register)" = 0 ] && break; sleep 0.02; done
[ "$(register)" = 0 ] || fail "PTT left up after the tune: $(tail -n 2 "$LOG")"
rts_down=$(log_from 1 | tail -n 1 | awk '{ print $1 }')
((rts_down - dtr_down == 28)) || fail "PTT tail $((rts_down - dtr_down)) ticks, expected 28"
keys x
wait_gone "$LIMIT"

# ESC 4 ends a tune early; no message.
lines=$(($(wc -l <"$LOG") + 1))
send_udp '\033c10'
wait_dtr 1
sleep 0.3
send_udp '\0334'
wait_dtr 0
read -r up _ < <(log_from "$lines" | awk '$2 == "0x03"' | head -n 1)
read -r down _ < <(log_from "$lines" | awk 'prev == "0x03" && $2 != "0x03" { print; exit } { prev = $2 }')
((down - up < 274)) || fail "ESC 4 did not end the tune early: $((down - up)) ticks"
sleep 0.3
screen_text | grep -qF "$LIMIT" && fail "the limit's message after ESC 4"

# Esc at the keyboard ends one too, and opens no exit dialog.
for ((i = 0; i < 100; i++)); do [ "$(register)" = 0 ] && break; sleep 0.02; done
lines=$(($(wc -l <"$LOG") + 1))
send_udp '\033c 10'
wait_dtr 1
sleep 0.3
keys Escape
wait_dtr 0
read -r up _ < <(log_from "$lines" | awk '$2 == "0x03"' | head -n 1)
read -r down _ < <(log_from "$lines" | awk 'prev == "0x03" && $2 != "0x03" { print; exit } { prev = $2 }')
((down - up < 274)) || fail "Esc did not end the tune early: $((down - up)) ticks"
sleep 0.3
screen_text | grep -qF "Do you really want to quit" && fail "Esc during a tune opened the exit dialog"
screen_text | grep -qF "$LIMIT" && fail "the limit's message after Esc"

# An ending signal in the middle of a carrier: every line down at once.
for ((i = 0; i < 100; i++)); do [ "$(register)" = 0 ] && break; sleep 0.02; done
send_udp '\033c10'
wait_dtr 1
kill -TERM "$(station_pid)"
status=$(wait_exit)
[ "$status" = 143 ] || fail "exit status $status after SIGTERM"
[ "$(register)" = 0 ] || fail "a line left up after SIGTERM: $(tail -n 1 "$LOG")"
check_terminal_restored
echo "PASS"
