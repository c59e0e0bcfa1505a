// The mouse layer: each operation is one call of the platform's mouse
// driver, and nothing is cached here.
#include "tui/mouse.h"

#include "platform/platform.h"

bool MouseReset() { return MouseDriverReset(); }
void MouseShow() { MouseDriverShow(); }
void MouseHide() { MouseDriverHide(); }

void MouseRead(int16_t& x, int16_t& y, int16_t& buttons) {
  int cx, dx, bx;
  MouseDriverRead(cx, dx, bx);
  x = static_cast<int16_t>(cx);
  y = static_cast<int16_t>(dx);
  buttons = static_cast<int16_t>(bx == 4 ? 3 : bx);
}

bool MouseButton(uint8_t n) {
  int x, y, buttons;
  MouseDriverRead(x, y, buttons);
  return (buttons & (1 << (n - 1))) != 0;
}

void MouseSetXRange(int16_t min, int16_t max) { MouseDriverSetXRange(min, max); }
void MouseSetYRange(int16_t min, int16_t max) { MouseDriverSetYRange(min, max); }
