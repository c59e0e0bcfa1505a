// The line sampler: one read of the receive line every samplePeriod ticks,
// quantized into the element buffer and echoed in the INPUT window.
#pragma once

void SampleLine();
