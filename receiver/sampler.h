// The line sampler: one read of the receive line every samplePeriod ticks,
// quantized into the element buffer. The station's receiver reads the
// receive port's status line.
#pragma once

#include <cstdint>

// The station's receiver takes one sample of the receive port's line.
void SampleLine();
// The level of the receive port's line: true while the tone is heard. A
// receive port the machine lacks (address 0) is never read: its line counts
// as idle.
bool StationLineIsMark();

// Where a sample reads the receive port's status register: PortIn unless
// replaced, by tests that set the line sample by sample and by the offline
// decoder for a recording its simulated port cannot name.
extern uint8_t (*readReceiveStatus)(uint16_t address);

// What readReceiveStatus will read, told without reading (PortInForecast's
// form), and the reader it speaks for: it is believed only while that is
// the reader in use. The offline decoder sets both together.
struct ReceiveStatusForecast {
  uint8_t (*reader)(uint16_t address);
  bool (*forecast)(uint16_t address, uint64_t tick, uint8_t& value, uint64_t& steadyThrough);
};
extern ReceiveStatusForecast receiveStatusForecast;

// For the tick's planner: the last tick through which a sample of the
// station's receiver taken on any tick from `tick` on would change nothing
// but its rxTickCounter, the line and the receiver staying as they are (a
// steady line with its character and word already ended, or a mark past a
// full buffer, and its consumers, the screen among them, already as the
// sample would leave them). tick - 1 when the sample on `tick` itself could
// do more, or the line cannot be told without reading it.
uint64_t SamplesIdleThrough(uint64_t tick);
