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
