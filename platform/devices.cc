// Speaker, mouse and clock of the machine. (First form: a silent speaker
// and no mouse driver.)
#include <time.h>

#include "platform/internal.h"

namespace platform {

void SoundStop() {}
void MouseEvent(int, int, int) {}

}  // namespace platform

void Sound(int) {}
void NoSound() {}

bool MouseDriverReset() { return false; }
void MouseDriverShow() {}
void MouseDriverHide() {}
void MouseDriverRead(int& x, int& y, int& buttons) { x = y = buttons = 0; }
void MouseDriverSetXRange(int, int) {}
void MouseDriverSetYRange(int, int) {}

void TimeOfDay(int& hour, int& minute) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  hour = local.tm_hour;
  minute = local.tm_min;
}
