// The line sampler: one read of the receive line every samplePeriod ticks,
// quantized into the element buffer and echoed in the INPUT window.
#pragma once

#include <cstdint>

void SampleLine();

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

// For the tick's planner: the last tick through which a sample taken on
// any tick from `tick` on would change nothing but rxTickCounter, the line
// and the station record staying as they are (a steady line with its
// character and word already ended, or a mark past a full buffer, and the
// console already in the INPUT window's colours). tick - 1 when the sample
// on `tick` itself could do more, or the line cannot be told without
// reading it.
uint64_t SamplesIdleThrough(uint64_t tick);
