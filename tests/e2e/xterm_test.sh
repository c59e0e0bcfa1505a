# Alt keys in a stock xterm: with xterm's own defaults Alt sets the top bit
# of the character instead of sending ESC first. The station asks for the
# ESC prefix while it runs and gives the terminal its own setting back at
# every ending and stop, and it takes the top-bit forms as Alt keys too,
# unless the terminal answers its query that Alt comes as ESC and the key:
# then a typed o-umlaut is the letter.
#
# The real station runs in a real xterm on an X server of this test's own,
# in a UTF-8 and in a plain C locale, with no resources but the system's
# (HOME is a fresh directory, nothing sets RESOURCE_MANAGER). Keys go in
# through the X server's XTEST extension, as a keyboard's would: xterm
# ignores keys sent to a window directly unless allowSendEvents is set.
# What the station does shows in its simulated port logs (test mode raises
# DTR of COM3), in xterm's log of what the station wrote (the help, the exit
# dialog, the sign-off), and in xterm's answer to a query of the Alt mode
# (DECRQM) that the shell sends after the station has ended or stopped.
# Last, tmux in the xterm: tmux does not pass the station's request on, so
# xterm goes on sending Alt-h as U+00E8, which tmux hands on as it is; nor
# does tmux answer the query, so that stays Alt-h.
source "$(dirname "$0")/lib.sh"
for tool in xterm Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done

xvfb_pid="" xterm_pid=""
stop_x() {
  if [ -n "$xterm_pid" ]; then kill "$xterm_pid" 2>/dev/null || true; wait "$xterm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  xterm_pid="" xvfb_pid=""
}
trap 'stop_x; cleanup' EXIT

fail() {
  echo "FAIL: ${case_name:-}: $*" >&2
  echo "--- stderr of the station:" >&2
  cat "$WORK/stderr.txt" >&2 2>/dev/null || true
  echo "--- the end of xterm's log:" >&2
  tail -c 600 "$WORK/xterm.log" 2>/dev/null | od -c | tail -n 15 >&2 || true
  exit 1
}

start_xvfb skip
mkdir -p "$WORK/home"

# The shell in the xterm runs the station under job control; when it stops,
# the shell records the status and the Alt mode, waits for the file go-on
# and brings it back; at the end it records the status, the modes and the
# Alt mode: 1 set, 2 reset, as xterm answers the query (unless QUERY is 0).
cat >"$WORK/run.sh" <<'RUN'
set -m
ulimit -c 0
cd "$WORK"
alt_mode() {
  [ "$QUERY" = 1 ] || return 0
  local saved reply=""
  saved=$(stty -g)
  stty raw -echo
  printf '\033[?1036$p' >/dev/tty
  IFS= read -r -t 5 -d y reply || true
  stty "$saved"
  reply=${reply##*;}
  echo "${reply%\$}"
}
"$TONEKEY" $ARGS 2>"$WORK/stderr.txt"
status=$?
while [ "$status" -ge 148 ] && [ "$status" -le 150 ]; do
  alt_mode >"$WORK/mode-stopped.txt"
  echo "$status" >"$WORK/stopped.txt"
  while [ ! -e "$WORK/go-on" ]; do sleep 0.05; done
  rm -f "$WORK/go-on"
  fg
  status=$?
done
stty -a >"$WORK/stty.txt" 2>&1
alt_mode >"$WORK/mode.txt"
echo "$status" >"$WORK/status.txt"
sleep 600
RUN

# Starts the case named $1: the station in a fresh 80x25 xterm, in the
# locale $2 (LANG), with the station's arguments after that. The xterm takes
# the options in the array xterm_options; with IN_TMUX=1 the station runs in
# tmux in the xterm.
xterm_options=()
start_xterm() {
  case_name=$1
  local locale=$2 i query=1
  shift 2
  stop_xterm
  rm -f "$WORK"/*.txt "$WORK"/*.log "$WORK/go-on"
  local command=(bash "$WORK/run.sh")
  if [ "${IN_TMUX:-0}" = 1 ]; then
    command=(tmux -L "$SOCKET" -f "$WORK/tmux.conf" new-session -s main "bash $WORK/run.sh")
    query=0  # tmux does not answer the query
  fi
  env -u LC_ALL -u LC_CTYPE -u LANGUAGE -u XENVIRONMENT -u XAPPLRESDIR -u XUSERFILESEARCHPATH -u TMUX \
    HOME="$WORK/home" LANG="$locale" WORK="$WORK" TONEKEY="$TONEKEY" ARGS="$*" QUERY=$query \
    xterm -geometry 80x25 "${xterm_options[@]}" -l -lf "$WORK/xterm.log" -e "${command[@]}" 2>"$WORK/xterm.err" &
  xterm_pid=$!
  # Its window, focused, so that the keyboard's keys go to it.
  window=""
  for ((i = 0; i < 400; i++)); do
    kill -0 "$xterm_pid" 2>/dev/null || fail "xterm ended: $(cat "$WORK/xterm.err")"
    [ -n "$window" ] || window=$(xdotool search --pid "$xterm_pid" 2>/dev/null | head -n 1 || true)
    if [ -n "$window" ]; then
      xdotool windowfocus "$window" 2>/dev/null || true
      [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && break
    fi
    sleep 0.05
  done
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] || fail "the xterm window did not get the focus"
  wait_written " *** HELP *** " 1
}

stop_xterm() {
  if [ -n "$xterm_pid" ]; then kill "$xterm_pid" 2>/dev/null || true; wait "$xterm_pid" 2>/dev/null || true; fi
  xterm_pid=""
}

xkeys() { xdotool key --delay 20 "$@"; }

# How often the station has written the fixed string $1.
written() { grep -aoF -- "$1" "$WORK/xterm.log" 2>/dev/null | wc -l; }

# Waits (at most 10 s) until the station has written $1 at least $2 times.
wait_written() {
  local i
  for ((i = 0; i < 200; i++)); do
    (($(written "$1") >= $2)) && return 0
    sleep 0.05
  done
  fail "'$1' written $(written "$1") times, expected $2"
}

# Waits (at most 10 s) until DTR of the log $1 is at level $2.
wait_dtr() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(key_changes "$1" | tail -n 1 | cut -d' ' -f2)" = "$2" ] && return 0
    sleep 0.05
  done
  fail "DTR of $1 is not $2: $(key_changes "$1" | tail -n 3 | tr '\n' ' ')"
}

# Waits for the shell to record the file $1; prints it.
wait_file() {
  local i
  for ((i = 0; i < 200; i++)); do
    if [ -s "$WORK/$1" ]; then
      cat "$WORK/$1"
      return 0
    fi
    sleep 0.05
  done
  fail "no $1"
}

ports() { echo "sim:log=$WORK/com1.log sim:log=$WORK/com2.log sim:log=$WORK/com3.log"; }

# The exit dialog by Alt-X, confirmed: the station ends with status 0 and
# its sign-off, the terminal in its modes and with its Alt mode back as
# $1 (2: xterm's own default, off; nothing: not asked).
exit_by_alt_x() {
  local status
  xkeys alt+x
  wait_written "(Y/N)" 1
  xkeys y
  status=$(wait_file status.txt)
  [ "$status" = 0 ] || fail "exit status $status"
  wait_written "73 de" 1
  check_modes_restored
  [ -z "$1" ] || [ "$(wait_file mode.txt)" = "$1" ] || fail "Alt mode after the ending: '$(cat "$WORK/mode.txt")', expected $1"
  check_log_never_raised "$WORK/com2.log"
  [ "$(key_changes "$WORK/com3.log" | tail -n 1 | cut -d' ' -f2)" = 0 ] || fail "DTR of COM3 left raised"
}

# UTF-8, xterm's defaults: test mode, help, test mode again, a stop and a
# continue, test mode, exit.
start_xterm "UTF-8, xterm's defaults" C.UTF-8 $(ports)
(($(written $'\e[?1036s\e[?1036h\e[?1036$p') == 1)) || fail "the station did not ask for Alt as an ESC prefix and how it comes"
xkeys x alt+t
wait_dtr "$WORK/com3.log" 1
xkeys alt+h
wait_written " *** HELP *** " 2
xkeys x alt+t
wait_dtr "$WORK/com3.log" 0
pid=$(pgrep -P "$(pgrep -P "$xterm_pid" | head -n 1)" || true)
[ -n "$pid" ] || fail "no station process"
kill -TSTP "$pid"
[ "$(wait_file stopped.txt)" = 148 ] || fail "stop status $(cat "$WORK/stopped.txt")"
[ "$(wait_file mode-stopped.txt)" = 2 ] || fail "Alt mode while stopped: '$(cat "$WORK/mode-stopped.txt")', expected 2"
touch "$WORK/go-on"
wait_written $'\e[?1036s\e[?1036h\e[?1036$p' 2
# xterm has answered that Alt now comes as an ESC prefix: o-umlaut typed in
# the log form's name field is the letter, not Alt-V; Alt keys still work.
xkeys alt+l
wait_written " LOG THE CONTACT " 1
xkeys Down M odiaeresis
wait_written "ö" 1
xkeys Escape
xkeys alt+t
wait_dtr "$WORK/com3.log" 1
exit_by_alt_x 2

# A plain C locale: xterm sends 8-bit bytes, the station draws with the
# terminal's line set.
start_xterm "C locale, xterm's defaults" C $(ports)
xkeys x alt+t
wait_dtr "$WORK/com3.log" 1
xkeys alt+h
wait_written " *** HELP *** " 2
xkeys x
exit_by_alt_x 2

# A crash gives the setting back too.
start_xterm "a crash" C.UTF-8 $(ports)
xkeys x alt+t
wait_dtr "$WORK/com3.log" 1
pid=$(pgrep -P "$(pgrep -P "$xterm_pid" | head -n 1)" || true)
[ -n "$pid" ] || fail "no station process"
kill -SEGV "$pid"
[ "$(wait_file status.txt)" = 139 ] || fail "status after SIGSEGV $(cat "$WORK/status.txt")"
[ "$(wait_file mode.txt)" = 2 ] || fail "Alt mode after the crash: '$(cat "$WORK/mode.txt")', expected 2"
wait_dtr "$WORK/com3.log" 0
check_modes_restored

# An xterm set to send ESC already gets that setting back, not xterm's
# default.
xterm_options=(-xrm "*metaSendsEscape: true")
start_xterm "metaSendsEscape set" C.UTF-8 $(ports)
xkeys x alt+t
wait_dtr "$WORK/com3.log" 1
exit_by_alt_x 1
xterm_options=()

# tmux in the xterm: Alt comes as the top-bit character.
IN_TMUX=1 start_xterm "tmux in the xterm" C.UTF-8 $(ports)
xkeys x alt+t
wait_dtr "$WORK/com3.log" 1
xkeys alt+h
wait_written " *** HELP *** " 2
xkeys x
exit_by_alt_x ""
stop_xterm
echo "PASS"
