// What stands behind the receive and the transmit port, on the status
// box's bottom border: "COM3: none" for a port the machine lacks,
// "COM1: /dev/ttyUSB0" for one it has, so a missing port is seen at once.
#pragma once

#include <cstddef>
#include <string>

// The COMn (1..4) of the receive and the transmit port. Only ports the
// machine has can be chosen, so a port it lacks is still the start value.
int ReceivePortNumber();
int TransmitPortNumber();

// A port's name as the screen shows it, at most room characters: every
// byte outside printable ASCII as \xNN; a name too long for the room
// gives way to the device its link stood for (target), when that fits,
// else keeps its start and its end around "..".
std::string DeviceLabel(const std::string& name, const std::string& target, size_t room);

// Draws both on row 25 in the status box's colour, the border around them
// whole again; the console's window, cursor and colour are left as they
// were, so it may be called from any mode.
void DrawPortDevices();
