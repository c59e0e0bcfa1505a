# The tick count keeps to the clock whatever the network asks: for a
# minute a logger sends PTT on and off, speed changes and now and then a
# letter, at random moments, with the line idle between them. Every change
# of the lines in COM2's log carries the tick that made it and the
# microseconds since start; the tick's time (tick x 4369 / 1193182 s) must
# stay as far behind the clock as it was at the first change.
source "$(dirname "$0")/lib.sh"

LOG="$WORK/com2.log"
start_with_cwdaemon --ptt rts,tail=0 sim "sim:log=$LOG"

RANDOM=19
ends=$(($(date +%s) + 60))
while (($(date +%s) < ends)); do
  case $((RANDOM % 6)) in
    0 | 1) send_udp '\033a1' ;;
    2 | 3) send_udp '\033a0' ;;
    4) send_udp "\0332$((10 + RANDOM % 40))" ;;
    5) send_udp 'E' ;;
  esac
  sleep "$((RANDOM % 3)).$((RANDOM % 10))"
done
send_udp '\033a0'
# The last change is in the log before it is read.
send_udp 'E'
for ((i = 0; i < 100; i++)); do
  (($(wc -l <"$LOG") > 0)) && [ "$(tail -n 1 "$LOG" | awk '{ print $3 }')" = 0x00 ] && break
  sleep 0.05
done

changes=$(wc -l <"$LOG")
((changes >= 20)) || fail "only $changes changes of the lines in a minute of requests"
# Drift of each change against the first, in ms; the largest either way.
worst=$(awk 'NR == 1 { first = $2 / 1000 - $1 * 4369000 / 1193182 }
  { d = $2 / 1000 - $1 * 4369000 / 1193182 - first; if (d < 0) d = -d; if (d > worst) { worst = d; at = $0 } }
  END { printf "%d ms at %s", worst, at }' "$LOG")
((${worst%% *} <= 250)) || fail "the tick count left the clock by $worst"
echo "PASS: the tick count within $worst of the clock"
