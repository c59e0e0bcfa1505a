// The box drawer, the cursor switches and the window of a screen area.
#include "core/screen.h"

#include "core/layout.h"
#include "platform/platform.h"

// Drives the text console: the cursor's shape, the current window, and a box drawn one character
// at a time in code page 437 line characters. DrawBox leaves its colour and cursor position behind
// it.
void CursorOff() { SetCursorShape(0x20, 0x20); }
void CursorOn() { SetCursorShape(6, 7); }

void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color) {
  TextColor(color);
  GotoXY(x1, y1);
  WriteChar(0xDA);
  // Writes x2 - x1 - 1 characters, so the cursor arrives at x2 for the corner: from 1 to 10, eight
  // of them.
  for (int16_t x = static_cast<int16_t>(x1 + 1); x <= x2 - 1; x++) WriteChar(0xC4);
  WriteChar(0xBF);
  for (int16_t y = static_cast<int16_t>(y1 + 1); y <= y2 - 1; y++) {
    GotoXY(x2, y);
    WriteChar(0xB3);
  }
  GotoXY(x2, y2);
  WriteChar(0xD9);
  GotoXY(x1, y2);
  WriteChar(0xC0);
  for (int16_t x = static_cast<int16_t>(x1 + 1); x <= x2 - 1; x++) WriteChar(0xC4);
  for (int16_t y = static_cast<int16_t>(y1 + 1); y <= y2 - 1; y++) {
    GotoXY(x1, y);
    WriteChar(0xB3);
  }
}

void UseArea(const ScreenArea& area) { Window(area.x1, area.y1, area.x2, area.y2); }
