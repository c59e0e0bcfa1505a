// The speed synchro: samplePeriod kept matched to the received speed, by
// batches of samples (AUTO) or by the operator's arrow keys (MANUAL). Its
// steps are Receiver's (receiver/receiver.h).
#pragma once

// The receive speed in words per minute for samplePeriod: locked, a dash
// spans four samples, so a dot lasts four thirds of a sample, and a word of
// fifty dots ("PARIS ") takes 50 of them. Rounded; 0 for no period.
int ReceiveWordsPerMinute(int samplePeriod);
