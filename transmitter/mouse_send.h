// Sending and viewing buffers and macros with the mouse in transmit mode.
#pragma once

#include <cstdint>

void MouseSend(int16_t x, int16_t y, int16_t buttons);
