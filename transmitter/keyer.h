// The keyer: the four element steps that key the transmit port's key line
// one tick at a time, the sidetone, PTT around a transmission, the
// key-down limit, the transmit speed and the stop.
#pragma once

#include <cstdint>

#include "core/ports.h"

void SendDot();
void SendDash();
void ElementGap();
void LetterGap();
// A gap step of half the letter gap.
void HalfLetterGap();
// Key line up, the step counters back to the start, the queue emptied.
void StopTransmit();
// Up (72) or Down (80): one step of txSpeed, 2 within 20..140, and the
// limits from the table. From limits that are not the table's for txSpeed
// (those of the start) the step goes to the table's nearest speed that keys
// faster or slower than they do. Any other code: the limits recomputed.
void ChangeTxSpeed(uint8_t scanCode);
void SetSpeedTiming();
// The speed and the keyer's limits as the station starts.
void SetStartSpeed();

// The key line and sidetone up at once, on the transmit port and on any
// port the keyer left down; the step counters are not touched, so a mark
// in progress is keyed again on its next tick.
void ReleaseKeyLine();
// True while a mark holds the key line down.
bool KeyLineDown();

// Every tick, in every mode: the key-down limit, the PTT lead and tail.
void KeyLineTick();
// KeyLineTick would change nothing: the key line up and counted so, no PTT.
bool KeyLineTickIdle();
// How many of the ticks from the next on, at most limit, KeyLineTick would
// change nothing on: none unless it is idle, and none from the tick on
// which test mode's DTR on the transmit port reaches the limit.
uint64_t KeyLineTicksOnlyCounting(uint64_t limit);
// A tune carrier for the network: whatever is being sent stopped, then,
// for seconds > 0, after the PTT lead the key line and sidetone down for
// that long, or until the key-down limit or StopTransmit ends it; 0 only
// stops. Text waits in the queue meanwhile.
void StartTune(int seconds);
// A tune carrier is keyed or waits for its PTT lead.
bool TuneActive();
// PTT on (held until asked off, or the limit) or off (dropped after the
// tail once nothing is keyed); nothing without PTT.
void RequestPtt(bool on);
// PTT down now, with no tail, and no request for it left standing.
void DropPttNow();
// PTT holds RTS up on port.
bool PttHolds(SerialPort port);

// The keyer's limits for a speed (all 0 for a speed outside 20..140).
struct KeyerTiming {
  uint8_t dotTicks, dashTicks, elementGapTicks, letterGapTicks;
};
KeyerTiming TimingForSpeed(int16_t speed);
// The words per minute the keyer sends "PARIS " at with these limits.
double WordsPerMinute(const KeyerTiming& timing);
// The limits in force in words per minute ("PARIS "), rounded.
int TransmitWordsPerMinute();
// The station speed (20..140, even) that keys nearest to wpm words per
// minute; of equally near speeds the lowest.
int16_t SpeedForWordsPerMinute(int wpm);
// The transmit speed set as the network's speed command sets it: the
// station speed nearest to wpm (4..60), its limits in force at once.
void SetTransmitWordsPerMinute(int wpm);
// The network text's "+" (step 2) and "-" (step -2): the speed nearest to
// the words per minute in force, or last asked for over the network while
// that is still in force, plus step, within 4..60; never a step that keys
// the other way.
void StepTransmitWordsPerMinute(int step);
// Whether the speed and limits are still those the station starts with.
bool StartSpeedInForce();
