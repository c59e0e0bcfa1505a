// The line sampler: one read of the receive line every samplePeriod ticks,
// quantized into the element buffer and echoed in the INPUT window.
#pragma once

#include <cstdint>

void SampleLine();

// Where a sample reads the receive port's status register: PortIn unless
// replaced (the offline decoder feeds a recording through it).
extern uint8_t (*readReceiveStatus)(uint16_t address);
