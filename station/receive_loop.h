// Receive mode's keys: each waiting key is handled and shown on the status
// line, then the loop returns.
#pragma once

void ReceiveCommandLoop();
void ToggleTestMode();
// The station's stop handler (InstallStopHandler): the text being sent is
// dropped with the key line up, and test mode ends, so that no line stays
// raised with nothing on the screen to say so.
void StopKeying();
