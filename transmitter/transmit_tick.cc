// The transmit-mode tick beside its planning: whatever TransmitTick acts on
// must make TransmitTickIdle false.
#include "transmitter/transmit_tick.h"

#include "core/station_state.h"
#include "transmitter/keyer.h"
#include "transmitter/mouse_send.h"
#include "transmitter/queue.h"
#include "tui/mouse.h"
#include "tui/popup.h"

void TransmitTick() {
  // Text waits while a tune carrier holds the key line.
  if (!station.txQueue.Empty() && !TuneActive()) {
    KeyQueueStep();
    if (station.mousePresent && MouseButton(2)) StopTransmit();
  }
  if (station.txWindowCovered) return;  // a dialog owns the console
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

bool TransmitTickIdle() {
  if (!station.txQueue.Empty()) return false;
  if (!station.mousePresent || station.txWindowCovered) return true;
  return !MouseButton(1) && !MouseButton(2) && !station.viewOpen;
}
