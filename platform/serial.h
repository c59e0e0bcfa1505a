// How the serial ports reach a real device: a look at the path, and four
// operations on an open device, so that tests can put a fake device in
// place of the system's.
#pragma once

#include <string>

namespace platform {

struct SerialDeviceAccess {
  // Opens the device at path and makes it ready for modem-line use only:
  // held exclusively, DTR and RTS low, lines dropped when it closes.
  // Returns a handle >= 0, or -1 with the reason in error (without the
  // device's name).
  int (*open)(const char* path, std::string& error);
  // The modem lines as TIOCM_* bits. Returns 0 or an errno value.
  int (*getLines)(int handle, int& lines);
  // Raises or lowers the TIOCM_DTR / TIOCM_RTS bits given. Returns 0 or an
  // errno value. Must be async-signal-safe.
  int (*raiseLines)(int handle, int lines);
  int (*lowerLines)(int handle, int lines);
  void (*close)(int handle);
  // Looks at path without opening it: true when open may be tried, else
  // false with the reason in error (without the device's name). Every
  // device named is looked at before any is opened. Null: nothing to see.
  bool (*examine)(const char* path, std::string& error);
};

// The system's devices (open(2), ioctl(2)).
const SerialDeviceAccess& SystemSerialDevices();
// Devices are reached through access from the next OpenSerialPorts on;
// nullptr goes back to the system's. For tests.
void UseSerialDeviceAccess(const SerialDeviceAccess* access);

}  // namespace platform
