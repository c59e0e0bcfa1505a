// The screen services every dialog and the main screen share: the single
// line box, the two text cursor shapes, the window of a screen area, and
// the upper-casing of typed keys.
#pragma once

#include <cstdint>

// A single-line box over (x1, y1)-(x2, y2), screen positions relative to the
// console's current window, in foreground colour color; the inside is left
// as it is.
void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color);
// The text cursor hidden, and shown as the two-line underline.
void CursorOff();
void CursorOn();

// a..z as A..Z; every other code as it is.
constexpr uint8_t UpperCase(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 32) : ch; }

struct ScreenArea;
// The console window set to area.
void UseArea(const ScreenArea& area);
