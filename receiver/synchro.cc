// The speed synchro. (To be written.)
#include "receiver/synchro.h"

void RunAutoSynchro() {}
void ResetSynchro() {}
void SpeedUp(uint8_t) {}
void SpeedDown(uint8_t) {}
