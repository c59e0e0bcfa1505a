// The copy benchmark's floor: a decoder that is told what no real receiver
// knows, the tone's true pitch and the true grid of the keying, and so
// shows the best a slot-by-slot decision can copy at a given noise.
//
// The grid is the recording's own segments, each labelled with what it is
// (a dot, a dash, the gap between elements, after a character, between
// words) by walking the text that was keyed beside them. Each segment is
// cut into its ideal number of dot slots (1, 3, 1, 3, 7; the silence
// before the first mark and after the last into slots of the neighbouring
// dot's length), so hand timing and a change of speed move the slots with
// the sender. The audio is mixed down at the true pitch and summed over
// each slot (a matched filter for a slot of tone), and the slot is a mark
// when the sum's magnitude passes the midpoint between no tone and the
// true tone's (its amplitude times the true fade). The slots are then read
// as Morse by their counts: a run of two or more marks a dash, two to four
// spaces a character gap, five or more a word gap.
//
// Header-only: every bench/*.cc is a program of its own, and the copy test
// in the unit tests reads the genie too.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "receiver/decoder.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"

namespace bench {

struct GenieSlot {
  int64_t start = 0, end = 0;  // ns from the start of the recording
};

// The dot slots of a recording keyed from text (as CwGenerator::Key keys
// it, with silence before and after); empty, with error set, when the
// recording's marks are not the text's elements.
inline std::vector<GenieSlot> GenieGrid(const sim::Recording& recording, const std::string& text,
                                        std::string& error) {
  std::vector<std::string> characters;
  if (!sim::TextToElements(text, characters, error)) return {};
  // The gap after each mark in dots, in order: 1 inside a character, 3
  // after it, 7 before the next word; 0 after the last.
  std::vector<int> gapAfter;
  for (size_t c = 0; c < characters.size(); c++) {
    if (characters[c] == " ") {
      if (!gapAfter.empty()) gapAfter.back() = 7;
      continue;
    }
    for (size_t e = 0; e < characters[c].size(); e++) gapAfter.push_back(e + 1 < characters[c].size() ? 1 : 3);
  }
  if (!gapAfter.empty()) gapAfter.back() = 0;
  std::vector<std::string> elements;
  for (const std::string& character : characters)
    if (character != " ")
      for (char e : character) elements.push_back(std::string(1, e));

  std::vector<sim::Segment> segments = recording.Segments();
  size_t marks = 0;
  for (const sim::Segment& s : segments) marks += s.tone ? 1 : 0;
  if (marks != elements.size()) {
    error = "the recording has " + std::to_string(marks) + " marks, the text " + std::to_string(elements.size());
    return {};
  }
  std::vector<GenieSlot> slots;
  auto cut = [&](int64_t start, int64_t length, int count) {
    for (int i = 0; i < count; i++)
      slots.push_back({start + length * i / count, start + length * (i + 1) / count});
  };
  int64_t at = 0;
  size_t mark = 0;
  double dot = 0;  // ns, of the mark last seen
  for (size_t i = 0; i < segments.size(); i++) {
    const sim::Segment& s = segments[i];
    int count;
    if (s.tone) {
      count = elements[mark] == "-" ? 3 : 1;
      dot = static_cast<double>(s.nanoseconds) / count;
      mark++;
    } else if (mark > 0 && mark < elements.size()) {
      count = gapAfter[mark - 1];
    } else {
      // Before the first mark (the next mark's dot) or after the last.
      double slot = dot;
      if (mark == 0)
        for (size_t j = i + 1; j < segments.size() && slot == 0; j++)
          if (segments[j].tone) slot = static_cast<double>(segments[j].nanoseconds) / (elements[0] == "-" ? 3 : 1);
      count = std::max(1, static_cast<int>(std::lround(static_cast<double>(s.nanoseconds) / slot)));
    }
    cut(at, s.nanoseconds, count);
    at += s.nanoseconds;
  }
  return slots;
}

// Reads audio (samples at rate) over the grid: level is the tone's true
// peak amplitude and fade(n) its true fading at sample n. Returns the copy
// as the station's TEXT window shows it, normalized (one blank between
// words, none at either end).
inline std::string GenieCopy(const std::vector<float>& samples, int rate, double pitch, double level,
                             const std::function<double(int64_t)>& fade, const std::vector<GenieSlot>& grid) {
  const double step = 2 * M_PI * pitch / rate;
  std::vector<bool> markAt;
  markAt.reserve(grid.size());
  const int64_t total = static_cast<int64_t>(samples.size());
  for (const GenieSlot& slot : grid) {
    // The samples whose instant (n * 1e9 / rate, as the audio is made)
    // falls in the slot.
    int64_t first = (slot.start * rate + 999999999) / 1000000000;
    int64_t last = std::min(total, (slot.end * rate + 999999999) / 1000000000);
    // The oscillator set exactly at each slot's start and turned sample
    // by sample within it.
    std::complex<double> sum = 0, turn = std::polar(1.0, -step);
    std::complex<double> oscillator = std::polar(1.0, -std::fmod(step * static_cast<double>(first), 2 * M_PI));
    double expected = 0;
    for (int64_t n = first; n < last; n++) {
      sum += static_cast<double>(samples[static_cast<size_t>(n)]) * oscillator;
      oscillator *= turn;
      expected += fade(n);
    }
    // A tone of amplitude a sums to a / 2 a sample in magnitude.
    markAt.push_back(last > first && std::abs(sum) > level * expected / 4);
  }

  std::string copy;
  uint64_t code = 0;
  int position = 0;
  bool inCharacter = false;
  auto endCharacter = [&]() {
    if (!inCharacter) return;
    BoundedText<3> shown = CodeText(static_cast<MorseCode>(code));
    copy.append(reinterpret_cast<const char*>(shown.chars), shown.length);
    code = 0;
    position = 0;
    inCharacter = false;
  };
  size_t i = 0;
  bool seenMark = false;
  while (i < markAt.size()) {
    size_t j = i;
    while (j < markAt.size() && markAt[j] == markAt[i]) j++;
    size_t run = j - i;
    if (markAt[i]) {
      if (inCharacter) position++;
      int length = run >= 2 ? 3 : 1;
      for (int k = 0; k < length; k++, position++)
        if (position < 32) code |= uint64_t{1} << position;
      inCharacter = true;
      seenMark = true;
    } else if (run >= 2 || j == markAt.size()) {
      endCharacter();
      if (run >= 5 && seenMark) copy += ' ';
    }
    i = j;
  }
  endCharacter();
  // One blank between words, none at the ends.
  return NormalizeCopy(copy);
}

}  // namespace bench
