// The keyer: the four element steps that key the transmit port's DTR one
// tick at a time, the sidetone, the transmit speed and the stop.
#pragma once

#include <cstdint>

void SendDot();
void SendDash();
void ElementGap();
void LetterGap();
void StopTransmit();
void ChangeTxSpeed(uint8_t scanCode);
void SetSpeedTiming();

// The key line and sidetone up at once, on the transmit port and on any
// port the keyer left down; the step counters are not touched, so a mark
// in progress is keyed again on its next tick.
void ReleaseKeyLine();
// True while a mark holds the key line down.
bool KeyLineDown();
