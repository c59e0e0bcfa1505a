// Text to keyed segments, for the simulated remote station.
#include "sim/cw_generator.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/morse.h"
#include "platform/names.h"

namespace sim {
using platform::ShownName;

namespace {

// Null when the character has no Morse, which both callers test for. The cast to unsigned char
// matters because toupper is undefined for a negative char.
const char* ElementsOf(char ch) {
  return morse::TextElements(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
}

// Blanks, control codes and bytes from 0x7F up are told as hex, so a tab reads 0x09 in an error
// message.
std::string Describe(char ch) {
  unsigned char u = static_cast<unsigned char>(ch);
  if (u >= 0x21 && u < 0x7F) return std::string("'") + ch + "'";
  char code[16];
  std::snprintf(code, sizeof code, "0x%02X", u);
  return code;
}

}  // namespace

// "a <AR> " gives ".-", " " and ".-.-.": letters of a prosign are joined without a break. On
// failure, characters keeps what was converted before the fault.
bool TextToElements(const std::string& text, std::vector<std::string>& characters, std::string& error) {
  characters.clear();
  size_t i = 0;
  while (i < text.size()) {
    char ch = text[i];
    if (std::isspace(static_cast<unsigned char>(ch))) {
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
      // Blanks ahead of the first character make no gap; those after the last are dropped at the
      // end.
      if (!characters.empty() && characters.back() != " ") characters.push_back(" ");
      continue;
    }
    if (ch == '<') {
      size_t close = text.find('>', i);
      if (close == std::string::npos || close == i + 1) {
        error = "an unclosed or empty prosign at character " + std::to_string(i + 1) + " (write e.g. <AR>)";
        return false;
      }
      std::string run;
      for (size_t p = i + 1; p < close; p++) {
        const char* elements = ElementsOf(text[p]);
        if (!elements || text[p] == '<') {
          error = "the prosign " + ShownName(text.substr(i, close - i + 1)) + " holds " + Describe(text[p]) +
                  ", which has no Morse";
          return false;
        }
        run += elements;
      }
      characters.push_back(run);
      i = close + 1;
      continue;
    }
    const char* elements = ElementsOf(ch);
    if (!elements) {
      error = "the character " + Describe(ch) + " at position " + std::to_string(i + 1) + " has no Morse";
      return false;
    }
    characters.push_back(elements);
    i++;
  }
  if (!characters.empty() && characters.back() == " ") characters.pop_back();
  return true;
}

// Scales the raw generator output, since the standard distributions may differ between libraries.
// Each call uses up one draw, so the order of calls decides the keying.
double CwGenerator::Spread() {
  // 32 random bits scaled to [0, 1], then to [-1, 1].
  return static_cast<double>(random_()) / 4294967295.0 * 2.0 - 1.0;
}

void CwGenerator::Append(bool tone, double milliseconds, Recording& out) {
  int64_t nanoseconds = std::llround(milliseconds * 1e6);
  out.Add(tone, nanoseconds);  // joined with a segment at the same level at the end
}

void CwGenerator::Silence(double milliseconds, Recording& out) { Append(false, milliseconds, out); }

// The whole text is converted before anything is appended, which is why a failure leaves out
// unchanged. keying.wpm must be above 0, as the dot length is divided by it.
bool CwGenerator::Key(const std::string& text, const CwKeying& keying, Recording& out, std::string& error) {
  std::vector<std::string> characters;
  if (!TextToElements(text, characters, error)) return false;
  double dot = 1200.0 / keying.wpm;
  int words = 0;
  const double variation = keying.variationPercent / 100.0;
  const double markScale = keying.weighting;
  // At weighting 1.2 a dot lasts 1.2 and its gap 0.8, still two dots together.
  const double gapScale = 2.0 - keying.weighting;
  auto vary = [&](double length) { return length * (1.0 + variation * Spread()); };

  // Segments are gathered here and added in one pass, so that gaps that
  // meet (a character gap followed by a word gap) are one silence.
  bool pendingTone = false;
  double pending = 0;
  // Lengths at one level add up in pending and are written only when the level changes; the last
  // one is written after the loop.
  auto emit = [&](bool tone, double length) {
    if (length <= 0) return;
    if (pending > 0 && pendingTone != tone) {
      Append(pendingTone, pending, out);
      pending = 0;
    }
    pendingTone = tone;
    pending += length;
  };

  for (const std::string& character : characters) {
    if (character == " ") {
      // The character gap already keyed is part of the word gap.
      emit(false, vary((keying.wordGap - keying.characterGap) * dot * gapScale));
      // This gap was still keyed at the old speed; the next character is the first at the new one.
      if (++words == keying.changeAtWord && keying.changeToWpm > 0) dot = 1200.0 / keying.changeToWpm;
      continue;
    }
    for (size_t e = 0; e < character.size(); e++) {
      if (e > 0) emit(false, vary(keying.elementGap * dot * gapScale));
      double mark = character[e] == '-' ? keying.dashRatio * dot : dot;
      emit(true, vary(mark * markScale));
    }
    emit(false, vary(keying.characterGap * dot * gapScale));
  }
  if (pending > 0) Append(pendingTone, pending, out);
  return true;
}

// Draws from a generator of its own, in a fixed order, so a seed repeats its proportions. At 20
// percent skew is 0.1, and the dash falls between 2.7 and 3.3 dots.
CwKeying HandKeying(double wpm, double variationPercent, uint32_t seed) {
  CwGenerator draw(seed);
  CwKeying keying;
  keying.wpm = wpm;
  keying.variationPercent = variationPercent;
  const double skew = variationPercent / 200.0;
  keying.dashRatio = 3.0 * (1 + skew * draw.Spread());
  keying.elementGap = 1.0 * (1 + skew * draw.Spread());
  keying.characterGap = 3.0 * (1 + skew * draw.Spread());
  keying.wordGap = 7.0 * (1 + skew * draw.Spread());
  return keying;
}

}  // namespace sim
