// The mouse, as the station uses it: present or not, pointer shown or
// hidden, position and buttons, one button, and the range the pointer may
// reach. Positions are in driver units, 8 per text column and row.
#pragma once

#include <cstdint>

bool MouseReset();
void MouseShow();
void MouseHide();
// Buttons: bit 0 left, bit 1 right; the middle button alone reads as 3.
void MouseRead(int16_t& x, int16_t& y, int16_t& buttons);
// Button 1 left, 2 right, 3 middle.
bool MouseButton(uint8_t n);
void MouseSetXRange(int16_t min, int16_t max);
void MouseSetYRange(int16_t min, int16_t max);
