// A simulated remote station's keying: text turned into the tone and
// silence segments of a recording, at a speed in words per minute (PARIS
// timing, a dot of 1200 / wpm ms), with a human-like, seeded variation of
// every element and gap. The demo station's contact and the recordings of
// `tonekey make-recording` come from here.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/recording.h"

namespace sim {

struct CwKeying {
  double wpm = 20;
  // Each element and gap is lengthened or shortened at random by up to this
  // many percent of its length (uniformly spread).
  double variationPercent = 0;
  // Marks are this many times their ideal length, and the gaps shrink by
  // the same amount, so the character's length stays (a heavy or light
  // fist). 1 keys the ideal proportions.
  double weighting = 1.0;
  // Length of a dash in dots.
  double dashRatio = 3.0;
  // The gaps in dots: between the elements of a character, after a
  // character, and between words (the character gap included).
  double elementGap = 1.0;
  double characterGap = 3.0;
  double wordGap = 7.0;
  // A change of speed inside the text: after its changeAtWord'th word gap
  // (1 the first) the text goes on at changeToWpm. None when 0.
  double changeToWpm = 0;
  int changeAtWord = 0;
};

// A hand sender's keying for one over at wpm: every element and gap
// lengthened or shortened by up to variationPercent of its length, each
// independently (as variationPercent), and the over's own proportions, as a
// straight key or a bug sends them: the dash, the element gap, the
// character gap and the word gap each drawn once for the over, from seed,
// within half that variation of 3, 1, 3 and 7 dots (uniformly spread).
CwKeying HandKeying(double wpm, double variationPercent, uint32_t seed);

// The elements of each character of text, '.' and '-', one string per
// character; a string " " stands for a word gap (any run of blanks). A
// prosign in angle brackets (<AR>, <SK>, <KN>, <BK>, ...) is its letters run
// together as one character. Letters are case-insensitive. Returns false and
// sets error (naming the character) for text that has no Morse.
bool TextToElements(const std::string& text, std::vector<std::string>& characters, std::string& error);

class CwGenerator {
 public:
  explicit CwGenerator(uint32_t seed) : random_(seed) {}

  // Appends the keyed text to out; a character gap after each character, a
  // word gap for every run of blanks. Returns false (out unchanged) on text
  // that has no Morse.
  bool Key(const std::string& text, const CwKeying& keying, Recording& out, std::string& error);
  // Appends silence (joined with silence already at the end of out).
  void Silence(double milliseconds, Recording& out);
  // A uniformly spread value in [-1, 1], the same sequence on every machine
  // for a given seed.
  double Spread();

 private:
  void Append(bool tone, double milliseconds, Recording& out);

  std::mt19937 random_;
};

}  // namespace sim
