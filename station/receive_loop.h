// Receive mode's keys: each waiting key is handled and shown on the status
// line, then the loop returns.
#pragma once

void ReceiveCommandLoop();
void ToggleTestMode();
