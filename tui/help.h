// The two help popups: receive mode's keys (shown at start-up and on Alt-H)
// and transmit mode's keys (Alt-H while transmitting).
#pragma once

void ReceiverHelp();
void KeyboardHelp();
