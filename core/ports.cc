// The serial ports and the bit helpers.
#include "core/ports.h"

#include "core/station_state.h"
#include "platform/platform.h"

// Reads and changes a serial port's lines by single-bit operations on a byte, and guards each
// access to the hardware so that an absent port reads 0 and takes no writes. Raise and Lower read
// the control byte, change one bit and write the whole byte back. The bit helpers index a table of
// 32 masks unchecked, so their callers must keep the bit within 0 to 31.
bool TestBit(int32_t value, uint8_t bit) {
  return (static_cast<uint32_t>(value) & bitMask[bit]) == bitMask[bit];
}

int32_t SetBit(int32_t value, uint8_t bit) { return static_cast<int32_t>(static_cast<uint32_t>(value) | bitMask[bit]); }

int32_t ClearBit(int32_t value, uint8_t bit) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) & ~bitMask[bit]);
}

uint8_t ComPortCount() { return static_cast<uint8_t>(SerialPortCount()); }


uint8_t SerialPort::StatusLines() const { return Present() ? SerialStatusLines(number_) : 0; }

bool SerialPort::StatusLineUp(uint8_t line) const { return line <= 31 && TestBit(StatusLines(), line); }

bool SerialPort::ForecastStatusLines(uint64_t tick, uint8_t& value, uint64_t& steadyThrough) const {
  if (!Present()) {
    value = 0;
    steadyThrough = UINT64_MAX;
    return true;
  }
  return SerialStatusForecast(number_, tick, value, steadyThrough);
}

uint8_t SerialPort::ControlLines() const { return Present() ? SerialControlLines(number_) : 0; }

void SerialPort::Raise(uint8_t line) const {
  if (Present()) SetSerialControlLines(number_, static_cast<uint8_t>(SetBit(ControlLines(), line)));
}

void SerialPort::Lower(uint8_t line) const {
  if (Present()) SetSerialControlLines(number_, static_cast<uint8_t>(ClearBit(ControlLines(), line)));
}

void SerialPort::WriteControlLines(uint8_t value) const {
  if (Present()) SetSerialControlLines(number_, value);
}
