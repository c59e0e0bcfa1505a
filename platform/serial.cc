// Serial ports at their PC addresses. (First form: simulated ports only.)
#include <cstdint>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace platform {

static const uint16_t comBase[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};

struct Port {
  uint8_t control = 0;
};
static std::vector<Port> ports;

bool OpenSerialPorts(const std::vector<std::string>& names, std::string& error) {
  ports.clear();
  for (const std::string& name : names) {
    if (name != "sim") {
      error = "cannot use '" + name + "': not supported yet";
      return false;
    }
    ports.push_back(Port{});
  }
  return true;
}

void DropAllPortLines() {
  for (Port& port : ports) port.control &= static_cast<uint8_t>(~3);
}

void CloseSerialPorts() { ports.clear(); }

std::string SerialFailureReport() { return ""; }

static Port* PortAt(uint16_t address, int offset) {
  for (size_t i = 0; i < ports.size(); i++)
    if (comBase[i + 1] + offset == address) return &ports[i];
  return nullptr;
}

}  // namespace platform

using namespace platform;

uint8_t PortIn(uint16_t address) {
  if (Port* port = PortAt(address, 4)) return port->control;
  return 0;
}

void PortOut(uint16_t address, uint8_t value) {
  if (emergencyStop.load()) return;
  if (Port* port = PortAt(address, 4)) port->control = value;
}

int SerialPortCount() { return static_cast<int>(ports.size()); }

uint16_t SerialPortBase(int n) { return n >= 1 && n <= static_cast<int>(ports.size()) ? comBase[n] : 0; }
