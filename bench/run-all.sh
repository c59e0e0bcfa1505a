#!/usr/bin/env bash
# Runs every benchmark three times and prints the benchmark table of doc/benchmarks.md
# in markdown: for each measure the station's figure and its floor's or
# peer's (median of the runs, min..max), the ratio station / floor (median
# of the runs' ratios, min..max) and the command.
#
#   bench/run-all.sh [BUILD_DIR [ID...]]   (default build; the programs built there)
#
# With IDs (the first field of each entry of commands below) only those
# are run and only their rows shown.
#
# Each program's raw output is kept in a scratch folder, named at the end.
# The sidetone row and the live audio rows with a server need a PulseAudio
# server: one with a null sink is started here on a socket of its own (as
# platform/sound_test.cc does) and stopped at the end. Takes about 50
# minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
only=" $* "
runs=3
out=$(mktemp -d /tmp/tonekey-bench-XXXXXX)

for program in tick_timing station_idle start_up decoder_throughput decoder_memory keyline_timing sidetone_latency sidetone_monitor netkey_flood first_screen_floor audio_copy audio_speed audio_live tonekey; do
  [ -x "$build/$program" ] || { echo "run-all: $build/$program is not built" >&2; exit 2; }
done

# The sound server, in a folder of its own.
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
}
trap stop_server EXIT
pulse_dir="$out/pulse"
mkdir -p "$pulse_dir"
socket="$pulse_dir/native"
XDG_RUNTIME_DIR="$pulse_dir" HOME="$pulse_dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --use-pid-file=no -L "module-null-sink sink_name=bench rate=48000 channels=1" \
  -L "module-native-protocol-unix socket=$socket auth-anonymous=1" >"$pulse_dir/log" 2>&1 &
server=$!
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || echo "run-all: the pulseaudio server did not come up; the sidetone rows will be empty" >&2

# id, then the command as the table shows it.
commands=(
  "tick|$build/tick_timing --seconds 20"
  "tickload|$build/tick_timing --seconds 20 --load"
  "idle|$build/station_idle $build/tonekey --seconds 30"
  "startup|$build/start_up $build/tonekey"
  "decoder|$build/decoder_throughput"
  "decodermemory|$build/decoder_memory $build/tonekey"
  "keyline|$build/keyline_timing --seconds 30"
  "keylinebusy|$build/keyline_timing --seconds 30 --busy"
  "typing|$build/keyline_timing --typing 300"
  "sidetone|PULSE_SERVER=unix:SOCKET $build/sidetone_latency --count 200"
  "sidetonemonitor|PULSE_SERVER=unix:SOCKET $build/sidetone_monitor --monitor bench.monitor --server-pid SERVER --count 20 --cwdaemon 16789 --tonekey $build/tonekey"
  "flood|$build/netkey_flood --seconds 10"
  "audiocopy|$build/audio_copy"
  "audiospeed|$build/audio_speed"
  "audiolive|$build/audio_live $build/tonekey --seconds 30"
  "audiopulse|PULSE_SERVER=unix:SOCKET bench/audio_live_pulse.sh $build/tonekey 30"
  "audiofile|bench/audio_file_peer.sh $build/tonekey"
)
wanted() { [ "$only" = "  " ] || [[ "$only" == *" $1 "* ]]; }

command_of() {
  local entry
  for entry in "${commands[@]}"; do
    if [ "${entry%%|*}" = "$1" ]; then
      echo "${entry#*|}"
      return
    fi
  done
}

for run in $(seq "$runs"); do
  for entry in "${commands[@]}"; do
    id=${entry%%|*}
    command=${entry#*|}
    wanted "$id" || continue
    echo "run-all: run $run of $runs: $command" >&2
    status=0
    # Only the programs marked PULSE_SERVER= see the server: the idle
    # station runs without a sound device, as it is measured.
    case "$command" in
      PULSE_SERVER=*) command=${command//SERVER/$server}
        PULSE_SERVER="unix:$socket" bash -c "${command#* }" >"$out/$id.$run" 2>&1 || status=$? ;;
      *) bash -c "$command" >"$out/$id.$run" 2>&1 || status=$? ;;
    esac
    [ "$status" -eq 0 ] || echo "run-all: exit status $status (kept in $out/$id.$run)" >&2
  done
done
stop_server

# One row: id of the command, summary key, what, goal.
row() {
  local id=$1 key=$2 what=$3 goal=$4
  wanted "$id" || return 0
  local files=()
  for run in $(seq "$runs"); do files+=("$out/$id.$run"); done
  awk -v key="$key" -v what="$what" -v goal="$goal" -v command="$(command_of "$id")" '
    function fmt(x,   a) {
      a = x < 0 ? -x : x
      if (a >= 100) return sprintf("%.0f", x)
      if (a >= 10) return sprintf("%.1f", x)
      return sprintf("%.2f", x)
    }
    # median (min..max) of the n values in v
    function cell(v, n,   i, j, t, s) {
      if (n == 0) return "-"
      for (i = 1; i <= n; i++)
        for (j = i + 1; j <= n; j++)
          if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      s = fmt(n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
      if (n > 1) s = s " (" fmt(v[1]) ".." fmt(v[n]) ")"
      return s
    }
    $1 == "summary" && $2 == key {
      n++; station[n] = $4; against = $5; floor[n] = $6
      if ($8 != "-") { m++; ratio[m] = $8 }
      unit = $9
    }
    END {
      printf "| %s | %s | %s | %s %s | %s | `%s` |\n", what, goal, cell(station, n), against, cell(floor, n),
        cell(ratio, m), command
    }' "${files[@]}"
}

echo
echo "| what | goal | station: median of $runs (min..max) | floor or peer: median (min..max) | ratio station / floor | command |"
echo "|---|---|---|---|---|---|"
row tick tick_error "tick period, mean error over 20 s (ppm)" "within 50 ppm"
row tick tick_late_p50 "tick lateness against its deadline, p50 (us)" ""
row tick tick_late_p99 "tick lateness, p99 (us)" "at most 500 us"
row tick tick_late_max "tick lateness, max (us)" ""
row tick tick_sparse_late_p50 "tick lateness with the thread sleeping across 9 ticks in 10, p50 (us; peer: every tick)" "unchanged"
row tick tick_sparse_late_p99 "the same, p99 (us)" "unchanged"
row tick tick_sparse_late_max "the same, max (us)" ""
row tick tick_sparse_floor_p50 "the same against a bare loop sleeping to every 10th deadline, p50 (us)" ""
row tick tick_sparse_floor_p99 "the same, p99 (us)" ""
row tickload tick_late_p50 "the same with every core busy, p50 (us)" ""
row tickload tick_late_p99 "the same with every core busy, p99 (us)" ""
row tickload tick_late_max "the same with every core busy, max (us)" ""
row idle idle_cpu "CPU of the idle station in receive mode, line at rest, 30 s (% of a core; floor: bare 273 Hz loop)" "at most 1%"
row idle idle_cpu_rest "the same against the station running every tick (TONEKEY_TICK=every)" "at most 0.02 %, 1/15 of every tick"
row idle idle_wakeups_rest "its wake-ups a second, against every tick" ""
row idle idle_cpu_polled "CPU of the idle station on a line read every sample (sim:polled), 30 s (% of a core; peer: every tick)" "at most 0.07 %, 1/5 of every tick"
row idle idle_wakeups_polled "its wake-ups a second, against every tick" ""
row idle idle_wakeups_netkey "wake-ups a second at rest with network keying (--cwdaemon), against the same station without" "at most 1 more"
row idle idle_cpu_polled_floor "the same CPU against a bare loop sleeping to every 10th deadline (27.3 Hz)" ""
row idle peak_rss "peak resident memory (MB)" "at most 16 MB"
row idle first_screen "start to first drawn screen (ms)" "at most 100 ms"
row startup start_screen "start to first screen, no sound server, median of 15 (ms; floor: tonekey --version to its line)" "at most 4 ms"
row startup start_screen_ncurses "the same against the one-screen ncursesw program (ms)" ""
row startup start_rss "peak resident memory at the first screen (MB; floor: tonekey --version)" "at most 6 MB"
row startup start_rss_run "peak resident memory over the first second, the sound libraries loaded after the screen (MB)" ""
row startup start_rss_ncurses "peak memory at the first screen against the ncursesw program (MB)" ""
row decoder decoder_speed "offline decoder, recording seconds per CPU second (best of 5 in a run)" "at least the peer's"
row decoder decoder_parse "its parse alone, MB of recording text per CPU second (floor: reading the file alone)" ""
row decodermemory decoder_memory_1min "offline decoder, peak resident memory, 1 minute of recording (MB)" ""
row decodermemory decoder_memory_10min "the same, 10 minutes (MB)" ""
row decodermemory decoder_memory_100min "the same, 100 minutes (MB)" ""
row decodermemory decoder_memory_1000min "the same, 1000 minutes (MB)" "under 12 MB"
row decodermemory decoder_memory_63mib "the same, the largest recording file: 63 MiB, 22 million segments (MB)" ""
row keyline keyline_p50 "DTR change against the ideal instant of its tick, 30 s of sending, p50 (us)" ""
row keyline keyline_p99 "DTR change, p99 (us)" "at most 500 us"
row keyline keyline_max "DTR change, max (us)" ""
row keyline keyline_sparse_p50 "the same through the planner, p50 (us; peer: every tick)" "unchanged"
row keyline keyline_sparse_p99 "the same, p99 (us)" "unchanged"
row keyline keyline_sparse_max "the same, max (us)" ""
row keylinebusy keyline_p50 "the same with every core busy, p50 (us)" ""
row keylinebusy keyline_p99 "the same with every core busy, p99 (us)" ""
row keylinebusy keyline_max "the same with every core busy, max (us)" ""
row typing typing_ticks_max "key typed on an empty queue to key line down, max (ticks)" "at most 2 ticks"
row typing typing_ms_p50 "the same, p50 (ms)" ""
row typing typing_ms_max "the same, max (ms)" ""
row typing typing_sparse_ticks_max "the same through the planner, the tick asleep when the key comes, max (ticks; peer: every tick)" "at most 2 ticks"
row typing typing_sparse_ms_p50 "the same, p50 (ms)" ""
row typing typing_sparse_ms_max "the same, max (ms)" ""
row typing keyline_sparse_p50 "DTR changes of those keys through the planner, p50 (us; peer: every tick)" "unchanged"
row typing keyline_sparse_p99 "the same, p99 (us)" "unchanged"
row sidetone sidetone_written_p50 "sidetone, key down to sound leaving the program, p50 (ms)" ""
row sidetone sidetone_written_p99 "the same, p99 (ms)" ""
row sidetone sidetone_output_p50 "sidetone, key down to sound at the output, p50 (ms)" ""
row sidetone sidetone_output_p99 "the same, p99 (ms)" ""
row sidetonemonitor sidetone_rest_cpu "sidetone at rest with a PulseAudio server: the station's sound and the server, 10 s (% of a core; peer: cwdaemon and the server)" "at most 1/10 of cwdaemon's"
row sidetonemonitor sidetone_rest_wakeups "the same, the station's wake-ups a second for sound (peer: cwdaemon's)" "0"
row sidetonemonitor sidetone_first_sound_p50 "sidetone after a rest, key line to the first sound in the null sink's monitor (a tenth of the tone's own amplitude), p50 (ms; peer: cwdaemon, datagram to first sound)" "at most 3 ms"
row sidetonemonitor sidetone_net_first_sound_p50 "the whole station after a rest (tonekey --cwdaemon, sim ports): datagram to the first sound in the monitor, p50 (ms; peer: cwdaemon)" "at most cwdaemon's"
row sidetonemonitor sidetone_net_first_sound_max "the same, worst of 20 (ms; peer: cwdaemon's worst)" "at most 1.5 times cwdaemon's"
row sidetonemonitor sidetone_length_sd "sounded element length against the key-down's, std dev (ms; floor: elements exact to the sample from a bare client)" "at most 0.1 ms"
row sidetonemonitor sidetone_length_mean_error "the same, mean error (ms)" "at most 0.2 ms"
row flood flood_late_p50 "tick lateness while four senders flood the cwdaemon port, p50 (us; floor: no traffic)" ""
row flood flood_late_p99 "the same, p99 (us)" "at most 500 us"
row flood flood_late_max "the same, max (us)" ""
row flood flood_taken_per_s "datagrams taken a second in the flood (four senders)" "at most 200 (50 from each sender)"
row audiocopy copy_snr5_15_8k "copy in noise: SNR in 2500 Hz at which the character error rate first reaches 5 %, median of 3 seeds, clean 15 WPM, 8 kHz (dB; floor: the genie, told the pitch and the element grid; 33 stands for not below 5 % by +30 dB, -24 for not reaching it by -21 dB)" "within 1.5 dB of the genie"
row audiocopy copy_snr5_20_8k "the same, 20 WPM, 8 kHz (dB)" "at or below -7.5 dB, within 1.5 dB of the genie"
row audiocopy copy_snr5_25_8k "the same, 25 WPM, 8 kHz (dB)" "within 1.5 dB of the genie"
row audiocopy copy_snr5_30_8k "the same, 30 WPM, 8 kHz (dB)" "within 1.5 dB of the genie"
row audiocopy copy_snr5_35_8k "the same, 35 WPM, 8 kHz (dB)" "at or below -4.8 dB, within 1.5 dB of the genie"
row audiocopy copy_snr5_15_48k "the same, 15 WPM, 48 kHz (dB)" "within 1.5 dB of the genie"
row audiocopy copy_snr5_20_48k "the same, 20 WPM, 48 kHz (dB)" "at or below -7.5 dB, within 1.5 dB of the genie"
row audiocopy copy_snr5_25_48k "the same, 25 WPM, 48 kHz (dB)" "within 1.5 dB of the genie"
row audiocopy copy_snr5_30_48k "the same, 30 WPM, 48 kHz (dB)" "within 1.5 dB of the genie"
row audiocopy copy_snr5_35_48k "the same, 35 WPM, 48 kHz (dB)" "at or below -4.8 dB, within 1.5 dB of the genie"
row audiocopy copy_gap_15_8k "5 % point, station - genie, 15 WPM, 8 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_gap_20_8k "5 % point, station - genie, 20 WPM, 8 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_gap_25_8k "5 % point, station - genie, 25 WPM, 8 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_gap_30_8k "5 % point, station - genie, 30 WPM, 8 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_gap_35_8k "5 % point, station - genie, 35 WPM, 8 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_gap_15_48k "5 % point, station - genie, 15 WPM, 48 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_gap_20_48k "5 % point, station - genie, 20 WPM, 48 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_gap_25_48k "5 % point, station - genie, 25 WPM, 48 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_gap_30_48k "5 % point, station - genie, 30 WPM, 48 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_gap_35_48k "5 % point, station - genie, 35 WPM, 48 kHz (dB; peer: the old path - genie)" "at most 1.5 dB"
row audiocopy copy_peer_15_8k "5 % point of the old path (the tone detector's decision through the status-line chain), 15 WPM, 8 kHz (dB; peer: multimon-ng)" ""
row audiocopy copy_peer_20_8k "5 % point of the old path (the tone detector's decision through the status-line chain), 20 WPM, 8 kHz (dB; peer: multimon-ng)" ""
row audiocopy copy_peer_25_8k "5 % point of the old path (the tone detector's decision through the status-line chain), 25 WPM, 8 kHz (dB; peer: multimon-ng)" ""
row audiocopy copy_peer_30_8k "5 % point of the old path (the tone detector's decision through the status-line chain), 30 WPM, 8 kHz (dB; peer: multimon-ng)" ""
row audiocopy copy_peer_35_8k "5 % point of the old path (the tone detector's decision through the status-line chain), 35 WPM, 8 kHz (dB; peer: multimon-ng)" ""
row audiocopy copy_snr5_hand20 "5 % point, hand-sent timing 20 %, 20 WPM (dB; floor: the genie)" "at or below -6 dB"
row audiocopy copy_gap_hand20 "the same, station - genie (dB; peer: the old path - genie)" ""
row audiocopy copy_snr5_hand30 "5 % point, hand-sent timing 30 %, 20 WPM (dB; floor: the genie)" "at or below 0 dB"
row audiocopy copy_gap_hand30 "the same, station - genie (dB; peer: the old path - genie)" ""
row audiocopy copy_snr5_qsb "5 % point, fading 0.8 at 0.2 Hz, 20 WPM (dB; floor: the genie)" "at or below +3 dB"
row audiocopy copy_cer_qsb "the same at +10 dB, error rate (%; floor: the genie)" "at most 1%"
row audiocopy copy_cer_qsb_old "the same, the old path (%; peer: multimon-ng)" ""
row audiocopy copy_cer_speedchange "18 to 28 WPM inside one over, +6 dB, error rate (%; floor: the genie)" "at most 2%"
row audiocopy copy_cer_speedchange_old "the same, the old path (%; peer: multimon-ng)" ""
row audiocopy copy_lost_speedchange "the same, characters lost in the 12 after the change (floor: the genie)" "at most 2"
row audiocopy copy_snr5_qrm "5 % point, a second station 6 dB down at +150 Hz, 20 WPM (dB; floor: the genie)" ""
row audiocopy copy_qrm_loss "the same against clean 20 WPM, 8 kHz (dB; floor: the genie's)" "at most 0.5 dB"
row audiocopy copy_cer_0db "clean 15..25 WPM, 8 kHz, at 0 dB, error rate (%; floor: the genie)" "at most 2%"
row audiocopy copy_cer_m6db "the same at -6 dB (%)" "at most 10%"
row audiocopy false_text_noise42 "noise alone at -42 dBFS RMS, characters written a minute (peer: multimon-ng)" "at most 1"
row audiocopy false_text_noise30 "noise alone at -30 dBFS RMS, characters written a minute (peer: multimon-ng)" "at most 1"
row audiocopy false_text_noise18 "noise alone at -18 dBFS RMS, characters written a minute (peer: multimon-ng)" "at most 1"
row audiocopy false_text_noise12 "noise alone at -12 dBFS RMS, characters written a minute (peer: multimon-ng)" "at most 1"
row audiospeed audio_speed_8k "decode --audio at 8 kHz, audio seconds per CPU second (best of 3 in a run)" "at least 500"
row audiospeed audio_speed_48k "the same at 48 kHz" "at least 500"
row audiospeed audio_detector_22k "the tone detector alone at 22050 Hz, 4096-sample calls, audio seconds per CPU second (floor: reading the file)" ""
row audiospeed audio_fft "the detector's 2048-point spectrum transform (us; peer: FFTW, FFTW_ESTIMATE)" ""
row audiospeed audio_start_44k "tone detector start at 44.1 kHz (ms; floor: its start at 8 kHz)" ""
row audiolive audio_live_cpu "CPU of the station receiving a 48 kHz capture, 30 s (% of a core)" "at most 1%"
row audiolive audio_live_wakeups "its wake-ups a second, against every tick" ""
row audiolive audio_delay_p50 "tone detector, keyed edge to decision, p50 (ms)" ""
row audiolive audio_delay_p99 "the same, p99 (ms)" "within 20 ms"
row audiolive audio_copy_delay_p50 "audio decoder, keyed edge to character on screen, p50 (word gaps at 20 WPM)" ""
row audiolive audio_copy_delay_p99 "the same, p99 (word gaps)" "at most 1.5"
row audiopulse audio_pulse_cpu "with a server: the station receiving its null sink's monitor at 48 kHz, 30 s (% of a core; peer: multimon-ng and parec)" "at most 0.5% (after the sidetone's own)"
row audiopulse audio_pulse_capture "its capture thread alone (% of a core)" "at most 0.5%"
row audiopulse audio_pulse_capture_wakeups "the capture thread's wake-ups a second" ""
row audiopulse audio_pulse_idle "the idle station on the same server (%; floor: the server's whole CPU meanwhile)" ""
row audiopulse audio_pulse_receiving "receiving over idle: the station (%)" "at most 0.5%"
row audiopulse audio_pulse_receiving_allin "receiving over idle, all in with the server's share (%)" "at most 2.2% (1/5 of fldigi's 10.9%)"
row audiopulse audio_pulse_allin "the station receiving, all in with the server's share (%)" ""
row audiopulse audio_pulse_wakeups "the station's wake-ups a second (all threads)" ""
row audiofile audio_file_cpu "decode --audio of 31 minutes at 22050 Hz, CPU s (peer: multimon-ng on the same samples)" "at most the peer's"
row audiofile audio_file_memory "the same, peak memory (MB)" "at most 1.5 times the peer's"
echo
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(uname -sr)"
echo "raw output: $out"
