// The devices behind the receive and the transmit port, on the screen.
#include "core/port_devices.h"

#include <cstdio>

#include "core/layout.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "platform/platform.h"

static int PortNumber(SerialPort port, int startPort) { return port.Present() ? port.Number() : startPort; }

int ReceivePortNumber() { return PortNumber(station.rxPort, StartReceivePort); }

int TransmitPortNumber() { return PortNumber(station.txPort, StartTransmitPort); }

static std::string Printable(const std::string& name) {
  std::string shown;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

std::string DeviceLabel(const std::string& name, const std::string& target, size_t room) {
  std::string shown = Printable(name);
  if (shown.size() <= room) return shown;
  std::string device = Printable(target);
  if (!device.empty() && device.size() <= room) return device;
  if (room < 4) return shown.substr(0, room);
  // The end says most (a file's name, an adapter's serial number); the
  // start says what kind of port it is.
  size_t head = (room - 2) / 3, tail = room - 2 - head;
  return shown.substr(0, head) + ".." + shown.substr(shown.size() - tail);
}

// " COMn: NAME " ending at column last, reaching back at most to first.
static void DrawDevice(int n, int16_t first, int16_t last) {
  std::string prefix = " COM" + std::to_string(n) + ": ";
  size_t room = static_cast<size_t>(last - first + 1) - prefix.size() - 1;
  std::string name = n <= SerialPortCount() ? SerialPortName(n) : std::string();
  std::string label = prefix + (name.empty() ? "none" : DeviceLabel(name, SerialPortTarget(n), room)) + " ";
  GotoXY(last - static_cast<int>(label.size()) + 1, DeviceRow);
  WriteText(label.c_str());
}

void DrawPortDevices() {
  ConsoleState kept = console;
  Window(FullScreen.x1, FullScreen.y1, FullScreen.x2, FullScreen.y2);
  TextBackground(0);
  TextColor(15);
  GotoXY(2, DeviceRow);
  for (int x = 2; x <= 78; x++) WriteChar(0xC4);
  DrawDevice(ReceivePortNumber(), RxDeviceFirstColumn, RxDeviceLastColumn);
  DrawDevice(TransmitPortNumber(), TxDeviceFirstColumn, TxDeviceLastColumn);
  console = kept;
}
