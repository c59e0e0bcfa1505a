# A rig daemon that takes the connection and never answers costs the copy
# nothing: a recording played into the receive port while Alt-L opens the
# log form (and Esc leaves it) is copied as it is without. Each Alt-L is
# one connection at most, and one within 5 s of a failure is none.
source "$(dirname "$0")/lib.sh"

cd "$WORK"
silent_pid=""
trap '[ -z "$silent_pid" ] || kill "$silent_pid" 2>/dev/null || true; cleanup' EXIT

# The silent daemon: takes every connection, holds it, never answers,
# counts them in connections.txt; gone by itself after two minutes.
perl -MIO::Socket::INET -e '
  $SIG{ALRM} = sub { exit 0 };
  alarm 120;
  my $server = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 16, ReuseAddr => 1)
    or die "cannot listen: $!";
  open(my $out, ">", "port.tmp") or die; print $out $server->sockport, "\n"; close $out;
  rename("port.tmp", "port.txt");
  my @held;
  while (my $client = $server->accept) {
    push @held, $client;
    open(my $count, ">", "connections.txt"); print $count scalar(@held), "\n"; close $count;
  }' &
silent_pid=$!
for ((i = 0; i < 100; i++)); do [ -s port.txt ] && break; sleep 0.05; done
[ -s port.txt ] || fail "the silent daemon did not start"
silent_port=$(cat port.txt)

# Some 20 s of calls after 4 s of silence, in which the station is past
# its help and receiving.
"$TONEKEY" make-recording --text "VVV QX9ZZ QX9ZZ QX9ZZ QX9ZZ DE DL1ABC K" --wpm 28 --lead 4000 --tail 1000 \
  --output rec.txt
expected=$("$TONEKEY" decode rec.txt | sed 's/^ *//; s/ *$//')

# The received text of a transcript, its lines joined.
copy_of() { sed -n 's/^[0-9-]* [0-9:]*Z RX //p' "$1" | tr '\n' ' ' | sed 's/  */ /g; s/^ *//; s/ *$//'; }

# Plays the recording once; $1 the transcript, then the station's options;
# ALT_L_AT the seconds after the start at which Alt-L and Esc are pressed.
play() {
  local transcript=$1 started at i
  shift
  rm -f status.txt
  started=$(date +%s.%N)
  start_past_help "sim:line=$WORK/rec.txt" --transcript "$transcript" "$@"
  for at in ${ALT_L_AT:-}; do
    for ((i = 0; i < 600; i++)); do
      awk -v s="$started" -v a="$at" -v n="$(date +%s.%N)" 'BEGIN { exit !(n - s >= a) }' && break
      sleep 0.05
    done
    keys M-l Escape
  done
  # The last call's K on the screen, then the station is left.
  for ((i = 0; i < 900; i++)); do
    screen_text | grep -qE 'DL1ABC K' && break
    sleep 0.05
  done
  keys Escape
  wait_for "(Y/N)"
  keys y
  [ "$(wait_exit)" = 0 ] || fail "exit status: $(cat stderr.txt)"
  stop_tmux
}

play plain.txt
plain=$(copy_of plain.txt)
[ "$plain" = "$expected" ] || fail "the copy without Alt-L: '$plain', not '$expected'"

ALT_L_AT="7.5 8.5 15" play silent.txt --rigctld "127.0.0.1:$silent_port"
silent=$(copy_of silent.txt)
[ "$silent" = "$plain" ] || fail "the copy with Alt-L and a silent rigctld: '$silent', not '$plain'"
connections=$(cat connections.txt 2>/dev/null || echo 0)
# 7.5 s: asked; 8.5 s: within the retry time, not asked; 15 s: asked.
[ "$connections" = 2 ] || fail "$connections connections for three Alt-L, not 2"
echo "PASS: '$silent'; $connections connections"
