// The tick handler and its dispatch by operating mode.
#include "station/tick.h"

#include "audio/audio_port.h"
#include "core/station_state.h"
#include "receiver/sampler.h"
#include "receiver/synchro.h"
#include "transmitter/keyer.h"
#include "transmitter/mouse_send.h"
#include "transmitter/network_send.h"
#include "transmitter/queue.h"
#include "tui/mouse.h"
#include "tui/popup.h"

unsigned long previousTimerCalls = 0;

void PreviousTimerHandler() { previousTimerCalls++; }

void ChainPreviousTimer() {
  station.chainCounter++;
  if (station.chainCounter == station.chainInterval) {
    station.chainCounter = 0;
    if (station.savedTimerVector) station.savedTimerVector();
  }
}

static void ReceiveTick() {
  station.rxTickCounter++;
  if (station.autoSynchro && station.synchroCount == 20) RunAutoSynchro();
  if (static_cast<int32_t>(station.samplePeriod) <= station.rxTickCounter) SampleLine();
  AudioPortTick();
}

static void TransmitTick() {
  if (!station.txQueue.Empty()) {
    KeyQueueStep();
    if (station.mousePresent && MouseButton(2)) StopTransmit();
  }
  if (station.txQueue.Empty() && station.mousePresent && (MouseButton(1) || MouseButton(2))) {
    MouseRead(station.mouseX, station.mouseY, station.mouseButtons);
    MouseSend(station.mouseX, station.mouseY, station.mouseButtons);
    // A send with the mouse makes the window the operator's, as a key does.
    if (!station.txQueue.Empty()) station.txOpenedByNetwork = false;
  }
  if (station.mousePresent && station.viewOpen && !MouseButton(2)) {
    station.viewOpen = false;
    ClosePopup();
  }
}

void TimerInterrupt() {
  ChainPreviousTimer();
  NetworkTick();
  switch (station.operatingMode) {
    case ModeReceive:
      ReceiveTick();
      break;
    case ModeTransmit:
      TransmitTick();
      break;
    default:
      break;
  }
  KeyLineTick();
}
