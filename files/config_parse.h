// The configuration file "TONEKEY.CFG" as bytes: what each of its lines
// names. No I/O and no drawing; files/config.cc reads the file and applies
// the lines to the station.
//
// Each line (its first ConfigLineLength characters) is searched for every
// key below as a substring anywhere in the line, so the lines the writer
// produces are recognised however they run together, including "RXPORT"
// without a number followed at once by the transmit item. The port and
// line keys match by case; ".BUF" and ".MAC" match without regard to case,
// as the lists of buffer and macro files offer names of any case (a line
// "trial.buf" names a buffer file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/station_state.h"

constexpr int ConfigLineLength = 45;

// What one line names. A line that names nothing still counts: reading it
// clears the RTS line of the receive port then in use.
struct ConfigLine {
  uint8_t rxPorts = 0;       // bit n (1..4) set: "RXPORTn" is in the line
  uint8_t txPorts = 0;       // bit n (1..4) set: "TXPORTn" is in the line
  uint8_t lineBit = 0;       // 4..7 for the last of "CTS", "DSR", "RI", "DCD" (lineNames) in the line; 0 for none
  bool bufferFile = false;   // ".BUF" is in the line
  bool macroFile = false;    // ".MAC" is in the line
  BoundedText<12> fileName;  // the line's first 12 characters, when it names a file
};

// One line of the file, as the file's line reader gives it (at most
// ConfigLineLength characters).
ConfigLine ParseConfigLine(const uint8_t* line, int length);
// Every line of the file, in order.
std::vector<ConfigLine> ParseConfig(const uint8_t* data, size_t size);
