// Receive mode's keys: each waiting key is handled and shown on the status
// line, then the loop returns.
#pragma once

void ReceiveCommandLoop();
void ToggleTestMode();
// The station's stop handler (InstallStopHandler): the text being sent is
// dropped with the key line up, and the DTR test mode raised goes down;
// nothing raises either again until the operator does.
void StopKeying();
