// The tone detector behind the audio ports, and what the tick does for an
// audio receive port: tell the detector the received speed and show the
// tracked pitch and signal-to-noise ratio on the INPUT window's frame.
#pragma once

// Audio ports opened from now on hear through the tone detector.
void UseToneDetectorForAudioPorts();
// Called by the tick in receive mode. Allocates nothing and never waits.
void AudioPortTick();
// AudioPortTick would change nothing: no audio line receives, and its
// readout is not left on the frame.
bool AudioPortTickIdle();
