# However the station ends, the terminal comes back and no serial line is
# left raised: the exit dialog, and SIGTERM while it runs.
source "$(dirname "$0")/lib.sh"

# The confirmed exit, on logged simulated ports.
start_past_help "sim:log=$WORK/com1.log" "sim:log=$WORK/com2.log" "sim:loop,log=$WORK/com3.log"
keys Escape
wait_for "(Y/N)"
keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
for n in 1 2 3; do check_log_never_raised "$WORK/com$n.log"; done
check_terminal_restored
stop_tmux

# SIGTERM to a running station.
rm -f "$WORK/status.txt" "$WORK"/com*.log
start_past_help "sim:log=$WORK/com1.log" "sim:log=$WORK/com2.log"
pid=$(station_pid)
[ -n "$pid" ] || fail "no station process"
kill -TERM "$pid"
status=$(wait_exit)
[ "$status" != 0 ] || fail "SIGTERM gave exit status 0"
grep -q "signal" "$WORK/stderr.txt" || fail "no word of the signal on stderr: $(cat "$WORK/stderr.txt")"
for n in 1 2; do check_log_never_raised "$WORK/com$n.log"; done
check_terminal_restored
echo "PASS"
