// Transmit mode: the TRANSMIT popup and its keys.
#pragma once

void TransmitMode();
