// The serial devices a user would pick, as the system lists them: USB
// adapters (ttyUSB*, ttyACM*) with their drivers and, for USB serial
// converters, the latency timer; and the stable names /dev/serial/by-id/
// gives them. Read from sysfs and the links alone: no device is opened.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SerialDeviceEntry {
  std::string device;        // "/dev/ttyUSB0"
  std::string driver;        // "ftdi_sio", "cdc_acm"; empty when sysfs names none
  int latencyMilliseconds;   // the converter's latency_timer; -1 when it has none
  std::string latencyPath;   // where it is set: /sys/bus/usb-serial/devices/NAME/latency_timer
};

struct SerialDeviceLink {
  std::string link;    // "/dev/serial/by-id/usb-FTDI_..."
  std::string device;  // what it points at: "/dev/ttyUSB0"
};

// Lists the devices and links under root, the directory that stands for
// "/" ("/" itself but in tests). Devices are sorted by kind, then number.
void ListSerialDevices(const std::string& root, std::vector<SerialDeviceEntry>& devices,
                       std::vector<SerialDeviceLink>& links);

}  // namespace platform
