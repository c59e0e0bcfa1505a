// The line sampler: one read of the receive line every samplePeriod ticks,
// quantized into the element buffer. The station's receiver reads the
// receive port's status line.
#pragma once

#include <cstdint>

#include "core/ports.h"

// The station's receiver takes one sample of the receive port's line.
void SampleLine();
// The level of the receive port's line: true while the tone is heard. A
// receive port the machine lacks is never read: its line counts as idle.
bool StationLineIsMark();

// Where a sample reads the receive port's status lines: the port's own
// (ReadPortStatus) unless replaced, by tests that set the line sample by
// sample and by the offline decoder for a recording its simulated port
// cannot name.
extern uint8_t (*readReceiveStatus)(SerialPort port);
uint8_t ReadPortStatus(SerialPort port);

// What readReceiveStatus will read, told without reading (the form of
// SerialPort::ForecastStatusLines), and the reader it speaks for: it is
// believed only while that is the reader in use. The offline decoder sets
// both together.
struct ReceiveStatusForecast {
  uint8_t (*reader)(SerialPort port);
  bool (*forecast)(SerialPort port, uint64_t tick, uint8_t& value, uint64_t& steadyThrough);
};
// The port's own forecast.
bool ForecastPortStatus(SerialPort port, uint64_t tick, uint8_t& value, uint64_t& steadyThrough);
extern const ReceiveStatusForecast portStatusForecast;
extern ReceiveStatusForecast receiveStatusForecast;

// For the tick's planner: the last tick through which a sample of the
// station's receiver taken on any tick from `tick` on would change nothing
// but its rxTickCounter, the line and the receiver staying as they are (a
// steady line with its character and word already ended, or a mark past a
// full buffer, and its consumers, the screen among them, already as the
// sample would leave them). tick - 1 when the sample on `tick` itself could
// do more, or the line cannot be told without reading it.
uint64_t SamplesIdleThrough(uint64_t tick);
