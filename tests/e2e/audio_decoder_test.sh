# An audio port's copy is the audio decoder's: the TEXT window gets its
# text, the INPUT window the marks and spaces it heard and the CORRECTED
# window the patterns it chose, in the places and colours a status line's
# receive chain gives them (the same text from a recording of the line is
# the measure), and the speed shown follows the speed it hears. Every tick
# the planner would only count is checked to be so (verify mode).
source "$(dirname "$0")/lib.sh"

cd "$WORK"
text="VVV CQ DE QX4AB QX4AB K"
"$TONEKEY" make-recording --output line.txt --text "$text" --wpm 20 --lead 1500 --tail 3000
"$TONEKEY" make-recording --audio cq.wav --text "$text" --wpm 20 --snr 20 --rate 22050 --pitch 700 \
  --lead 1500 --tail 4000

# The colours (SGR parameters) of the non-blank cells inside a window's
# frame on the given rows (sed addresses), sorted and each once.
window_colours() {
  screen_colours | sed -n "$1" | perl -CS -ne '
    my ($sgr, $column, $inside) = ("", 0, 0);
    while (/\G(?:\e\[([0-9;]*)m|(.))/gcs) {
      if (defined $1) { $sgr = $1; next; }
      my $ch = $2;
      last if $ch eq "\n";
      $column++;
      if ($ch eq "\x{2502}") { $inside++; next; }
      print "$sgr\n" if $inside == 1 && $ch ne " ";
    }' | sort -u | tr '\n' ' '
}

# Waits (bounded) until the INPUT window shows a mark and the CORRECTED
# window a pattern while the TEXT window's copy comes in; the colours of
# the three windows then.
colours_while_receiving() {
  local i
  for ((i = 0; i < 600; i++)); do
    screen_text | sed -n '2,3p' | grep -qF $'\u25a0' && screen_text | sed -n '6,7p' | grep -qF $'\u2580' &&
      screen_text | sed -n '10,17p' | grep -qF "CQ" && break
    sleep 0.05
  done
  ((i < 600)) || fail "no marks, patterns and copy at once"
  echo "INPUT $(window_colours '2,3p') CORRECTED $(window_colours '6,7p') TEXT $(window_colours '10,17p')"
}

end_station() {
  keys Escape
  wait_for "(Y/N)"
  keys y
  local status
  status=$(wait_exit)
  [ "$status" = 0 ] || fail "$1: exit status $status: $(cat "$WORK/stderr.txt")"
  ! grep -q "tick check" "$WORK/stderr.txt" || fail "$1: $(cat "$WORK/stderr.txt")"
  stop_tmux
  rm -f "$WORK/status.txt"
}

# The measure: the recording of the line on COM3's CTS.
start_past_help sim sim "sim:line=$WORK/line.txt"
line_colours=$(colours_while_receiving)
wait_for "QX4AB QX4AB K" 30
line_text=$(screen_row 10 | cut -c1-47)
[[ "$line_text" == *"$text"* ]] || fail "the recorded line's copy: '$line_text'"
end_station "the recorded line"

# The audio port.
start_past_help sim sim "audio:file=$WORK/cq.wav,pitch=700"
audio_colours=$(colours_while_receiving)
wait_for "QX4AB QX4AB K" 30
[ "$audio_colours" = "$line_colours" ] ||
  fail "colours on the audio port: '$audio_colours', on the recorded line: '$line_colours'"
# The copy where the recorded line's is, on the TEXT window's first row.
[ "$(screen_row 10 | cut -c1-47)" = "$line_text" ] || fail "TEXT: '$(screen_row 10)', not '$line_text'"
# The CORRECTED window: K, the last character, as the decoder chose it
# (dash, dot, dash), at the end of what it wrote.
screen_text | sed -n '6,7p' | grep -qE '▀▀▀ ▀ ▀▀▀ */ *│$' || fail "CORRECTED: no K at the end"
# The INPUT window: the marks heard, from its first cell on.
screen_text | sed -n '2,3p' | grep -qE '^│  [ ■]*■' || fail "INPUT: no marks from its first cell"
# The speed shown: about 20 WPM, on the status window's frame and as
# SPEED's figure for the same period (700 / period, 20 WPM about 12 ticks).
wpm=$(screen_row 23 | grep -oE '^┌─+ +[0-9]+ WPM' | grep -oE '[0-9]+')
[ -n "$wpm" ] && ((wpm >= 18 && wpm <= 22)) || fail "receive speed '$(screen_row 23)'"
speed=$(screen_row 24 | grep -oE 'SPEED: +[0-9]+' | grep -oE '[0-9]+$')
[ -n "$speed" ] && ((speed >= 50 && speed <= 70)) || fail "SPEED '$(screen_row 24)'"
end_station "the audio port"
echo "PASS"
