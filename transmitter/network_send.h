// What the network asks, put into effect by the tick: its text into the
// transmit queue and the TRANSMIT window, its settings into the keyer.
#pragma once

// Every tick, in every mode. Text is taken only while the TRANSMIT window
// is the console's window (transmit mode, no mouse view); settings always.
void NetworkTick();
// NetworkTick would change nothing: no abort, nothing to drop or answer,
// no request it would take now, nothing to tell the foreground.
bool NetworkTickIdle();
// The queue interpreter reached a reply mark: the text before it has been
// keyed.
void NetworkReplyMarkKeyed();
// The operator stopped sending: network text waiting to be taken is
// dropped at the next tick (settings still apply).
void DropWaitingNetworkText();
