// How the serial ports reach a real device: a look at the path, and four
// operations on an open device, so that tests can put a fake device in
// place of the system's.
#pragma once

#include <cstdint>
#include <memory>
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

// The receive line of a simulated port that plays a recording (sim:line=FILE,
// sim:demo): whether tick k (k = 1, 2, ... after the port opened) reads a
// tone, and a tick j >= k up to which every tick reads the same. Asked on
// the tick: neither allocates nor waits.
class RecordedLines {
 public:
  virtual ~RecordedLines() = default;
  virtual bool ToneAtTick(uint64_t k) const = 0;
  virtual uint64_t SteadyThroughTick(uint64_t k) const = 0;
};
// Where simulated ports get their recordings from: the layer that knows
// the recording format puts its reader here before the ports open.
struct RecordedLinesAccess {
  // The recording in the file at path; null with error set to
  // "FILE:LINE: reason" or "FILE: reason" when it cannot be read.
  std::unique_ptr<RecordedLines> (*readFile)(const std::string& path, std::string& error);
  // The demo contact, over and over.
  std::unique_ptr<RecordedLines> (*demo)();
};
// The recordings of the simulated ports opened from now on. Without them,
// a port that names a recording cannot be opened.
void UseRecordedLines(const RecordedLinesAccess* access);

}  // namespace platform
