# decode reads its recording once: a recording replaced or rewritten while
# decode runs gives the copy of what was read or a refusal with the place
# and reason (status 2), never a crash. Replaced by renaming, what was read
# is one whole file or the other.
source "$(dirname "$0")/lib.sh"
# Some twenty decodes of a long recording: planned, as decode runs for the
# operator. Verify mode would run and check every tick of each (ten times
# the time, more under the sanitizers), and the unit tests decode in it.
export TONEKEY_TICK=planned

cd "$WORK"
changer=""
trap '[ -z "$changer" ] || kill "$changer" 2>/dev/null; cleanup' EXIT
# Some megabytes of recording, and garbage.
"$TONEKEY" make-recording --text "CQ CQ DE QX9ZZ K" --wpm 25 --output cq.txt
for ((i = 0; i < 20; i++)); do cat cq.txt; done >one.txt
for ((i = 0; i < 40; i++)); do cat one.txt; done >good.txt
printf '+60 -60 +180 -6O\n' >garbage.txt
expected=$("$TONEKEY" decode good.txt)

# The recording changes all the time while decode runs: each run starts at
# another point of the changes. In the first round other files are renamed
# over it, in the second it is written over in place.
for mode in rename inplace; do
  cp good.txt rec.txt
  (
    for ((i = 0; i < 3000; i++)); do
      for source in good.txt garbage.txt; do
        if [ "$mode" = rename ]; then
          cp "$source" next.txt && mv next.txt rec.txt
        else
          cat "$source" >rec.txt
        fi
        sleep 0.01
      done
    done
  ) &
  changer=$!
  outcomes=""
  for ((run = 0; run < 12; run++)); do
    status=0
    timeout 60 "$TONEKEY" decode rec.txt >out.txt 2>err.txt || status=$?
    case $status in
      0) [ "$mode" = inplace ] || [ "$(cat out.txt)" = "$expected" ] ||
        fail "$mode: a copy that is not the recording's: $(head -c 200 out.txt)" ;;
      2) grep -qE '^tonekey: rec\.txt(:1: .-6O. is not a segment|: changed while it was read|:[0-9]+: .* is not a segment)' err.txt ||
        fail "$mode: status 2 with '$(cat err.txt)'" ;;
      *) fail "$mode: decode ended with status $status: $(cat err.txt)" ;;
    esac
    outcomes+="$status "
  done
  kill "$changer" 2>/dev/null || true
  wait "$changer" 2>/dev/null || true
  changer=""
  echo "$mode: $outcomes"
done
echo "PASS"
