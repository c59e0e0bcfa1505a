# The manual page renders without a warning from groff or mandoc, and names
# every option and command that tonekey --help names.
# Arguments: the tonekey binary, the page.
set -euo pipefail
tonekey=$1
page=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -f "$page" ] || fail "no page $page"
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff: $warnings"
lint=$(mandoc -T lint "$page" 2>&1) || fail "mandoc: $lint"
[ -z "$lint" ] || fail "mandoc: $lint"
# What the page shows, as text, against the usage.
shown=$(groff -man -T utf8 -rLL=200n -P -cbou "$page" 2>/dev/null)
for word in $("$tonekey" --help | grep -oE -- '--[a-z-]+|^ +tonekey [a-z-]+' | sed 's/^ *tonekey //' | sort -u); do
  grep -qF -- "$word" <<<"$shown" || fail "the page does not name $word"
done
for key in Alt-L TONEKEY.ADI TONEKEY.CFG dialout latency_timer cap_sys_nice rtprio; do
  grep -qF -- "$key" <<<"$shown" || fail "the page does not name $key"
done
echo "PASS"
