// The keyer. (To be written.)
#include "transmitter/keyer.h"

void SendDot() {}
void SendDash() {}
void ElementGap() {}
void LetterGap() {}
void StopTransmit() {}
void ChangeTxSpeed(uint8_t) {}
void SetSpeedTiming() {}
