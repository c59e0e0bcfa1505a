#!/bin/bash
# What receiving live from a sound server costs, all in: the station on
# audio:device=bench.monitor (the monitor of the server's null sink "bench",
# 48 kHz mono) while a player plays keyed CW into that sink (20 WPM at
# +10 dB, looping), beside multimon-ng (MORSE_CW) reading the same monitor
# through parec, one after the other over the same number of seconds.
#
# The station's sidetone plays into a null sink of its own ("sidetone",
# loaded here), as an operator's sidetone goes to the speakers and not
# into the receiver's input. The idle station (sim sim sim) on the same
# server over the same seconds is the floor the receiving station's CPU
# is set against: what it costs over that is the receiving's.
#
# Each figure is a percentage of one core from the threads' time on a CPU
# (/proc/PID/task/*/schedstat). The server's share is what the server spends
# over what it spends with the player alone, measured just before. Wake-ups
# are the context switches of the listener's own threads a second, and
# are shown for each of the receiving station's threads.
#
# The server is the one PULSE_SERVER names (unix:SOCKET); bench/run-all.sh
# starts one with the null sink and passes it in.
#
#   PULSE_SERVER=unix:SOCKET audio_live_pulse.sh PATH_TO_TONEKEY [SECONDS]
set -euo pipefail
set -m  # each background job a process group of its own, ended as one
tonekey=$(realpath "$1")
seconds=${2:-30}
socket=${PULSE_SERVER#unix:}
[ -S "$socket" ] || { echo "audio_live_pulse: no server at PULSE_SERVER=$PULSE_SERVER" >&2; exit 2; }
server=$(pgrep -f -- "socket=$socket" | head -1)
[ -n "$server" ] || { echo "audio_live_pulse: cannot find the server's process" >&2; exit 2; }

dir=$(mktemp -d /tmp/tonekey-audio-pulse-XXXXXX)
tmux_socket="tonekey-audio-pulse-$$"
player=""
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  [ -n "$player" ] && kill -- -"$player" 2>/dev/null || true
  [ -n "${module:-}" ] && pactl unload-module "$module" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# The CPU time (ns) of all threads of the given processes.
cpu_ns() {
  local total=0 pid t
  for pid in "$@"; do
    for t in /proc/"$pid"/task/*/schedstat; do
      read -r on _ <"$t" 2>/dev/null || continue
      total=$((total + on))
    done
  done
  echo "$total"
}
# The time (ns) of the station's capture thread, named "audio capture".
capture_ns() {
  local t total=0
  for t in /proc/"$1"/task/*; do
    [ "$(cat "$t/comm" 2>/dev/null)" = "audio capture" ] || continue
    read -r on _ <"$t/schedstat" && total=$((total + on))
  done
  echo "$total"
}
capture_switches() {
  local t
  for t in /proc/"$1"/task/*; do
    [ "$(cat "$t/comm" 2>/dev/null)" = "audio capture" ] || continue
    awk '/ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status"
    return
  done
  echo 0
}
# Their context switches.
switches() {
  local total=0 pid t v n
  for pid in "$@"; do
    for t in /proc/"$pid"/task/*/status; do
      v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t" 2>/dev/null || echo 0)
      n=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t" 2>/dev/null || echo 0)
      total=$((total + ${v:-0} + ${n:-0}))
    done
  done
  echo "$total"
}
# Each thread of a process: "TID NAME SWITCHES CPU_NS", the main thread
# named foreground.
threads_of() {
  local t id name
  for t in /proc/"$1"/task/*; do
    id=${t##*/}
    name=$(cat "$t/comm" 2>/dev/null || echo gone)
    [ "$id" = "$1" ] && name=foreground
    echo "$id ${name// /_} $(awk '/ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null || echo 0)" \
      "$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)"
  done
}
# What each thread did between two threads_of lists over span ns.
thread_rates() {
  awk -v span="$3" 'NR == FNR { s[$1] = $3; c[$1] = $4; next }
    { printf " %s %.1f/s %.3f%%;", $2, ($3 - s[$1]) / span * 1e9, 100 * ($4 - c[$1]) / span }' "$1" "$2"
}
now_ns() { date +%s%N; }
percent() { awk -v ns="$1" -v span="$2" 'BEGIN { printf "%.4f", 100 * ns / span }'; }

# A minute of keying, played over and over as 16-bit mono at 48 kHz.
text="CQ CQ DE QX2ABC QX2ABC K QY7XYZ DE QX2ABC GM UR RST 579 NAME TOM QTH OSLO HW CPY K "
"$tonekey" make-recording --audio "$dir/cw.wav" --text "$text$text$text" --rate 48000 --snr 10 --wpm 20
tail -c +45 "$dir/cw.wav" >"$dir/cw.raw"
(while :; do cat "$dir/cw.raw"; done | pacat --playback --device=bench --rate=48000 --channels=1 --format=s16le \
  --latency-msec=100 2>/dev/null) &
player=$!
module=$(pactl load-module module-null-sink sink_name=sidetone rate=48000 channels=1)
sleep 2

# The server over seconds with only the player: its floor.
s0=$(cpu_ns "$server"); t0=$(now_ns)
sleep "$seconds"
serverFloor=$(percent $(($(cpu_ns "$server") - s0)) $(($(now_ns) - t0)))

# A station on the given receive port, its pid in station.
start_station() {
  tmux -L "$tmux_socket" new-session -d -x 80 -y 25 \
    "cd '$dir' && PULSE_SERVER='$PULSE_SERVER' PULSE_SINK=sidetone '$tonekey' sim sim $1 2>'$dir/stderr'"
  station=""
  for _ in $(seq 100); do
    station=$(pgrep -f -- "^$tonekey sim sim $1" | head -1 || true)
    [ -n "$station" ] && tmux -L "$tmux_socket" capture-pane -p | grep -q '\*\*\* HELP \*\*\*' && break
    sleep 0.1
  done
  [ -n "$station" ] || { echo "audio_live_pulse: the station did not start" >&2; cat "$dir/stderr" >&2; exit 1; }
  tmux -L "$tmux_socket" send-keys x
  sleep 3
}

# The idle station, with its sidetone on the same server.
start_station sim
a0=$(cpu_ns "$station"); s0=$(cpu_ns "$server"); t0=$(now_ns)
sleep "$seconds"
idleCpu=$(percent $(($(cpu_ns "$station") - a0)) $(($(now_ns) - t0)))
idleServer=$(percent $(($(cpu_ns "$server") - s0)) $(($(now_ns) - t0)))
tmux -L "$tmux_socket" kill-server 2>/dev/null || true
sleep 1

# The station receiving.
start_station audio:device=bench.monitor
threads_of "$station" >"$dir/threads.0"
a0=$(cpu_ns "$station"); s0=$(cpu_ns "$server"); w0=$(switches "$station"); c0=$(capture_ns "$station")
cw0=$(capture_switches "$station"); t0=$(now_ns)
sleep "$seconds"
a1=$(cpu_ns "$station"); s1=$(cpu_ns "$server"); w1=$(switches "$station"); c1=$(capture_ns "$station")
cw1=$(capture_switches "$station"); t1=$(now_ns)
span=$((t1 - t0))
threads_of "$station" >"$dir/threads.1"
threadRates=$(thread_rates "$dir/threads.0" "$dir/threads.1" "$span")
stationCpu=$(percent $((a1 - a0)) $span)
stationServer=$(percent $((s1 - s0)) $span)
captureCpu=$(percent $((c1 - c0)) $span)
captureWakeups=$(awk -v w=$((cw1 - cw0)) -v s=$span 'BEGIN { printf "%.1f", w / s * 1e9 }')
stationWakeups=$(awk -v w=$((w1 - w0)) -v s=$span 'BEGIN { printf "%.1f", w / s * 1e9 }')
heard=no
tmux -L "$tmux_socket" capture-pane -p | grep -qE '(69[5-9]|70[0-5]) Hz' && heard=yes
screen=$(tmux -L "$tmux_socket" capture-pane -p)
tmux -L "$tmux_socket" kill-server 2>/dev/null || true
sleep 1

# multimon-ng on the same monitor, through parec at its own rate.
(parec --device=bench.monitor --rate=22050 --channels=1 --format=s16le --raw 2>/dev/null |
  multimon-ng -q -a MORSE_CW -t raw - >"$dir/multimon.txt" 2>/dev/null) &
peer=$!
sleep 3
peers=$(pgrep -f -- "parec --device=bench.monitor" | head -1) ; peers="$peers $(pgrep -x multimon-ng | head -1)"
m0=$(cpu_ns $peers); s0=$(cpu_ns "$server"); w0=$(switches $peers); t0=$(now_ns)
sleep "$seconds"
m1=$(cpu_ns $peers); s1=$(cpu_ns "$server"); w1=$(switches $peers); t1=$(now_ns)
span=$((t1 - t0))
peerCpu=$(percent $((m1 - m0)) $span)
peerServer=$(percent $((s1 - s0)) $span)
peerWakeups=$(awk -v w=$((w1 - w0)) -v s=$span 'BEGIN { printf "%.1f", w / s * 1e9 }')
# shellcheck disable=SC2086
kill $peers 2>/dev/null || true
wait "$peer" 2>/dev/null || true

share() { awk -v a="$1" -v f="$serverFloor" 'BEGIN { d = a - f; printf "%.4f", d < 0 ? 0 : d }'; }
stationShare=$(share "$stationServer")
peerShare=$(share "$peerServer")
stationAll=$(awk -v a="$stationCpu" -v b="$stationShare" 'BEGIN { printf "%.4f", a + b }')
peerAll=$(awk -v a="$peerCpu" -v b="$peerShare" 'BEGIN { printf "%.4f", a + b }')

receiving=$(awk -v a="$stationCpu" -v b="$idleCpu" 'BEGIN { d = a - b; printf "%.4f", d < 0 ? 0 : d }')
receivingServer=$(awk -v a="$stationServer" -v b="$idleServer" 'BEGIN { d = a - b; printf "%.4f", d < 0 ? 0 : d }')
receivingAll=$(awk -v a="$receiving" -v b="$receivingServer" 'BEGIN { printf "%.4f", a + b }')
echo "live from a PulseAudio null sink's monitor at 48 kHz, $seconds s each; the server alone with the player: $serverFloor %"
echo "  idle station (sim sim sim, its sidetone on the server): $idleCpu %, the server $idleServer %"
echo "  the capture thread alone: $captureCpu % of a core, $captureWakeups wake-ups a second"
echo "  each thread of the receiving station (wake-ups, % of a core):$threadRates"
echo "  receiving over idle: the station $receiving %, the server $receivingServer %, all in $receivingAll %"
echo "  station (audio:device=bench.monitor): $stationCpu % of a core, the server's share $stationShare %, all in $stationAll %; $stationWakeups wake-ups a second; the INPUT frame $( [ $heard = yes ] && echo shows || echo does NOT show) the pitch"
echo "  multimon-ng (parec at 22050 Hz | multimon-ng -a MORSE_CW): $peerCpu %, the server's share $peerShare %, all in $peerAll %; $peerWakeups wake-ups a second"
echo "  multimon-ng copied: $(tr -d '\n' <"$dir/multimon.txt" | head -c 80)"
[ -n "${AUDIO_PULSE_DUMP:-}" ] && echo "$screen"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3g", a / b; else printf "-" }'; }
echo "summary audio_pulse_cpu station $stationCpu peer $peerCpu ratio $(ratio "$stationCpu" "$peerCpu") %-of-a-core"
echo "summary audio_pulse_capture station $captureCpu peer $peerCpu ratio $(ratio "$captureCpu" "$peerCpu") %-of-a-core"
echo "summary audio_pulse_capture_wakeups station $captureWakeups peer $peerWakeups ratio $(ratio "$captureWakeups" "$peerWakeups") per-second"
echo "summary audio_pulse_idle station $idleCpu floor $idleServer ratio - %-of-a-core"
echo "summary audio_pulse_receiving station $receiving peer $peerCpu ratio $(ratio "$receiving" "$peerCpu") %-of-a-core"
echo "summary audio_pulse_receiving_allin station $receivingAll peer $peerAll ratio $(ratio "$receivingAll" "$peerAll") %-of-a-core"
echo "summary audio_pulse_server station $stationShare peer $peerShare ratio $(ratio "$stationShare" "$peerShare") %-of-a-core"
echo "summary audio_pulse_allin station $stationAll peer $peerAll ratio $(ratio "$stationAll" "$peerAll") %-of-a-core"
echo "summary audio_pulse_wakeups station $stationWakeups peer $peerWakeups ratio $(ratio "$stationWakeups" "$peerWakeups") per-second"
ok=$(awk -v a="$receiving" -v h="$heard" 'BEGIN { print (a <= 0.5 && h == "yes") ? 0 : 1 }')
exit "$ok"
