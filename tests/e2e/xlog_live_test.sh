# A second real logger keys through the station: Debian's xlog, whose
# keyer talks to a network keyer on 127.0.0.1 port 6789 and nowhere else.
# So the test runs in a private network namespace of its own (it starts
# itself again under `unshare -n`), the station there on port 6789, xlog on
# an X server of the test's own with a fresh HOME (its defaults: callsign
# N0CALL, 24 WPM), its keys sent through the X server as a keyboard's.
# Opening xlog's keyer window (Ctrl-R) sets its speed, 24 WPM, the
# station's nearest, 25; two Ups in its speed field make 26; F1 keys its CQ
# on COM2; a second F1 stopped by Esc leaves the key line up at once.
PATH="$PATH:/usr/sbin:/sbin"  # ip, for a user whose PATH lacks them
source "$(dirname "$0")/lib.sh"
for tool in xlog Xvfb xdotool xdpyinfo unshare ip; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
if [ -z "${TONEKEY_XLOG_NETNS:-}" ]; then
  # A user namespace as well where plain `unshare -n` needs root. The run
  # in the namespace makes a work folder of its own.
  for how in -n -rn; do
    if unshare "$how" true 2>/dev/null; then
      cleanup
      exec env TONEKEY_XLOG_NETNS=1 unshare "$how" bash "$0" "$@"
    fi
  done
  skip "no private network namespace here: $(unshare -n true 2>&1 | head -n 1); $(unshare -rn true 2>&1 | head -n 1)"
fi
# tmux's directory of this test's own: in a user namespace the user is root
# there, and the real root's /tmp/tmux-0 is not its to use.
export TMUX_TMPDIR="$WORK"
ip link set lo up || fail "cannot bring up the namespace's loopback"

xvfb_pid="" xlog_pid=""
stop_x() {
  if [ -n "$xlog_pid" ]; then kill "$xlog_pid" 2>/dev/null || true; wait "$xlog_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  xlog_pid="" xvfb_pid=""
}
trap 'stop_x; cleanup' EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  tm capture-pane -p -t main >&2 || true
  echo "--- xlog's output:" >&2
  tail -n 20 "$WORK/xlog.err" >&2 2>/dev/null || true
  exit 1
}

LOG="$WORK/com2.log"
start_past_help --cwdaemon=6789 sim "sim:log=$LOG"

start_xvfb

# xlog with its directory made already: no first-start dialog.
mkdir -p "$WORK/home/.xlog"
env -u XDG_CONFIG_HOME HOME="$WORK/home" NO_AT_BRIDGE=1 xlog >"$WORK/xlog.err" 2>&1 &
xlog_pid=$!

# Waits (at most 15 s) for a shown window named exactly $1, focuses it;
# sets window.
focus_window() {
  local i
  window=""
  for ((i = 0; i < 300; i++)); do
    kill -0 "$xlog_pid" 2>/dev/null || fail "xlog ended"
    window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    if [ -n "$window" ]; then
      xdotool windowfocus "$window" 2>/dev/null || true
      [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && return 0
    fi
    sleep 0.05
  done
  fail "no window '$1' with the focus"
}
wait_speed() {
  local speed=$1 wpm=$2 i
  for ((i = 0; i < 200; i++)); do
    screen_row 24 | grep -qF "TX: $(printf '%3d' "$speed")/COM2" &&
      screen_row 23 | grep -qF "$(printf '%3d WPM ────┐' "$wpm")" && return 0
    sleep 0.05
  done
  fail "expected TX $speed at $wpm WPM: '$(screen_row 23)' '$(screen_row 24)'"
}

wait_speed 70 24
# Ctrl-R opens the keyer window; a key that came before xlog took keys
# (its window just shown) is pressed again.
for ((attempt = 0; attempt < 3; attempt++)); do
  focus_window xlog
  xdotool key ctrl+r
  for ((i = 0; i < 80; i++)); do
    [ -n "$(xdotool search --onlyvisible --name '^xlog - keyer$' 2>/dev/null || true)" ] && break 2
    sleep 0.05
  done
done
focus_window "xlog - keyer"
wait_speed 54 25
# The speed field has the focus as the window opens.
xdotool key --delay 50 Up Up
wait_speed 56 26

xdotool key F1
wait_for " *** TRANSMIT *** "
wait_for "║CQ DE N0CALL N0CALL TEST "
wait_gone " *** TRANSMIT *** " 25
wait_keyed "$LOG" "CQ DE N0CALL N0CALL TEST" "xlog's F1" 13 11 39

# The second CQ, stopped by Esc after its first letters.
before=$(wc -l <"$LOG")
xdotool key F1
for ((i = 0; i < 300; i++)); do
  (($(wc -l <"$LOG") >= before + 8)) && break
  sleep 0.02
done
(($(wc -l <"$LOG") >= before + 8)) || fail "xlog's second F1 was not keyed"
xdotool key Escape
wait_gone " *** TRANSMIT *** " 3
[ "$(key_changes "$LOG" | tail -n 1 | awk '{ print $2 }')" = 0 ] || fail "key line left down after xlog's Esc"
settled=$(wc -l <"$LOG")
sleep 0.5
[ "$(wc -l <"$LOG")" = "$settled" ] || fail "keying went on after xlog's Esc"
tail -n +$((before + 1)) "$LOG" >"$WORK/second.log"
stopped=$(keyed_text "$WORK/second.log" 13 11 39)
case "CQ DE N0CALL N0CALL TEST" in
  "$stopped"*) [ "$stopped" != "CQ DE N0CALL N0CALL TEST" ] || fail "the second CQ was keyed whole" ;;
  *) fail "the second CQ keyed '$stopped'" ;;
esac

stop_x
quit_with_lines_down "$LOG"
echo "PASS"
