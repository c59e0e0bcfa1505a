// The tick handler and its dispatch by operating mode.
#include "timing/timer.h"

#include "station/station_state.h"

// Each tick counts toward the next call of the saved handler; receive mode alone also advances a
// counter of its own.
unsigned long previousTimerCalls = 0;

void PreviousTimerHandler() { previousTimerCalls++; }

void ChainPreviousTimer() {
  station.chainCounter++;
  // With an interval of 3, the third tick from zero restarts the count and calls the handler.
  if (station.chainCounter == station.chainInterval) {
    station.chainCounter = 0;
    if (station.savedTimerVector) station.savedTimerVector();
  }
}

void TimerInterrupt() {
  ChainPreviousTimer();
  switch (station.operatingMode) {
    case ModeReceive:
      station.rxTickCounter++;
      break;
    case ModeTransmit:
      break;
    default:
      break;
  }
}
