// The ports listing. TONEKEY_SYSROOT names a directory that stands for "/"
// while reading (a faked tree, for tests).
#include "station/ports_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/serial_devices.h"

static const char portsUsage[] =
    "Usage: tonekey ports\n"
    "Lists the serial devices to name on the command line: each /dev/serial/by-id link\n"
    "(a name that stays the same whichever USB socket the adapter is in) with its device,\n"
    "and each ttyUSB and ttyACM device with its driver and, for USB serial converters,\n"
    "the latency timer. Reads sysfs only; no device is opened.\n";

constexpr int WantedLatency = 1;

std::string PortsListing(const std::string& root) {
  std::vector<platform::SerialDeviceEntry> devices;
  std::vector<platform::SerialDeviceLink> links;
  platform::ListSerialDevices(root, devices, links);
  std::string out;
  if (devices.empty() && links.empty())
    return "No USB serial devices (no ttyUSB* or ttyACM* in /sys/class/tty, nothing in /dev/serial/by-id).\n";
  for (const auto& link : links) out += link.link + " -> " + link.device + "\n";
  bool slow = false;
  for (const auto& device : devices) {
    out += device.device + ": driver " + (device.driver.empty() ? "unknown" : device.driver);
    if (device.latencyMilliseconds >= 0) {
      out += ", latency_timer " + std::to_string(device.latencyMilliseconds) + " ms";
      if (device.latencyMilliseconds > WantedLatency) {
        slow = true;
        out += " (receiving needs 1 ms: echo 1 | sudo tee " + device.latencyPath + ")";
      }
    }
    out += "\n";
  }
  if (slow)
    out += "A USB serial converter reports its status lines only every latency_timer ms;\n"
           "the setting lasts until the adapter is plugged in again (see tonekey(1) for a udev rule).\n";
  return out;
}

int PortsMain(int argc, char** argv) {
  for (int i = 2; i < argc; i++) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(portsUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "tonekey ports: takes no arguments ('%s')\n%s", argv[i], portsUsage);
    return 2;
  }
  const char* root = std::getenv("TONEKEY_SYSROOT");
  std::string listing = PortsListing(root && *root ? root : "/");
  std::fputs(listing.c_str(), stdout);
  return 0;
}
