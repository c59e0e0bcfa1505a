# The check that the terminal was given back can fail: on a pane left raw,
# or with line editing, echo or flow control off (`stty -a` shows those as
# "-icanon", "-echo", "-ixon", which hold the flag's name), it fails naming
# the flag; on a sane pane it passes.
source "$(dirname "$0")/lib.sh"

# A pane whose shell sets the modes $1 and records them as a station's run does.
pane_with_modes() {
  stop_tmux
  rm -f "$WORK/stty.txt"
  tm new-session -d -s main -x 80 -y 25 "stty $1; stty -a >$WORK/stty.tmp; mv $WORK/stty.tmp $WORK/stty.txt; sleep 600"
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$WORK/stty.txt" ] && return 0
    sleep 0.05
  done
  fail "the pane did not record its modes"
}

for case in "raw icanon" "-icanon icanon" "-echo echo" "-ixon ixon"; do
  read -r modes flag <<<"$case"
  pane_with_modes "$modes"
  if out=$( (check_terminal_restored) 2>&1); then fail "check_terminal_restored passed after stty $modes"; fi
  grep -qF "terminal left without $flag" <<<"$out" || fail "after stty $modes the check said: $out"
done

pane_with_modes sane
out=$( (check_terminal_restored) 2>&1) || fail "check_terminal_restored failed on a sane pane: $out"
echo "PASS"
