// Serial port discovery and the bit helpers.
#include "core/ports.h"

#include "core/station_state.h"
#include "platform/platform.h"

bool TestBit(int32_t value, uint8_t bit) {
  return (static_cast<uint32_t>(value) & bitMask[bit]) == bitMask[bit];
}

int32_t SetBit(int32_t value, uint8_t bit) { return static_cast<int32_t>(static_cast<uint32_t>(value) | bitMask[bit]); }

int32_t ClearBit(int32_t value, uint8_t bit) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) & ~bitMask[bit]);
}

uint8_t ComPortCount() { return static_cast<uint8_t>(SerialPortCount()); }

uint16_t ComPortBase(uint8_t n) { return SerialPortBase(n); }

void FindPorts() {
  int n = ComPortCount();
  for (int i = 1; i <= 4; i++) {
    station.msrPort[i] = 0;
    station.mcrPort[i] = 0;
  }
  for (int i = 1; i <= n && i <= 4; i++) {
    station.msrPort[i] = static_cast<uint16_t>(ComPortBase(static_cast<uint8_t>(i)) + 6);
    station.mcrPort[i] = static_cast<uint16_t>(ComPortBase(static_cast<uint8_t>(i)) + 4);
  }
}

// The register of a port that does not exist (address 0, or the 0 − 2 of a
// missing receive port) is never read or written.
static bool IsPortRegister(uint16_t address) {
  for (int i = 1; i <= 4; i++)
    if (station.mcrPort[i] != 0 && station.mcrPort[i] == address) return true;
  return false;
}

void SetControlBit(uint16_t address, uint8_t bit) {
  if (!IsPortRegister(address)) return;
  PortOut(address, static_cast<uint8_t>(SetBit(PortIn(address), bit)));
}

void ClearControlBit(uint16_t address, uint8_t bit) {
  if (!IsPortRegister(address)) return;
  PortOut(address, static_cast<uint8_t>(ClearBit(PortIn(address), bit)));
}
