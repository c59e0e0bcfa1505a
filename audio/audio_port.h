// The tone detector behind the audio ports, and what the tick does for an
// audio receive port: tell the detector the received speed and show the
// tracked pitch and signal-to-noise ratio on the INPUT window's frame.
#pragma once

#include <cstdint>

// Audio ports opened from now on hear through the tone detector.
void UseToneDetectorForAudioPorts();
// Called by the tick in receive mode, with the receiver's sample period
// (ticks), which the detector is told. Allocates nothing and never waits.
void AudioPortTick(int samplePeriod);
// Ticks from the next on, at most limit, on which AudioPortTick would only
// count down to the readout's refresh: all when no audio line receives and
// its readout is not left on the frame; none when the line has not been
// told the sample period (samplePeriod) since it changed.
uint64_t AudioPortTicksOnlyCounting(uint64_t limit, int samplePeriod);
// Counts count such ticks, as AudioPortTick would.
void AudioPortCountTicks(uint64_t count);
// Ticks until AudioPortTick draws the readout again (it is drawn when the
// count reaches 0), for tests.
extern int refreshCountdown;
