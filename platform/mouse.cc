// The mouse driver over the terminal's mouse reporting.
//
// It keeps what a PC mouse driver keeps: a visibility counter (the pointer
// shows at 0; a reset leaves it at -1), the position in driver units of 8
// per cell, the buttons held, and the ranges the pointer is held to. The
// pointer "shown" means the terminal's mouse reporting is on; while it is
// hidden the terminal keeps its own text selection. The terminal writer
// switches the reporting in its next flush, since only the foreground writes
// to the terminal.
//
// While a button is held the terminal reports every move of the pointer
// (button-motion reporting), so the position follows it during a press.
//
// A terminal cannot hold its pointer inside a range, so a press outside the
// ranges counts as no press, and the position is clamped into them. A cell
// spans 8 units each way and is inside when any of its units is, since a
// pointer held to the ranges can stand there: a range from y 138 takes in
// the whole of row 18 (units 136..143), where the position reads as 138.
#include "platform/internal.h"
#include "platform/terminal.h"

namespace platform {

static bool present = false;
static bool headlessMouse = false;
static int visibility = -1;
static int xMin = 0, xMax = 639, yMin = 0, yMax = 199;
static int mouseX = 320, mouseY = 96, mouseButtons = 0;
// The buttons the terminal last reported held, pressed inside or not.
static int terminalButtons = 0;

static int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

bool MouseReportingWanted() { return present && visibility == 0; }

void MouseEvent(int column, int row, int buttons) {
  if (!present) return;
  int x = column * 8, y = row * 8;
  bool inside = x + 7 >= xMin && x <= xMax && y + 7 >= yMin && y <= yMax;
  // Buttons already held stay held until they are let go, wherever; a new
  // press counts only inside the ranges. A press made outside stays no
  // press when the pointer is then dragged inside.
  int held = buttons & mouseButtons;
  int pressed = inside ? buttons & ~terminalButtons : 0;
  mouseButtons = (held | pressed) & 7;
  terminalButtons = buttons;
  mouseX = Clamp(x, xMin, xMax);
  mouseY = Clamp(y, yMin, yMax);
}

void MouseLetGo() { mouseButtons = 0; }

}  // namespace platform

using namespace platform;

bool MouseDriverReset() {
  present = headless ? headlessMouse : TerminalReportsMouse();
  visibility = -1;
  xMin = 0;
  xMax = 639;
  yMin = 0;
  yMax = 199;
  mouseX = 320;
  mouseY = 96;
  mouseButtons = 0;
  terminalButtons = 0;
  MarkScreenChanged();  // the flush turns the reporting off
  return present;
}

void MouseDriverShow() {
  if (visibility < 0) visibility++;  // a PC driver never counts above 0
  MarkScreenChanged();
}

void MouseDriverHide() {
  visibility--;
  // With the reporting off no release would arrive: what was held is let go.
  mouseButtons = 0;
  terminalButtons = 0;
  MarkScreenChanged();
}

void MouseDriverRead(int& x, int& y, int& buttons) {
  x = mouseX;
  y = mouseY;
  buttons = present ? mouseButtons : 0;
}

static void Order(int& min, int& max) {
  if (min > max) {
    int t = min;
    min = max;
    max = t;
  }
}

void MouseDriverSetXRange(int min, int max) {
  Order(min, max);
  xMin = min;
  xMax = max;
  mouseX = Clamp(mouseX, xMin, xMax);
}

void MouseDriverSetYRange(int min, int max) {
  Order(min, max);
  yMin = min;
  yMax = max;
  mouseY = Clamp(mouseY, yMin, yMax);
}

void EnableHeadlessMouse(bool enabled) { headlessMouse = enabled; }

void PushMouseEvent(int column, int row, int buttons) { MouseEvent(column, row, buttons); }
