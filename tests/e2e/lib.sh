# Shared helpers of the end-to-end tests: the real tonekey in tmux at 80x25.
# Source this with the tonekey binary as $1.
set -euo pipefail

TONEKEY=$(readlink -f "$1")
WORK=$(mktemp -d)
# The station reads and writes its settings file in the configuration
# directory: each test has its own, never the user's.
export XDG_CONFIG_HOME="$WORK/config"
# Every tick runs, and each the tick planned as only counting is checked to
# be so (a test may ask for another way).
export TONEKEY_TICK=${TONEKEY_TICK:-verify}
SOCKET="tonekey-e2e-$$"
cat >"$WORK/tmux.conf" <<'CONF'
set -g default-terminal tmux-256color
set -g remain-on-exit on
set -g status off
set -sg escape-time 0
CONF

tm() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }

# Ends this test's tmux server and waits until it is gone (kill-server
# returns before it is), so that the next session starts a server of its
# own instead of reaching the one that is ending.
stop_tmux() {
  tm kill-server >/dev/null 2>&1 || true
  local i answer
  for ((i = 0; i < 250; i++)); do
    answer=$(tm list-sessions 2>&1 || true)
    case "$answer" in *"no server running"* | *"error connecting"*) return 0 ;; esac
    sleep 0.02
  done
  fail "the tmux server did not end: $answer"
}

cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  tm capture-pane -p -t main >&2 || true
  exit 1
}

# Ends a test that cannot run here (a tool or a capability missing) as
# skipped: ctest counts exit status 77 so (SKIP_RETURN_CODE), never as
# passed.
skip() {
  echo "SKIP: $*"
  exit 77
}

# Starts the station in a fresh 80x25 pane with the given arguments. The
# pane's shell records the terminal modes afterwards, then the exit status,
# so whoever sees the status finds the modes written.
# STATION_PREFIX, when set, is a command the station is started through
# (another user, another directory).
start_station() {
  local args="$*"
  cat >"$WORK/run.sh" <<RUN
cd "$WORK"
${STATION_PREFIX:-} "$TONEKEY" $args 2>"$WORK/stderr.txt"
status=\$?
stty -a >"$WORK/stty.txt" 2>&1
echo \$status >"$WORK/status.txt"
sleep 600
RUN
  tm new-session -d -s main -x 80 -y 25 "bash $WORK/run.sh"
}

# Starts the station and closes the help it shows at start.
start_past_help() {
  start_station "$@"
  wait_for " *** HELP *** "
  keys x
  wait_gone " *** HELP *** "
}

screen_text() { tm capture-pane -p -t main; }
screen_colours() { tm capture-pane -p -e -t main; }
screen_row() { screen_text | sed -n "${1}p"; }

# Waits until the screen shows the fixed string $1 (at most $2 seconds).
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "waited ${limit}s for '$text'"
}

wait_gone() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if ! screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "waited ${limit}s for '$text' to go"
}

keys() { tm send-keys -t main "$@"; }

# Waits for the station to end; prints its exit status.
wait_exit() {
  local i
  for ((i = 0; i < 200; i++)); do
    if [ -s "$WORK/status.txt" ]; then
      cat "$WORK/status.txt"
      return 0
    fi
    sleep 0.05
  done
  fail "the station did not end"
}

# The station of this test's pane: the child of the pane's shell (other
# tests may run their own stations from the same binary meanwhile).
station_pid() { pgrep -P "$(tm display -p -t main '#{pane_pid}')" || true; }

# Whether the flag $1 is on in the `stty -a` output in file $2: the word
# itself, not its negation "-$1".
stty_flag_on() { tr -s ' ;\n' '\n' <"$2" | grep -qxF -- "$1"; }

# The terminal's modes are back as the shell had them: line editing, echo
# and flow control on (as `stty -a` recorded them after the station ended).
check_modes_restored() {
  local flag
  for flag in icanon echo ixon; do
    stty_flag_on "$flag" "$WORK/stty.txt" || fail "terminal left without $flag: $(cat "$WORK/stty.txt")"
  done
}

# The terminal is back in its normal mode: the modes as above, the
# alternate screen left, the cursor visible.
check_terminal_restored() {
  check_modes_restored
  [ "$(tm display -p -t main '#{alternate_on}')" = 0 ] || fail "alternate screen still on"
  [ "$(tm display -p -t main '#{cursor_flag}')" = 1 ] || fail "cursor left hidden"
}

# No line of a sim:log shows DTR (bit 0) or RTS (bit 1) raised.
check_log_never_raised() {
  local log=$1 tick micros value
  [ -f "$log" ] || fail "no log $log"
  while read -r tick micros value; do
    if (( value & 3 )); then fail "DTR or RTS raised in $log at tick $tick: $value"; fi
  done <"$log"
}

# Starts an X server on the first free display (-displayfd picks it and
# says which), kept as it is when a client leaves (-noreset: a server that
# resets after one client ends refuses the next); sets xvfb_pid and
# exports DISPLAY once the server answers. With "skip" as $1 a server that
# cannot start skips the test (the machine cannot run it); else it fails.
start_xvfb() {
  local i why
  : >"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.err" &
  xvfb_pid=$!
  for ((i = 0; i < 200; i++)); do
    [ -s "$WORK/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      why="Xvfb did not start: $(cat "$WORK/xvfb.err")"
      [ "${1:-}" = skip ] && skip "$why"
      fail "$why"
    fi
    sleep 0.05
  done
  [ -s "$WORK/display" ] || fail "Xvfb named no display"
  export DISPLAY=":$(tr -d '\n' <"$WORK/display")"
  # The number can come before the server takes clients: wait until it answers.
  for ((i = 0; i < 200; i++)); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer"
}

# Quits the station from receive mode with Esc and Y: it ends with status 0
# and the last line of the sim:log $1 has DTR and RTS down.
quit_with_lines_down() {
  local log=$1 status last
  keys Escape
  wait_for "Do you really want to quit ?  (Y/N)"
  keys Y
  status=$(wait_exit)
  [ "$status" = 0 ] || fail "exit status $status: $(cat "$WORK/stderr.txt")"
  last=$(tail -n 1 "$log" | awk '{ print $3 }')
  (((last & 3) == 0)) || fail "DTR or RTS left up at the end: $last"
}

# The key line (DTR) of a sim:log after each change, as "tick level".
key_changes() {
  local log=$1 tick micros value
  [ -f "$log" ] || return 0
  while read -r tick micros value; do echo "$tick $((value & 1))"; done <"$log"
}

# Runs of the key line between its changes, in ticks, from the first
# key-down: mark, gap, mark, ...
key_runs() {
  key_changes "$1" | awk '
    NR > 1 && $2 == prev { next }
    { if (started) { printf "%s%d", sep, $1 - last; sep = " " } if ($2 == 1) started = 1; last = $1; prev = $2 }
    END { print "" }'
}

# What a log keyed, as text: marks longer than twice a dot are dashes, a gap
# longer than twice the element gap ends a letter, one longer than twice the
# letter gap and a half ends a word. Timing in ticks: dot, element gap, letter gap.
keyed_text() {
  key_runs "$1" | awk -v dot="${2:-14}" -v egap="${3:-12}" -v lgap="${4:-45}" '
    BEGIN {
      n = split("A .- B -... C -.-. D -.. E . F ..-. G --. H .... I .. J .--- K -.- L .-.. M -- N -. O --- " \
                "P .--. Q --.- R .-. S ... T - U ..- V ...- W .-- X -..- Y -.-- Z --.. 0 ----- 1 .---- " \
                "2 ..--- 3 ...-- 4 ....- 5 ..... 6 -.... 7 --... 8 ---.. 9 ----. / -..-. ? ..--.. = -...- " \
                ", --..-- . .-.-.- <AR> .-.-. <SK> ...-.- <SN> ...-.", t, " ")
      for (i = 1; i < n; i += 2) code[t[i + 1]] = t[i]
    }
    function flush() { if (letter != "") { out = out (letter in code ? code[letter] : "[" letter "]"); letter = "" } }
    { for (i = 1; i <= NF; i++) {
        if (i % 2 == 1) letter = letter ($i > 2 * dot ? "-" : ".")
        else if ($i > 1.5 * lgap) { flush(); out = out " " }
        else if ($i > 2 * egap) flush()
      }
      flush(); print out }'
}

# Waits (at most 10 s) until the log $1 has keyed exactly the text $2; $3
# names what keyed it in the failure message; $4..$6 are keyed_text's
# timing, if not the start-up one.
wait_keyed() {
  local log=$1 text=$2 what=$3 i
  shift 3
  for ((i = 0; i < 200; i++)); do
    [ "$(keyed_text "$log" "$@")" = "$text" ] && return 0
    sleep 0.05
  done
  fail "$what keyed '$(keyed_text "$log" "$@")', expected '$text'"
}

# Starts the station past its help with --cwdaemon on a free UDP port
# (tried from one this test's process id picks) and the other arguments;
# sets CWDAEMON_PORT.
start_with_cwdaemon() {
  local attempt
  for ((attempt = 0; attempt < 8; attempt++)); do
    CWDAEMON_PORT=$((20000 + ($$ * 7 + attempt * 131) % 30000))
    rm -f "$WORK/status.txt"
    tm kill-server >/dev/null 2>&1 || true
    start_station "--cwdaemon=$CWDAEMON_PORT" "$@"
    local i
    for ((i = 0; i < 200; i++)); do
      if screen_text | grep -qF " *** HELP *** "; then
        keys x
        wait_gone " *** HELP *** "
        return 0
      fi
      [ -s "$WORK/status.txt" ] && break
      sleep 0.05
    done
    grep -q "cannot listen" "$WORK/stderr.txt" 2>/dev/null || fail "the station did not start: $(cat "$WORK/stderr.txt")"
  done
  fail "no free UDP port found"
}

# Sends one datagram (printf format and arguments) to the station's
# cwdaemon port from a fresh socket.
send_udp() {
  # shellcheck disable=SC2059
  printf "$@" >"/dev/udp/127.0.0.1/$CWDAEMON_PORT"
}

# In a sim:log, RTS (PTT) went up $2 ticks before the first key-down and
# every key-down happened with RTS up; RTS is down at the end.
check_ptt_around_keying() {
  local log=$1 lead=$2 tick micros value prev=0 rtsUp="" dtrUp=""
  while read -r tick micros value; do
    if ((value & 2)) && ! ((prev & 2)) && [ -z "$rtsUp" ]; then rtsUp=$tick; fi
    if ((value & 1)) && ! ((prev & 1)); then
      [ -n "$dtrUp" ] || dtrUp=$tick
      ((value & 2)) || fail "keyed without PTT at tick $tick in $log"
    fi
    prev=$value
  done <"$log"
  [ -n "$rtsUp" ] && [ -n "$dtrUp" ] || fail "no PTT or no keying in $log"
  ((dtrUp - rtsUp == lead)) || fail "PTT lead $((dtrUp - rtsUp)) ticks in $log, expected $lead"
  ! ((prev & 2)) || fail "RTS left up in $log"
}

# Waits (at most 10 s) until the key line of the log $1 is up and has been
# for $2 ticks of the station (1193182 / 4369 a second), timed from the
# log's last write, which is that key-up.
wait_key_idle() {
  local log=$1 ticks=$2 i last changed now
  for ((i = 0; i < 500; i++)); do
    last=$(key_changes "$log" | tail -n 1)
    if [ -n "$last" ] && [ "${last#* }" = 0 ]; then
      changed=$(stat -c %.9Y "$log")
      now=$(date +%s.%N)
      awk -v now="$now" -v changed="$changed" -v ticks="$ticks" \
        'BEGIN { exit !((now - changed) * 1193182 / 4369 >= ticks) }' && return 0
    fi
    sleep 0.02
  done
  fail "the key line of $log was not idle for $ticks ticks; its last change: '$last'"
}

# Types a long text in transmit mode (twenty M) and waits, up to 5 s, until
# LOG shows the control register at VALUE (0x01 keyed, 0x03 keyed under PTT).
key_long_text() {
  local log=$1 value=$2 i
  keys M M M M M M M M M M M M M M M M M M M M
  for ((i = 0; i < 100; i++)); do
    grep -q "$value" "$log" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "$log never read $value"
}

# Starts a PulseAudio server of this test's own with a null sink named
# tonekey_e2e (48 kHz, mono) on a socket in $WORK, and points PULSE_SERVER
# at it; stop_pulse ends it, as does the test's ending. A test that needs
# it and finds no server ends here as skipped.
start_pulse() {
  command -v pulseaudio >/dev/null || skip "pulseaudio is not installed"
  export XDG_RUNTIME_DIR="$WORK/pulse" HOME="$WORK"
  mkdir -p "$XDG_RUNTIME_DIR"
  pulse_socket="$WORK/pulse/native"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -L "module-null-sink sink_name=tonekey_e2e rate=48000 channels=1" \
    -L "module-native-protocol-unix socket=$pulse_socket auth-anonymous=1" >/dev/null 2>&1 &
  pulse_pid=$!
  trap 'stop_pulse; cleanup' EXIT
  local i
  for ((i = 0; i < 100; i++)); do [ -S "$pulse_socket" ] && break; sleep 0.05; done
  [ -S "$pulse_socket" ] || skip "pulseaudio did not come up"
  export PULSE_SERVER="unix:$pulse_socket"
}
stop_pulse() { kill "$pulse_pid" 2>/dev/null || true; wait "$pulse_pid" 2>/dev/null || true; }
