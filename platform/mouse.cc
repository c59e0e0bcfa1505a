// The mouse driver over the terminal's mouse reporting. (First form: no
// mouse.)
#include "platform/internal.h"

namespace platform {

void MouseEvent(int, int, int) {}

}  // namespace platform

bool MouseDriverReset() { return false; }
void MouseDriverShow() {}
void MouseDriverHide() {}
void MouseDriverRead(int& x, int& y, int& buttons) { x = y = buttons = 0; }
void MouseDriverSetXRange(int, int) {}
void MouseDriverSetYRange(int, int) {}
