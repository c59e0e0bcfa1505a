// The tone detector behind the audio ports, and what the tick does for an
// audio receive port: feed the port's audio decoder what the detector has
// heard, tell the detector the received speed and show the tracked pitch
// and signal-to-noise ratio on the INPUT window's frame.
//
// Each audio port's line has an audio decoder of its own, which tells the
// station receiver's consumers (the receive windows, the transcript) what
// it hears. The capture thread's detector hands each block of about a
// millisecond to a lock-free ring of the line (about two seconds of them)
// and wakes the tick once a capture block; the tick, in receive mode on
// that port, feeds the decoder everything in the ring. While an audio port
// receives, the station's receiver is not sampled: its line is the
// decoder's. Audio heard while the port was not receiving (transmit mode,
// a dialog, another port, a ring that ran over) is not decoded: what the
// decoder held is decided and told, and it starts afresh.
#pragma once

#include <cstdint>

// Audio ports opened from now on hear through the tone detector.
void UseToneDetectorForAudioPorts();
// The receive port is an audio port whose decoder receives: the tick
// feeds that and does not sample the station's receiver.
bool AudioDecoderReceives();
// Called by the tick in receive mode, with the receiver's sample period
// (ticks). Feeds the receive port's decoder, and tells the detector the
// decoder's speed (the sample period until it has one). Allocates nothing
// and never waits.
void AudioPortTick(int samplePeriod);
// Ticks from the next on, at most limit, on which AudioPortTick would only
// count down to the readout's refresh: all when no audio line receives and
// its readout is not left on the frame; none when the line has not been
// told the element length since it changed, or its decoder has blocks to
// be fed or is to start afresh.
uint64_t AudioPortTicksOnlyCounting(uint64_t limit, int samplePeriod);
// Counts count such ticks, as AudioPortTick would.
void AudioPortCountTicks(uint64_t count);
// Ticks until AudioPortTick draws the readout again (it is drawn when the
// count reaches 0), for tests.
extern int refreshCountdown;
// Blocks the audio lines' detectors have handed to their decoders' rings
// so far: the tick's check reads it before planning, and a run it checks
// is left unchecked from where this moved (work the planner could not see).
uint64_t AudioBlocksPosted();
// The element length in ticks the detector is told for a decoder hearing
// wordsPerMinute (0: none yet, samplePeriod then).
int DetectorElementTicks(int wordsPerMinute, int samplePeriod);
