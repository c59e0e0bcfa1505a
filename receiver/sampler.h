// The line sampler: one read of the receive line every samplePeriod ticks,
// quantized into the element buffer and echoed in the INPUT window.
#pragma once

#include <cstdint>

void SampleLine();

// Where a sample reads the receive port's status register: PortIn unless
// replaced, by tests that set the line sample by sample and by the offline
// decoder for a recording its simulated port cannot name.
extern uint8_t (*readReceiveStatus)(uint16_t address);
