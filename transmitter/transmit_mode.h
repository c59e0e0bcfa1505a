// Transmit mode: the TRANSMIT popup and its keys.
#pragma once

void TransmitMode();

// The parts of TransmitMode, for driving it a key at a time: entering,
// one key (with the scan code of an extended key), and leaving.
// TransmitKey returns false on the Esc that leaves.
void EnterTransmitMode();
bool TransmitKey();
void LeaveTransmitMode();
