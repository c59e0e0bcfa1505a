# The mouse end to end: transmit mode turns on the terminal's reporting of
# presses and of moves with a button held (SGR form), and leaving it turns
# them off; a right press on row 18, the band's top row above the boxes,
# stops a transmission; a left press there dragged onto box F1 sends its
# buffer until the button is let go.
source "$(dirname "$0")/lib.sh"

cat >"$WORK/QSO.BUF" <<'BUF'
!1
T
BUF
LOG="$WORK/com2.log"
start_past_help sim "sim:log=$LOG" sim

# The terminal's mouse modes as tmux keeps them for the pane: moves with a
# button held (which takes in presses and releases), SGR form.
mouse_modes() { tm display -p -t main '#{mouse_button_flag}#{mouse_sgr_flag}'; }
wait_modes() {
  local want=$1 i
  for ((i = 0; i < 100; i++)); do
    [ "$(mouse_modes)" = "$want" ] && return 0
    sleep 0.05
  done
  fail "mouse modes $(mouse_modes), expected $want"
}
# An SGR mouse report: button code, 1-based column and row, M (down or
# moved) or m (up).
mouse() { keys -l $'\e'"[<$1;$2;$3$4"; }
changes() { key_changes "$LOG"; }

keys M-b
wait_for " BUFFER FILES "
keys a Enter
wait_gone " BUFFER FILES "
wait_modes 00

keys Space
wait_for " *** TRANSMIT *** "
wait_modes 11

# A right press on row 18 stops what is being keyed.
keys P A R I S Space P A R I S
for ((i = 0; i < 200; i++)); do
  [ "$(changes | awk '$2 == 1' | wc -l)" -ge 2 ] && break
  sleep 0.05
done
mouse 2 10 18 M
sleep 0.3
[ "$(changes | tail -n 1 | awk '{ print $2 }')" = 0 ] || fail "key line left down after the right press on row 18"
settled=$(changes | wc -l)
sleep 0.5
[ "$(changes | wc -l)" = "$settled" ] || fail "keying went on after the right press on row 18"
mouse 2 10 18 m

# A left press on row 18 sends nothing; dragged onto box F1 (row 20) it
# sends buffer 1, a T, again and again until let go.
lines=$(wc -l <"$LOG")
mouse 0 3 18 M
sleep 0.3
[ "$(wc -l <"$LOG")" = "$lines" ] || fail "a left press on row 18 keyed"
mouse 32 3 19 M
mouse 32 3 20 M
for ((i = 0; i < 200; i++)); do
  [ "$(wc -l <"$LOG")" -gt "$lines" ] && break
  sleep 0.05
done
mouse 0 3 20 m
sleep 1
after() { tail -n +"$((lines + 1))" "$LOG" >"$WORK/after.log"; keyed_text "$WORK/after.log"; }
after | grep -qxE 'T( T)*' || fail "the drag onto F1 keyed '$(after)'"
settled=$(wc -l <"$LOG")
sleep 0.5
[ "$(wc -l <"$LOG")" = "$settled" ] || fail "keying went on after the left button was let go"

keys Escape
wait_gone " *** TRANSMIT *** "
wait_modes 00

keys Escape
wait_for "Do you really want to quit ?  (Y/N)"
keys Y
wait_for "Save changes to .CFG file  ?  (Y/N)"
keys N
[ "$(wait_exit)" = 0 ] || fail "exit status"
check_terminal_restored
[ "$(mouse_modes)" = 00 ] || fail "mouse modes left on: $(mouse_modes)"
echo "PASS"
