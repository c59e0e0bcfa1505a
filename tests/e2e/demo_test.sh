# The demo station: COM3 receives the built-in CW contact, and the TEXT
# window fills with its words once the synchro has locked on.
source "$(dirname "$0")/lib.sh"

start_past_help --demo

# The TEXT window: columns 4..45 of rows 10..17.
text_window() { screen_text | sed -n '10,17p' | LC_ALL=C.UTF-8 awk '{ printf "%s", substr($0, 4, 42) }'; }

# The first over is "CQ CQ CQ DE QX2ABC QX2ABC QX2ABC PSE K", keyed from
# about 1.5 s on at 24 wpm; give it a minute.
seen=""
for ((i = 0; i < 60 * 4; i++)); do
  copy=$(text_window)
  if grep -qF "CQ CQ" <<<"$copy" && grep -qF "QX2ABC" <<<"$copy"; then
    seen=yes
    break
  fi
  sleep 0.25
done
[ -n "$seen" ] || fail "the TEXT window does not show the demo's call: '$(text_window)'"

# The receive line is echoed in the INPUT window and the synchro has shown
# the speed it locked on.
screen_row 2 | grep -qF "■" || screen_row 3 | grep -qF "■" || fail "no mark samples in the INPUT window"
screen_row 6 | grep -qF "▀" || screen_row 7 | grep -qF "▀" || fail "no patterns in the CORRECTED window"

keys Escape
wait_for "Do you really want to quit ?  (Y/N)"
keys y
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
check_terminal_restored
echo "PASS"
