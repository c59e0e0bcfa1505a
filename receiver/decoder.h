// The code table and the character output: the quantized samples of one
// character normalized, drawn in the CORRECTED window, looked up and
// written into the TEXT window.
#pragma once

#include <cstdint>

#include "core/station_state.h"

using MorseCode = uint32_t;

void DecodeCharacter();
void WriteWordGap();
// Normalizes rxElements into correctedElements, draws the pattern in the
// CORRECTED window and returns its code.
MorseCode BuildCode();
BoundedText<3> CodeText(MorseCode code);

// The steps of BuildCode, without the console. Samples and patterns are
// indexed from 1, as rxElements and correctedElements are.
//
// The normalizer: the quantized samples of one character (positions 1..33
// read, each 1 for a mark, 0 for a space) made into the ideal pattern, a
// mark run of one or two samples one mark position, a run of three three,
// a gap of one or two samples one space position. Positions 1..count of
// pattern are written, the rest set to 0; returns count (1..33). The
// pattern's code and its CORRECTED text take the count (0..33) as well.
int NormalizeSamples(const uint8_t (&samples)[35], uint8_t (&pattern)[35]);
// The code of a normalized pattern: bit n - 1 set for a mark at position n.
MorseCode PatternCode(const uint8_t (&pattern)[35], int count);
// What the CORRECTED window gets for a normalized character: for positions
// 1..count and the space after them, 0xDF for a mark and a blank for a
// space, at most four blanks in a row; then "/   ".
using CorrectedText = BoundedText<38>;
CorrectedText CorrectedLine(const uint8_t (&pattern)[35], int count);

// When set, receives every text that goes into the TEXT window, in the
// order written: each decoded character's text and each word blank. Called
// inside the tick; it must not wait. The offline decoder collects the copy
// through it.
extern void (*textStreamHook)(const uint8_t* text, int count);
