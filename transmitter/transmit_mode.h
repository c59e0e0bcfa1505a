// Transmit mode: the TRANSMIT popup and its keys.
#pragma once

#include <cstdint>

void TransmitMode();
// Transmit mode for network text that came in receive mode: it closes by
// itself once the text is sent, unless a key is pressed in it.
void NetworkTransmitMode();

// The parts of TransmitMode, for driving it a key at a time: entering,
// one key (with the scan code of an extended key), and leaving.
// TransmitKey returns false on the Esc that leaves.
void EnterTransmitMode();
bool TransmitKey();
// An event in transmit mode (the status speed, the key-down notice, the
// end of network text); false when the mode is to close.
bool TransmitEvent();
void LeaveTransmitMode();

// The log form that Alt-L opens over the TRANSMIT window (the station's,
// set at its start); nullptr: Alt-L does nothing. It is called with
// txWindowCovered set, the mode left at ModeTransmit, so the tick keys the
// queue on while it is open; it reads its own keys and puts back the
// screen it covered.
extern void (*transmitLogForm)();

// A character queued by the tick, shown and recorded as typed text is.
void EchoTransmitted(uint8_t ch);
// The key-down limit's messages, once each: if it released the key line,
// and if it dropped test mode's DTR (test mode then ends).
void ShowKeyDownNotice();

// The transmit speed in force in words per minute, on the screen beside
// its field.
void ShowTransmitWordsPerMinute();
// The status line shows the transmit speed in force: its station speed and
// its words per minute.
bool TransmitSpeedShown();
