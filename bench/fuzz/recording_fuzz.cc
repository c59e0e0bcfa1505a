// Fuzz target for the recording parser. The first input byte says where
// the text is cut in two; the rest is the text. Whatever the bytes, the
// parser ends with a recording or a message; read in the two pieces it
// gives the same; a message holds nothing a terminal would act on; a
// recording's segments alternate and add up to its length, its text form
// reads back the same, and each tick reads the segment a walk through them
// finds; a line played as the two pieces are read reads the same at every
// tick and changes where the walk does.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/recording.h"

using sim::Recording;

// Tick k lies at or after instant t (ns) when k * 4369e9 >= t * 1193182.
static bool TickAtOrAfter(uint64_t k, int64_t t) {
  return static_cast<__int128>(k) * 4369 * 1000000000 >= static_cast<__int128>(t) * 1193182;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t cut = text.size() * data[0] / 255;

  Recording whole, pieces;
  std::string error, piecesError;
  bool ok = Recording::ParseText(text, "fuzz.txt", whole, error);
  sim::RecordingReader reader("fuzz.txt", pieces);
  bool piecesOk = reader.Feed(text.data(), cut, piecesError) &&
                  reader.Feed(text.data() + cut, text.size() - cut, piecesError) && reader.Finish(piecesError);
  if (ok != piecesOk || error != piecesError) std::abort();
  if (!ok) {
    if (error.rfind("fuzz.txt:", 0) != 0 || error.size() > 200) std::abort();
    for (unsigned char c : error)
      if (c < 0x20 || c >= 0x7F) std::abort();
    return 0;
  }
  if (whole.ToText() != pieces.ToText()) std::abort();

  int64_t sum = 0;
  for (size_t i = 0; i < whole.SegmentCount(); i++) {
    sim::Segment segment = whole.SegmentAt(i);
    if (segment.nanoseconds <= 0) std::abort();
    if (i > 0 && segment.tone == whole.SegmentAt(i - 1).tone) std::abort();
    sum += segment.nanoseconds;
  }
  if (sum != whole.LengthNanoseconds() || sum > int64_t{1000000000} * 1000000) std::abort();

  Recording back;
  if (!Recording::ParseText(whole.ToText(), "back", back, error) || back.ToText() != whole.ToText()) std::abort();

  // The first ticks, and the ones at the end, against a walk.
  uint64_t length = whole.LengthTicks();
  if (length > 0 && !TickAtOrAfter(length + 1, sum)) std::abort();
  if (length > 0 && TickAtOrAfter(length, sum)) std::abort();
  size_t segment = 0;
  int64_t end = whole.SegmentCount() > 0 ? whole.SegmentAt(0).nanoseconds : 0;
  for (uint64_t k = 1; k <= length + 2 && k <= 5000; k++) {
    while (segment < whole.SegmentCount() && TickAtOrAfter(k, end)) {
      segment++;
      if (segment < whole.SegmentCount()) end += whole.SegmentAt(segment).nanoseconds;
    }
    bool tone = segment < whole.SegmentCount() && whole.SegmentAt(segment).tone;
    if (whole.ToneAtTick(k) != tone) std::abort();
  }
  if (whole.ToneAtTick(length + 1)) std::abort();

  // Played as it is read: the ticks of the first piece before the second
  // is read.
  sim::RecordedLine line;
  sim::RecordingReader lineReader("fuzz.txt", line);
  if (!lineReader.Feed(text.data(), cut, error)) std::abort();
  // walked: the first tick after k at another level, by a walk that stops
  // past the end or at tick 10000.
  uint64_t k = 1, walked = 1;
  const uint64_t walkEnd = std::min<uint64_t>(length + 2, 10000);
  auto play = [&](bool finished) {
    for (; k <= line.KnownTicks() && k <= 5000; k++) {
      bool tone = whole.ToneAtTick(k);
      if (line.ToneAtTick(k) != tone) std::abort();
      if (walked <= k) walked = k + 1;
      while (walked <= walkEnd && whole.ToneAtTick(walked) == tone) walked++;
      uint64_t next = line.NextChangeTick(k);
      if (next <= k) std::abort();
      if (walked <= walkEnd && next > walked) std::abort();  // a change it did not tell
      if (finished && walked <= walkEnd && next != walked) std::abort();
      if (finished && walked > length + 2 && next != UINT64_MAX) std::abort();
    }
  };
  play(false);
  if (!lineReader.Feed(text.data() + cut, text.size() - cut, error) || !lineReader.Finish(error)) std::abort();
  line.Finish();
  play(true);
  if (line.KnownTicks() != length) std::abort();
  return 0;
}
