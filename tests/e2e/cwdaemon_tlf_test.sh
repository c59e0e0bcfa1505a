# A real logger keys through the station: TLF, set up for a network keyer
# on the station's cwdaemon port, sends its start-up settings and then its
# CQ on F1; the station opens the TRANSMIT window, keys the CQ on COM2 at
# the speed TLF asked for (40 wpm: station speed 92), with PTT on RTS, and
# closes the window when done. A second CQ stopped with TLF's Esc (its
# ESC 4) leaves the key line up at once.
source "$(dirname "$0")/lib.sh"
command -v tlf >/dev/null || fail "tlf is not installed (scripts/install-deps)"

LOG="$WORK/com2.log"
start_with_cwdaemon --ptt rts sim "sim:log=$LOG"

mkdir -p "$WORK/tlf/rules"
cat >"$WORK/tlf/logcfg.dat" <<CFG
CALL=QX9ZZ
NETKEYER
NETKEYERHOST=127.0.0.1
NETKEYERPORT=$CWDAEMON_PORT
CWSPEED=40
CONTEST=mini
LOGFILE=qso.log
CFG
printf 'CONTEST_MODE\nF1=CQ DE %% K\n' >"$WORK/tlf/rules/mini"
: >"$WORK/tlf/qso.log"  # an existing log: no "press any key" at start
tm new-session -d -s tlf -x 80 -y 25 "cd '$WORK/tlf' && tlf -n -r 2>'$WORK/tlf/stderr.txt'; sleep 600"
tlf_screen() { tm capture-pane -p -t tlf; }
# A first start shows its notes for a few seconds and waits for a key.
for ((i = 0; i < 400; i++)); do
  tlf_screen | grep -qF "S=40" && break
  if tlf_screen | grep -qF "Press any key"; then tm send-keys -t tlf x; fi
  sleep 0.05
done
tlf_screen | grep -qF "S=40" || { tlf_screen >&2; fail "TLF did not start"; }

# TLF's start-up settings: its speed of 40 wpm is station speed 92.
wait_for "TX:  92/COM2"

tm send-keys -t tlf F1
wait_for " *** TRANSMIT *** "
wait_for "║CQ DE QX9ZZ K"
wait_keyed "$LOG" "CQ DE QX9ZZ K" "TLF's CQ" 8 8 27
wait_gone " *** TRANSMIT *** "
check_ptt_around_keying "$LOG" 9

# The second CQ, stopped after its first letters.
before=$(wc -l <"$LOG")
tm send-keys -t tlf F1
for ((i = 0; i < 200; i++)); do
  (($(wc -l <"$LOG") >= before + 8)) && break
  sleep 0.02
done
tm send-keys -t tlf Escape
wait_gone " *** TRANSMIT *** "
dtr_changes() { key_changes "$LOG" | awk 'NR == 1 || $2 != prev { n++ } { prev = $2 } END { print n + 0 }'; }
settled=$(dtr_changes)
[ "$(key_changes "$LOG" | tail -n 1 | awk '{ print $2 }')" = 0 ] || fail "key line left down after TLF's Esc"
sleep 0.5
[ "$(dtr_changes)" = "$settled" ] || fail "keying went on after TLF's Esc"
(($(tail -n 1 "$LOG" | awk '{ print $3 }') == 0)) || fail "PTT not dropped after its tail"
tail -n +$((before + 1)) "$LOG" >"$WORK/second.log"
stopped=$(keyed_text "$WORK/second.log" 8 8 27)
case "CQ DE QX9ZZ K" in
  "$stopped"*) [ "$stopped" != "CQ DE QX9ZZ K" ] || fail "the second CQ was keyed whole" ;;
  *) fail "the second CQ keyed '$stopped'" ;;
esac

tm kill-session -t tlf
quit_with_lines_down "$LOG"
echo "PASS"
