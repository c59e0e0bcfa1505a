// The code table and the character output.
//
// A character's code is its ideal element pattern read as bits: position n
// of the pattern (a dot one mark position, a dash three, one space position
// between elements) is bit n - 1. The normalizer turns the quantized
// samples into that pattern; the table turns the code into text. The
// normalizer, the code of a pattern and the CORRECTED window's text for it
// are pure; the receiver's BuildCode and DecodeCharacter run them on its
// element buffer and tell their consumers.
#include "receiver/decoder.h"

#include "core/morse.h"
#include "core/ports.h"
#include "platform/platform.h"
#include "receiver/receiver.h"

namespace {

constexpr uint8_t MarkPositionGlyph = 0xDF;  // upper half block
constexpr uint8_t UnknownGlyph = 0xB0;       // light shade

// The code table, both stages, from the station's Morse table.
using morse::longCodes;
using morse::shortCodes;

}  // namespace

BoundedText<3> CodeText(MorseCode code) {
  BoundedText<3> text;
  uint16_t low = static_cast<uint16_t>(code & 0xFFFF);
  if (low != 0) {
    const char* found = nullptr;
    for (const morse::DecodedCode& entry : shortCodes)
      if (entry.code == low) {
        found = entry.text;
        break;
      }
    if (found)
      text.Assign(found);
    else
      text.Assign(&UnknownGlyph, 1);
  }
  for (const morse::DecodedCode& entry : longCodes)
    if (entry.code == code) text.Assign(entry.text);
  return text;
}

int NormalizeSamples(const uint8_t (&samples)[35], uint8_t (&pattern)[35]) {
  for (int p = 0; p <= 34; p++) pattern[p] = 0;
  int k = 1;  // next sample read
  int j = 1;  // next position written
  do {
    uint8_t a = samples[k], b = samples[k + 1], c = samples[k + 2];
    int copied, advance;
    if (a == b && b == c) {  // a whole dash, or three spaces of the tail
      copied = 3;
      advance = 3;
    } else if (a != b && b != c) {  // 0 1 0 or 1 0 1
      copied = 2;
      advance = 2;
    } else if (a != b) {  // 0 1 1 or 1 0 0: one sample before a longer run
      copied = 1;
      advance = 1;
    } else {  // 0 0 1 or 1 1 0: a two-sample run shrinks to one position
      copied = 1;
      advance = 2;
    }
    const uint8_t values[3] = {a, b, c};
    for (int i = 0; i < copied; i++) pattern[j++] = values[i];
    k += advance;
  } while (k < 32);
  return j - 1;
}

MorseCode PatternCode(const uint8_t (&pattern)[35], int count) {
  MorseCode code = 0;
  for (int m = 1; m <= count; m++)
    if (pattern[m] == 1)
      code = static_cast<MorseCode>(SetBit(static_cast<int32_t>(code), static_cast<uint8_t>(m - 1)));
  return code;
}

CorrectedText CorrectedLine(const uint8_t (&pattern)[35], int count) {
  CorrectedText line;
  int blanks = 0;
  for (int m = 1; m <= count; m++) {
    if (pattern[m] == 1) {
      blanks = 0;
      line.Append(MarkPositionGlyph);
    } else {
      if (blanks < 4) line.Append(' ');
      blanks++;
    }
  }
  if (blanks < 4) line.Append(' ');  // the space after the last position
  static const uint8_t ending[4] = {'/', ' ', ' ', ' '};
  line.Append(ending, 4);
  return line;
}

MorseCode Receiver::BuildCode() {
  int count = NormalizeSamples(rxElements, correctedElements);
  CorrectedText line = CorrectedLine(correctedElements, count);
  for (int i = 0; i < consumerCount_; i++) consumers_[i]->PatternFound(correctedElements, count, line);
  return PatternCode(correctedElements, count);
}

void Receiver::DecodeCharacter() {
  MorseCode code = BuildCode();
  decodedText = CodeText(code);
  for (int i = 0; i < consumerCount_; i++) consumers_[i]->CharacterDecoded(code, decodedText);
}

void Receiver::WriteWordGap() {
  for (int i = 0; i < consumerCount_; i++) consumers_[i]->WordGap();
}
