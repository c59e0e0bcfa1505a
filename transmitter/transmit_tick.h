// What the tick does in transmit mode, and the planning of it.
#pragma once

// Keys the queue a step, takes a send with the mouse, closes a view the
// right button no longer holds open.
void TransmitTick();
// TransmitTick would change nothing: the queue empty, and no mouse button
// or view to act on.
bool TransmitTickIdle();
