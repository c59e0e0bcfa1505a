// Transmit mode. (To be written.)
#include "transmitter/transmit_mode.h"

void TransmitMode() {}
