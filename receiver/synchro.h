// The speed synchro: samplePeriod kept matched to the received speed, by
// batches of samples (AUTO) or by the operator's arrow keys (MANUAL).
#pragma once

#include <cstdint>

void RunAutoSynchro();
void ResetSynchro();
void SpeedUp(uint8_t step);
void SpeedDown(uint8_t step);
