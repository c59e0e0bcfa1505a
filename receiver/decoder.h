// The code table and the character output: the quantized samples of one
// character normalized, drawn in the CORRECTED window, looked up and
// written into the TEXT window.
#pragma once

#include <cstdint>

#include "core/station_state.h"

using MorseCode = uint32_t;

void DecodeCharacter();
void WriteWordGap();
MorseCode BuildCode();
BoundedText<3> CodeText(MorseCode code);

// When set, receives every text that goes into the TEXT window, in the
// order written: each decoded character's text and each word blank. Called
// inside the tick; it must not wait. The offline decoder collects the copy
// through it.
extern void (*textStreamHook)(const uint8_t* text, int count);
