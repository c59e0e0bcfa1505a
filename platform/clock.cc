// The time of day, in the local time zone.
#include <time.h>

#include "platform/platform.h"

void TimeOfDay(int& hour, int& minute) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  hour = local.tm_hour;
  minute = local.tm_min;
}
