# A terminal that takes no more output (its output suspended, a stalled
# connection) holds up every write of the station's. A signal that ends the
# station while it transmits must still take the key line down at once, not
# when the terminal next takes output; the ending completes once it does.
source "$(dirname "$0")/lib.sh"

LOG="$WORK/com2.log"
start_past_help sim "sim:log=$LOG"
keys Space
wait_for " *** TRANSMIT *** "
keys M M M M M M M M M M M M M M M M M M M M
wait_for "MMMMMMMMMMMMMMMMMMMM"
for ((i = 0; i < 100; i++)); do
  if grep -q "0x01" "$LOG" 2>/dev/null; then break; fi
  sleep 0.05
done
grep -q "0x01" "$LOG" || fail "the station never keyed"

# Suspend the terminal's output, as a stalled connection does, and let the
# station's next screen update block in its write.
TTY=$(tm display -p -t main '#{pane_tty}')
flow() { perl -MPOSIX -e 'open(my $t, "+<", $ARGV[0]) or die; POSIX::tcflow(fileno($t), $ARGV[1]) or die' "$TTY" "$1"; }
flow "$(perl -MPOSIX -e 'print POSIX::TCOOFF')"
trap 'flow "$(perl -MPOSIX -e "print POSIX::TCOON")" 2>/dev/null || true; cleanup' EXIT
pid=$(station_pid)
[ -n "$pid" ] || fail "no station process"
keys M
for ((i = 0; i < 100; i++)); do
  if grep -q "tty_write\|wait_woken" /proc/"$pid"/wchan 2>/dev/null; then break; fi
  sleep 0.05
done
# Where the kernel hides what a process waits on (wchan reads 0), give the
# write time to block instead.
wchan=$(cat /proc/"$pid"/wchan 2>/dev/null || echo 0)
if [ "$wchan" = 0 ]; then
  sleep 1
else
  grep -q "tty_write\|wait_woken" <<<"$wchan" || fail "the station's write did not block: $wchan"
fi
kill -TERM "$pid"
sleep 0.3
before=$(wc -l <"$LOG")
last=$(tail -n 1 "$LOG" | awk '{print $3}')
sleep 1.5
after=$(wc -l <"$LOG")
(( last == 0 )) || fail "key line still $last 0.3 s after SIGTERM with the terminal stalled"
[ "$before" = "$after" ] || fail "keyed on after SIGTERM: $(tail -n +"$((before + 1))" "$LOG" | tr '\n' ' ')"

# Output resumed: the station ends as on every signal.
flow "$(perl -MPOSIX -e 'print POSIX::TCOON')"
status=$(wait_exit)
[ "$status" = 143 ] || fail "exit status $status after SIGTERM"
check_terminal_restored
echo "PASS"
