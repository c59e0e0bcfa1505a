# Output that cannot be written: every command that prints ends with status
# 1 and one line on stderr saying why, whether standard output is a full
# disk or closed; a command that failed already keeps its status 2; and
# with nothing to print a closed standard output is no failure.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/root"
# ports reads this empty tree and finds no sound server: nothing of the
# machine's own is listed.
export TONEKEY_SYSROOT="$WORK/root" PULSE_SERVER="unix:$WORK/no-server"
"$TONEKEY" make-recording --text "TEST" >"$WORK/test.rec" || fail "no recording made"

full="tonekey: standard output: No space left on device"
closed="tonekey: standard output: Bad file descriptor"

# run WHERE ARGS...: the command with stdout to WHERE (full, closed or a
# file); leaves the status in $status and stderr in $said.
run() {
  local where=$1
  shift
  status=0
  case "$where" in
    full) "$TONEKEY" "$@" >/dev/full 2>"$WORK/stderr.txt" || status=$? ;;
    closed) "$TONEKEY" "$@" >&- 2>"$WORK/stderr.txt" || status=$? ;;
    file) "$TONEKEY" "$@" >"$WORK/out.txt" 2>"$WORK/stderr.txt" || status=$? ;;
  esac
  said=$(cat "$WORK/stderr.txt")
}

commands=(
  "--help"
  "--version"
  "ports"
  "ports --help"
  "decode $WORK/test.rec"
  "decode --help"
  "make-recording --text TEST"
  "make-recording --help"
)
for command in "${commands[@]}"; do
  # shellcheck disable=SC2086  # the words of the command
  run file $command
  [ "$status" = 0 ] || fail "tonekey $command to a file: status $status ($said)"
  [ -z "$said" ] || fail "tonekey $command to a file said: $said"
  [ -s "$WORK/out.txt" ] || fail "tonekey $command printed nothing"
  for where in full closed; do
    # shellcheck disable=SC2086
    run "$where" $command
    expected=$full
    [ "$where" = closed ] && expected=$closed
    [ "$status" = 1 ] || fail "tonekey $command to $where output: status $status, not 1 ($said)"
    [ "$said" = "$expected" ] || fail "tonekey $command to $where output said: '$said', not '$expected'"
  done
done

# A command that failed keeps its status, and says only its own reason:
# it printed nothing.
run full decode "$WORK/missing.rec"
[ "$status" = 2 ] || fail "decode of a missing file to a full disk: status $status"
[ "$said" = "tonekey: $WORK/missing.rec: cannot be read: No such file or directory" ] ||
  fail "decode of a missing file said: $said"

# Nothing to print: a closed standard output is no failure.
run closed make-recording --text TEST --output "$WORK/made.rec"
[ "$status" = 0 ] || fail "make-recording --output with stdout closed: status $status ($said)"
[ -z "$said" ] || fail "make-recording --output with stdout closed said: $said"
cmp -s "$WORK/made.rec" "$WORK/test.rec" || fail "make-recording --output wrote another recording"

echo PASS
