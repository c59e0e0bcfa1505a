// The speed synchro: samplePeriod kept matched to the received speed, by
// batches of samples (AUTO) or by the operator's arrow keys (MANUAL).
#pragma once

#include <cstdint>

void RunAutoSynchro();
void ResetSynchro();
void SpeedUp(uint8_t step);
void SpeedDown(uint8_t step);
// The receive speed in words per minute for samplePeriod: locked, a dash
// spans four samples, so a dot lasts four thirds of a sample, and a word of
// fifty dots ("PARIS ") takes 50 of them. Rounded; 0 for no period.
int ReceiveWordsPerMinute(int samplePeriod);
// The receive speed in words per minute on the screen beside its field.
void ShowReceiveWordsPerMinute();
