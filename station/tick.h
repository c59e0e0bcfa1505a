// The tick handler: every TimerTick it takes what the network asks, does
// the work of the current operating mode and then holds the key line's
// limits.
#pragma once

#include "platform/platform.h"

// 1193182 / 4369 ticks a second, about 3.662 ms each.
constexpr double TimerTickSeconds = 4369.0 / 1193182.0;

void TimerInterrupt();
// Which of the coming ticks TimerInterrupt would run only counting
// (counters: TickNumber, rxTickCounter, the audio readout's
// refreshCountdown), and their counting. A tick has work when the network
// has a request to take or an abort, the key line is down or PTT up, test
// mode's DTR on the transmit port reaches the key-down limit, in receive
// mode when
// the synchro's batch is full, an audio port's readout is due or to be
// taken off, its line is to be told another sample period, or a sample
// could change anything (the line cannot be told ahead, or differs from
// what the sampler has settled on), and in transmit mode when the queue
// holds text or the mouse holds a button or a view open.
extern const TickPlanner stationTickPlanner;
// The planner's check in verify mode (TickMode::Verify): every run of
// ticks the planner says only count must change nothing but those
// counters, and its counting must give the counters running them gave; a
// difference ends the program with "tick check: " and the tick and what
// changed.
extern const TickVerifier stationTickVerifier;
// TimerInterrupt installed as the tick, with that planner and its check.
void InstallStationTick();
