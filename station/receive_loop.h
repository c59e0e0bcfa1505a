// Receive mode's keys: each waiting key is handled and shown on the status
// line, then the loop returns.
#pragma once

void ReceiveCommandLoop();
// What the tick or the network left for receive mode: the key-down
// notice, a changed transmit speed on the status line, and network text,
// for which transmit mode opens.
void ReceiveModeEvents();
// The station's stop handler (InstallStopHandler): the text being sent and
// the network's text waiting are dropped with the key line up, PTT and the
// DTR test mode raised go down; nothing raises any of them again until the
// operator or the network sends anew.
void StopKeying();
