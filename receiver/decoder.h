// The code table and the decoder's steps: the quantized samples of one
// character normalized into its pattern, the pattern's code, the CORRECTED
// window's text for it and the code's text. Receiver's DecodeCharacter
// (receiver/receiver.h) runs them and tells the result.
#pragma once

#include <cstdint>

#include "core/receive_events.h"
#include "core/station_state.h"

// The text of a code: the table's entry, the light shade 0xB0 for a code
// it lacks, nothing for no code.
BoundedText<3> CodeText(MorseCode code);

// Samples and patterns are indexed from 1, as rxElements and
// correctedElements are.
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
// What the CORRECTED window gets for a normalized character (CorrectedText).
CorrectedText CorrectedLine(const uint8_t (&pattern)[35], int count);
