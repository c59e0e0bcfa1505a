# The sound and audio file libraries are loaded only by what uses them: the
# binary does not need them to start, the offline commands that read no
# audio never map them, and the sidetone still reaches a real PulseAudio
# server (a null sink, started here) once the station shows its screen. A
# library that cannot be loaded (a file that is no library, found first on
# LD_LIBRARY_PATH) is the same as no sound server for the sidetone, and
# stops an audio port or an audio file with status 2 and one line naming it.
source "$(dirname "$0")/lib.sh"

late="libpulse|libasound|libsndfile|libfftw3"

# Not needed by the binary.
needed=$(readelf -d "$TONEKEY" | grep NEEDED || true)
[ -n "$needed" ] || fail "readelf shows no needed libraries: is $TONEKEY a dynamic binary?"
if grep -E "$late" <<<"$needed"; then fail "the binary needs a library it should load when used"; fi

# Not mapped by the commands that do without them; decode --audio maps
# libsndfile and ports the sound libraries it lists the capture sources
# with, which shows that the dynamic linker's list sees a library loaded at
# run time.
"$TONEKEY" make-recording --text "CQ DE QX9ZZ" --output "$WORK/cq.txt"
"$TONEKEY" make-recording --audio "$WORK/cq.wav" --text "CQ DE QX9ZZ" --rate 8000
commands=(
  "--version"
  "--help"
  "make-recording --text E --output $WORK/e.txt"
  "decode $WORK/cq.txt"
)
for args in "${commands[@]}"; do
  # shellcheck disable=SC2086  # the arguments split as the table has them
  LD_DEBUG=libs "$TONEKEY" $args >/dev/null 2>"$WORK/libs.txt" || fail "tonekey $args: exit status $?"
  grep -q "calling init" "$WORK/libs.txt" || fail "tonekey $args: no LD_DEBUG output"
  if grep -E "$late" "$WORK/libs.txt"; then fail "tonekey $args loaded a library it does not use"; fi
done
LD_DEBUG=libs "$TONEKEY" decode --audio "$WORK/cq.wav" >/dev/null 2>"$WORK/libs.txt"
grep -q "libsndfile" "$WORK/libs.txt" || fail "decode --audio: libsndfile not seen loaded"
LD_DEBUG=libs "$TONEKEY" ports >/dev/null 2>"$WORK/libs.txt"
grep -q "libpulse.so" "$WORK/libs.txt" || fail "ports: libpulse not seen loaded"
grep -q "libasound" "$WORK/libs.txt" || fail "ports: libasound not seen loaded"
# (libpulse brings libsndfile with it.)
if grep -E "libpulse-simple|libfftw3" "$WORK/libs.txt"; then fail "ports loaded a library it does not use"; fi

# Libraries that cannot be loaded.
broken="$WORK/broken"
mkdir -p "$broken"
for name in libpulse.so.0 libasound.so.2 libsndfile.so.1; do echo "not a library" >"$broken/$name"; done
offline=(
  "decode --audio $WORK/cq.wav|tonekey: $WORK/cq.wav: cannot be read: cannot load libsndfile.so.1 ($broken/libsndfile.so.1: "
  "make-recording --text E --audio $WORK/e.wav|tonekey: $WORK/e.wav: cannot be written: cannot load libsndfile.so.1 ($broken/libsndfile.so.1: "
)
for entry in "${offline[@]}"; do
  IFS='|' read -r args message <<<"$entry"
  status=0
  # shellcheck disable=SC2086
  LD_LIBRARY_PATH="$broken" timeout 10 "$TONEKEY" $args >/dev/null 2>"$WORK/stderr.txt" || status=$?
  [ "$status" = 2 ] || fail "$args with a broken libsndfile: exit status $status, stderr '$(cat "$WORK/stderr.txt")'"
  grep -qF -- "$message" "$WORK/stderr.txt" || fail "$args: stderr is '$(cat "$WORK/stderr.txt")'"
  [ "$(wc -l <"$WORK/stderr.txt")" = 1 ] || fail "$args: not one line on stderr: '$(cat "$WORK/stderr.txt")'"
done
[ ! -e "$WORK/e.wav" ] || fail "make-recording --audio wrote a file without libsndfile"

# The sound server.
start_pulse

sidetone_streams() { pactl list sink-inputs 2>/dev/null | grep -c 'media.name = "sidetone"' || true; }
quit_station() {
  keys Escape
  wait_for "(Y/N)"
  keys y
  status=$(wait_exit)
  [ "$status" = 0 ] || fail "$1: exit status $status, stderr '$(cat "$WORK/stderr.txt")'"
  check_terminal_restored
  tm kill-server
  rm -f "$WORK/status.txt"
}

# The sidetone's stream opens on the server once the screen is up.
start_past_help sim sim
for ((i = 0; i < 100; i++)); do [ "$(sidetone_streams)" = 1 ] && break; sleep 0.05; done
[ "$(sidetone_streams)" = 1 ] || fail "no sidetone stream on the server: $(pactl list short sink-inputs 2>&1)"
quit_station "with the libraries"
[ ! -s "$WORK/stderr.txt" ] || fail "with the libraries: stderr is '$(cat "$WORK/stderr.txt")'"

# PulseAudio's and ALSA's libraries broken: silent, said once after the end.
STATION_PREFIX="env LD_LIBRARY_PATH=$broken" start_past_help sim sim
sleep 1
[ "$(sidetone_streams)" = 0 ] || fail "a sidetone stream without the libraries"
quit_station "without the libraries"
[ "$(cat "$WORK/stderr.txt")" = "tonekey: no sound device could be used (PulseAudio, ALSA or the console speaker); the sidetone was silent" ] ||
  fail "without the libraries: stderr is '$(cat "$WORK/stderr.txt")'"

# Audio ports: the capture source, and a file.
ports=(
  "audio|tonekey: audio: cannot open the capture source (default) (PulseAudio: cannot load libpulse.so.0 ($broken/libpulse.so.0: file too short); ALSA: cannot load libasound.so.2 ($broken/libasound.so.2: file too short))"
  "audio:file=$WORK/cq.wav|tonekey: $WORK/cq.wav: cannot be read: cannot load libsndfile.so.1 ($broken/libsndfile.so.1: file too short)"
)
for entry in "${ports[@]}"; do
  IFS='|' read -r port message <<<"$entry"
  STATION_PREFIX="env LD_LIBRARY_PATH=$broken" start_station sim sim "$port"
  status=$(wait_exit)
  [ "$status" = 2 ] || fail "$port without the libraries: exit status $status, stderr '$(cat "$WORK/stderr.txt")'"
  [ "$(cat "$WORK/stderr.txt")" = "$message" ] || fail "$port: stderr is '$(cat "$WORK/stderr.txt")'"
  check_terminal_restored
  tm kill-server
  rm -f "$WORK/status.txt"
done
echo "PASS"
