// The serial ports as the station uses them: each a SerialPort with its
// status lines (CTS, DSR, RI, DCD), its control lines (DTR, RTS) and a
// forecast of its status lines for the tick's planner; and the bit
// operations through which every line is read or changed.
#pragma once

#include <cstdint>

#include "platform/platform.h"

bool TestBit(int32_t value, uint8_t bit);
int32_t SetBit(int32_t value, uint8_t bit);
int32_t ClearBit(int32_t value, uint8_t bit);

// A status line, by its bit among the status lines.
enum StatusLine : uint8_t { LineCts = 4, LineDsr = 5, LineRi = 6, LineDcd = 7 };
// A control line, by its bit among the control lines.
enum ControlLine : uint8_t { LineDtr = 0, LineRts = 1 };

// Number of serial ports the machine has.
uint8_t ComPortCount();

// COMn (1..4), or no port. A port the machine lacks is no port: its lines
// read 0, a change of them touches nothing, and it is the same port as
// every other the machine lacks (and as no port). Copying one is copying
// its number; it costs nothing on the tick.
class SerialPort {
 public:
  constexpr SerialPort() = default;
  constexpr explicit SerialPort(uint8_t n) : number_(n >= 1 && n <= 4 ? n : 0) {}

  // 1..4 for a port the machine has, else 0.
  uint8_t Number() const { return number_ != 0 && number_ <= SerialPortCount() ? number_ : 0; }
  bool Present() const { return Number() != 0; }

  // The status lines as bits (4 CTS .. 7 DCD), and one of them.
  uint8_t StatusLines() const;
  bool StatusLineUp(uint8_t line) const;
  // What StatusLines will read at tick `tick`, told without reading, and
  // the last tick through which it stays so while no control line is
  // written. False when the port cannot tell (a device, an audio line).
  bool ForecastStatusLines(uint64_t tick, uint8_t& value, uint64_t& steadyThrough) const;

  // The control lines as bits (0 DTR, 1 RTS, 2 OUT1, 3 OUT2) as last
  // written; one raised or lowered, the others kept; all written at once.
  uint8_t ControlLines() const;
  bool ControlLineUp(uint8_t line) const { return TestBit(ControlLines(), line); }
  void Raise(uint8_t line) const;
  void Lower(uint8_t line) const;
  void WriteControlLines(uint8_t value) const;

  friend bool operator==(SerialPort a, SerialPort b) { return a.Number() == b.Number(); }

 private:
  uint8_t number_ = 0;
};

// COMn; no port for n outside 1..4.
inline SerialPort ComPort(int n) { return SerialPort(static_cast<uint8_t>(n >= 1 && n <= 4 ? n : 0)); }
