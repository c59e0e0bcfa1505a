# The operator's own station end to end: --call and --name in the banner,
# the sign-off and the logged record; a bad settings file refused before
# the screen is taken; --wpm keying from the start; and the transmit speed
# written back into the settings file at exit and found again at the next
# start.
source "$(dirname "$0")/lib.sh"

quit_station() {
  keys Escape
  wait_for "Do you really want to quit ?  (Y/N)"
  keys y
  [ "$(wait_exit)" = 0 ] || fail "exit status $(cat "$WORK/status.txt"): $(cat "$WORK/stderr.txt")"
}

restart() {
  tm kill-server >/dev/null 2>&1 || true
  stop_tmux
  rm -f "$WORK/status.txt"
}

# --- The call and name: banner, logged record, sign-off ---------------------
start_past_help --call qx2abc --name Joe sim sim sim
[ "$(screen_row 11)" = "│                                              │ │      ** Q X 2 A B C **     │" ] ||
  fail "banner row: '$(screen_row 11)'"
keys Enter
wait_for " NEW CORRESPONDENT "
keys d l 1 a b c Enter 5 7 9 Enter h a n s Enter
wait_gone " NEW CORRESPONDENT "
keys M-l
wait_for " LOG THE CONTACT "
# No rig: the band is typed (the cursor starts in RST RCVD).
keys Tab Tab 2 0 m Enter
wait_for "DL1ABC logged"
keys x
wait_gone "DL1ABC logged"
record=$(tail -1 "$WORK/TONEKEY.ADI")
case "$record" in
  "<CALL:6>DL1ABC "*"<NAME:4>HANS <BAND:3>20m <STATION_CALLSIGN:6>QX2ABC <OPERATOR:6>QX2ABC <EOR>") ;;
  *) fail "record: $record" ;;
esac
quit_station
[ "$(screen_row 1)" = "73 de Joe - QX2ABC!" ] || fail "sign-off is '$(screen_row 1)'"
check_terminal_restored
# Nothing changed the speed: no settings file was made.
[ ! -e "$XDG_CONFIG_HOME/tonekey" ] && [ ! -e "$WORK/tonekey.conf" ] || fail "a settings file was made: $(ls -R "$XDG_CONFIG_HOME")"

# --- A bad settings file: exit status 2 before the screen is taken ---------
restart
printf '# my station\ncall = QX9ZZ\n\ngrid = JO6\n' >"$WORK/tonekey.conf"
start_station --call QX2ABC sim
status=$(wait_exit)
[ "$status" = 2 ] || fail "a bad settings file: exit status $status"
expected="tonekey: tonekey.conf:4: grid: 'JO6' is not a Maidenhead locator (AA00, AA00aa or AA00aa00, as JO62 or JO62qm)"
[ "$(cat "$WORK/stderr.txt")" = "$expected" ] || fail "stderr: $(cat "$WORK/stderr.txt")"
[ "$(tm display -p -t main '#{alternate_on}')" = 0 ] || fail "the screen was taken"
check_modes_restored

# The one in the configuration directory, when the current directory has none.
restart
rm "$WORK/tonekey.conf"
mkdir -p "$XDG_CONFIG_HOME/tonekey"
printf 'call = QX9ZZ\nlocator = JO62\n' >"$XDG_CONFIG_HOME/tonekey/tonekey.conf"
start_station sim
[ "$(wait_exit)" = 2 ] || fail "a bad settings file in the configuration directory started"
expected="tonekey: $XDG_CONFIG_HOME/tonekey/tonekey.conf:2: unknown key 'locator' (the keys are call, name, grid, power and wpm)"
[ "$(cat "$WORK/stderr.txt")" = "$expected" ] || fail "stderr: $(cat "$WORK/stderr.txt")"
rm -r "$XDG_CONFIG_HOME/tonekey"

# --- --wpm 20: a dot of 60 ms from the start -------------------------------
restart
LOG="$WORK/com2.log"
start_past_help --wpm 20 sim "sim:log=$LOG"
wait_for "TX:  44/COM2"  # the station speed nearest to 20 WPM
keys Space
wait_for " *** TRANSMIT *** "
keys E
wait_key_idle "$LOG" 100
dot=$(key_runs "$LOG" | awk '{ print $1 }')
[ -n "$dot" ] || fail "nothing keyed: $(cat "$LOG" 2>/dev/null)"
# A tick is 4369 / 1193182 s, 3.66 ms.
awk -v ticks="$dot" 'BEGIN { ms = ticks * 4369000 / 1193182; d = ms - 60; exit !(d <= 3.6617 && d >= -3.6617) }' ||
  fail "--wpm 20 keyed a dot of $dot ticks"
keys Escape
wait_gone " *** TRANSMIT *** "
quit_station
check_log_never_raised_after_end() { [ "$(key_changes "$LOG" | tail -n 1 | awk '{ print $2 }')" = 0 ] || fail "DTR left up"; }
check_log_never_raised_after_end
# --wpm given and no file: the speed used is kept for the next start.
kept="$XDG_CONFIG_HOME/tonekey/tonekey.conf"
[ "$(sed -n 2p "$kept")" = "wpm = 20" ] || fail "the configuration directory's file: $(cat "$kept" 2>&1)"
rm -r "$XDG_CONFIG_HOME/tonekey"

# --- The speed kept in the file read, every other line as it was -----------
restart
printf '# my station\ncall = QX9ZZ   \n\nname = Sam\n' >"$WORK/tonekey.conf"
start_past_help sim sim
wait_for "TX:  70/COM2"
keys Space
wait_for " *** TRANSMIT *** "
keys Up
wait_for "TX:  54/COM2"
keys Escape
wait_gone " *** TRANSMIT *** "
quit_station
[ "$(screen_row 1)" = "73 de Sam - QX9ZZ!" ] || fail "sign-off is '$(screen_row 1)'"
printf '# my station\ncall = QX9ZZ   \n\nname = Sam\nwpm = 25\n' | cmp -s - "$WORK/tonekey.conf" ||
  fail "the settings file after the exit: $(cat -A "$WORK/tonekey.conf")"
[ ! -e "$XDG_CONFIG_HOME/tonekey" ] || fail "a second settings file was made"
[ -z "$(ls -A "$WORK" | grep -F .new)" ] || fail "a temporary file was left: $(ls -A "$WORK")"
before=$(stat -c %Y.%i "$WORK/tonekey.conf")

# The next start keys at that speed; unchanged, the file is not written.
restart
start_past_help sim sim
wait_for "TX:  54/COM2"
quit_station
[ "$(stat -c %Y.%i "$WORK/tonekey.conf")" = "$before" ] || fail "the settings file was written again"
grep -qx "wpm = 25" "$WORK/tonekey.conf" || fail "the settings file: $(cat "$WORK/tonekey.conf")"
echo "PASS"
