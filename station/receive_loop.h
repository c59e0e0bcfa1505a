// Receive mode's keys: each waiting key is handled and shown on the status
// line, then the loop returns.
#pragma once

void ReceiveCommandLoop();
// What the tick or the network left for receive mode: the key-down
// notice, a changed transmit speed on the status line, and network text,
// for which transmit mode opens.
void ReceiveModeEvents();
void ToggleTestMode();
