#!/usr/bin/env bash
# Checks that two builds of tonekey decode alike: 94 recordings (receive line
# recordings over a spread of speeds, texts, timing jitter, weighting, noise
# bursts, the demo contact's overs, and a few audio files) are decoded by
# both binaries with each of 7 option sets of `tonekey decode`, the final
# screen included, and standard output, standard error and the exit status
# of every decode are compared byte for byte.
#
#   bench/sameness.sh BASE_BINARY NEW_BINARY
#
# SAMENESS_NEW_AUDIO, when set, is given to NEW_BINARY's decodes of the
# audio files besides the option set (--line-decoder: the new build's
# status-line path for audio against a base whose decode --audio had only
# that path).
#
# The inputs are made once, with BASE_BINARY's make-recording, in a scratch
# folder (kept when something differs). Prints the first difference and
# exits 1 when a decode differs; prints "all N are identical" and exits 0
# when none does.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: bench/sameness.sh BASE_BINARY NEW_BINARY" >&2
  exit 2
fi
base=$(readlink -f "$1")
new=$(readlink -f "$2")
for b in "$base" "$new"; do
  [ -x "$b" ] || { echo "sameness: $b is not an executable" >&2; exit 2; }
done
jobs=${SAMENESS_JOBS:-4}
work=$(mktemp -d /tmp/tonekey-sameness-XXXXXX)
rec="$work/inputs"
mkdir -p "$rec" "$work/base" "$work/new"

n=0
# make NAME ARGS...: a line recording made by make-recording.
make() {
  local name=$1
  shift
  "$base" make-recording "$@" --output "$rec/$(printf '%02d' "$n")-$name.txt"
  n=$((n + 1))
}
# transform NAME SOURCE AWK: a recording rewritten segment by segment.
transform() {
  local name=$1 source=$2 program=$3
  awk "$program" "$source" >"$rec/$(printf '%02d' "$n")-$name.txt"
  n=$((n + 1))
}
# audio NAME ARGS...: an audio file made by make-recording --audio.
audio() {
  local name=$1
  shift
  "$base" make-recording --audio "$rec/$(printf '%02d' "$n")-$name.wav" "$@"
  n=$((n + 1))
}

# The demo contact's overs, at their speeds, with a hand's jitter.
demo_overs=(
  "24|CQ CQ CQ DE QX2ABC QX2ABC QX2ABC PSE K"
  "20|QX2ABC DE QY7XYZ QY7XYZ K"
  "28|QY7XYZ DE QX2ABC GM ES TNX FER CALL = UR RST 579 579 = NAME ANNA ANNA = QTH LAKEVILLE LAKEVILLE = HW CPY? <AR> QY7XYZ DE QX2ABC <KN>"
  "22|QX2ABC DE QY7XYZ R R GM ANNA ES TNX FER RPT = UR RST 599 599 = NAME TOM TOM = QTH RIVERTON RIVERTON = HW? <AR> QX2ABC DE QY7XYZ <KN>"
  "32|R R FB TOM = RIG HR IS 100 W ES DIPOLE UP 12 M = WX HR SUNNY ES WARM TEMP 24 C = <BK>"
  "26|<BK> FB ANNA = RIG 50 W ES VERTICAL = WX CLOUDY ES RAIN TEMP 9 C = QSL VIA BURO = 73 ES GUD DX <AR> QX2ABC DE QY7XYZ <SK>"
  "35|TNX TOM FER FB QSO = QSL SURE = 73 ES CUL <SK> QY7XYZ DE QX2ABC TU E E"
  "12|TU ANNA 73 E E"
  "16|CQ CQ DE QY7XYZ QY7XYZ K"
  "20|QY7XYZ DE QX2ABC GE TOM AGN = UR 5NN 5NN = 73 <SK>"
)
seed=11
for over in "${demo_overs[@]}"; do
  make demo --text "${over#*|}" --wpm "${over%%|*}" --variation 4 --seed $seed
  seed=$((seed + 1))
done

# Texts of every kind at speeds from very slow to beyond the synchro's range.
texts=(
  "CQ CQ DE QX9ZZ QX9ZZ K"
  "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
  "QX1AB 599 001 QX2CD 579 002 TU"
  "A/B, C.D? E=F-G+H' (I) J:K; \"L\" M@N"
  "<AR> <SK> <KN> <BK> <BT> <SN>"
  "EEEE TTTT IIII MMMM SSSS OOOO HHHH 5555 0000"
)
speeds=(8 13 18 25 32 40 50)
for t in "${!texts[@]}"; do
  for s in "${!speeds[@]}"; do
    make text$t-${speeds[$s]}wpm --text "${texts[$t]}" --wpm "${speeds[$s]}" \
      --variation $(((t + s) % 3 * 5)) --seed $((t * 7 + s + 1))
  done
done

# Jitter from slight to wild.
for v in 5 15 25 35 50; do
  make jitter$v-a --text "VVV VVV CQ TEST QX3JIT" --wpm 22 --variation $v --seed $v
  make jitter$v-b --text "PARIS PARIS PARIS 73" --wpm 15 --variation $v --seed $((v + 100))
  make jitter$v-c --text "RST 5NN QTH LAKEVILLE" --wpm 30 --variation $v --seed $((v + 200))
done

# Weighting: marks made longer or shorter, the gaps the opposite, as a
# keyer's weight setting does.
make plain-w --text "QX4WGT DE QX5WGT HEAVY AND LIGHT KEYING TEST K" --wpm 20 --seed 3
plain_w=$rec/$(printf '%02d' $((n - 1)))-plain-w.txt
make plain-w2 --text "CQ CQ CQ DE QX6W K" --wpm 28 --variation 5 --seed 4
plain_w2=$rec/$(printf '%02d' $((n - 1)))-plain-w2.txt
for w in 0.6 0.8 1.25 1.5; do
  weigh="/^\\+/ { d = substr(\$1, 2) * $w; printf \"+%.3f\\n\", d; shift += substr(\$1, 2) - d; next }
         /^-/ { d = substr(\$1, 2) + shift; shift = 0; if (d < 1) d = 1; printf \"-%.3f\\n\", d; next }
         { print }"
  transform weight$w "$plain_w" "$weigh"
  case $w in 0.6 | 1.5) transform weight$w-b "$plain_w2" "$weigh" ;; esac
done

# Noise on the line: short bursts inside gaps, marks broken by drop-outs.
make noisy-base --text "QX7NOI DE QX8NOI NOISY LINE 599 K" --wpm 18 --seed 5
noisy=$rec/$(printf '%02d' $((n - 1)))-noisy-base.txt
for k in 1 2; do
  transform burst$k "$noisy" "BEGIN { srand($k) }
    /^-/ { d = substr(\$1, 2); if (d > 40 && rand() < 0.3) { a = d * rand() * 0.8; b = 2 + 8 * rand();
             printf \"-%.3f\\n+%.3f\\n-%.3f\\n\", a, b, d - a - b; next } }
    { print }"
  transform dropout$k "$noisy" "BEGIN { srand($((k + 10))) }
    /^\\+/ { d = substr(\$1, 2); if (d > 30 && rand() < 0.3) { a = d * 0.5; b = 2 + 6 * rand();
             printf \"+%.3f\\n-%.3f\\n+%.3f\\n\", a, b, d - a - b; next } }
    { print }"
done

# Edges: single elements, no lead or tail, a long silence inside, a speed
# change inside one over, one long tone.
make single-e --text "E" --wpm 20 --lead 0 --tail 0
make single-t --text "T" --wpm 12
make no-tail --text "QX9END K" --wpm 25 --tail 0
"$base" make-recording --text "FAST QX1SPD" --wpm 34 --seed 6 --tail 100 >"$work/a.txt"
"$base" make-recording --text "SLOW QX1SPD K" --wpm 14 --seed 7 --lead 100 >"$work/b.txt"
cat "$work/a.txt" "$work/b.txt" >"$rec/$(printf '%02d' $n)-speed-change.txt"
n=$((n + 1))
printf '+5000\n-3000\n+60\n-60\n+180\n-2000\n' >"$rec/$(printf '%02d' $n)-long-tone.txt"
n=$((n + 1))
make long-gap --text "QX2GAP                              K" --wpm 20 --seed 8

# Audio: clean, noisy, fading, a second station, other rates and pitches.
audio clean --text "VVV CQ DE QX9AUD K" --wpm 20 --snr 30
audio snr3 --text "QX3AUD 599 K" --wpm 18 --snr 3 --seed 2
audio snr-3 --text "QX3AUD 599 K" --wpm 22 --snr -3 --seed 3
audio qsb --text "CQ CQ QSB TEST" --wpm 20 --snr 10 --qsb 0.8
audio qrm --text "QX5QRM DE QX6QRM K" --wpm 24 --snr 15 --qrm 6
audio rate22050 --text "TEST 22050 K" --wpm 25 --rate 22050 --snr 12
audio pitch500 --text "LOW PITCH 500" --wpm 16 --pitch 500 --snr 12
audio pitch1000 --text "HIGH PITCH 1000" --wpm 30 --pitch 1000 --snr 12 --variation 10

[ "$n" -eq 94 ] || { echo "sameness: made $n inputs, not 94" >&2; exit 2; }

option_sets=(
  ""
  "--slow"
  "--manual"
  "--period 4"
  "--period 30 --wordsep 5"
  "--manual --period 6 --wordsep 12"
  "--slow --period 20 --wordsep 3"
)

# One line per decode: the input and the index of its option set.
list="$work/decodes"
: >"$list"
for f in "$rec"/*; do
  for o in "${!option_sets[@]}"; do echo "$f $o" >>"$list"; done
done

run_one() {
  local binary=$1 dir=$2 input=$3 o=$4
  local -a opts=() extra=()
  read -r -a opts <<<"${option_sets[$o]}"
  [[ $dir == */new ]] && read -r -a extra <<<"${SAMENESS_NEW_AUDIO:-}"
  [[ $input == *.wav ]] && opts+=(--audio "${extra[@]}")
  local out
  out="$dir/$(basename "$input").$o"
  set +e
  "$binary" decode "${opts[@]}" --screen "$input" >"$out.out" 2>"$out.err"
  echo $? >"$out.status"
}
export -f run_one
export SAMENESS_NEW_AUDIO
for which in base new; do
  binary=$base
  [ $which = new ] && binary=$new
  # shellcheck disable=SC2016
  OPTION_SETS=$(printf '%s\n' "${option_sets[@]}") xargs -P "$jobs" -L 1 bash -c '
    mapfile -t option_sets <<<"$OPTION_SETS"
    run_one "$0" "$1" "$2" "$3"' "$binary" "$work/$which" <"$list"
done

total=0
while read -r f o; do
  total=$((total + 1))
  name="$(basename "$f").$o"
  for part in status out err; do
    if ! cmp -s "$work/base/$name.$part" "$work/new/$name.$part"; then
      echo "sameness: decode ${option_sets[$o]:-(defaults)} of $(basename "$f") differs ($part):"
      diff <(cat "$work/base/$name.$part") <(cat "$work/new/$name.$part") | head -20 || true
      echo "sameness: inputs and outputs kept in $work"
      exit 1
    fi
  done
done <"$list"
echo "sameness: all $total are identical"
rm -rf "$work"
