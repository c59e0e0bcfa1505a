// Test mode: DTR of the receive port raised (a receiver interface's test
// switch puts a tone on the line), shown by the blinking notice over the
// banner's rule and a steady label on the banner box's lower edge.
//
// Where the receive port is the transmit port that DTR keys the
// transmitter, so it counts as key-down: the keyer drops it at the
// key-down limit, and the foreground then ends test mode and says why.
#pragma once

// Alt-T in receive mode: test mode on, or off.
void ToggleTestMode();
// Test mode's DTR down now; the mode and its notices stay, and Alt-T twice
// raises it again.
void DropTestModeDtr();
// Once the limit has dropped test mode's DTR: test mode off, its notices
// taken off the screen, and a message box that says why. Nothing else.
void ShowTestModeLimit();
