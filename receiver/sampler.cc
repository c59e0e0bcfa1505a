// The line sampler. (To be written.)
#include "receiver/sampler.h"

void SampleLine() {}
