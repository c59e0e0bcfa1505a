// The tick handler: every TimerTick it counts towards the chained handler,
// takes what the network asks, does the work of the current operating mode
// and then holds the key line's limits.
#pragma once

// 1193182 / 4369 ticks a second, about 3.662 ms each.
constexpr double TimerTickSeconds = 4369.0 / 1193182.0;

void TimerInterrupt();
// TimerInterrupt installed as the tick, with the planner that lets the
// machine skip the ticks that would only count.
void InstallStationTick();
void ChainPreviousTimer();

// The handler chained every chainInterval ticks. On this machine there is
// no previous handler to keep a clock running; the chain is kept so the
// count goes on as before, and calls counted here can be read by tests.
void PreviousTimerHandler();
extern unsigned long previousTimerCalls;
