// The time of day, in the local time zone, and the time in UTC.
#include <time.h>

#include "platform/platform.h"

void TimeOfDay(int& hour, int& minute) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  hour = local.tm_hour;
  minute = local.tm_min;
}

int64_t UtcMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

UtcTime UtcTimeOf(int64_t milliseconds) {
  // Whole seconds, rounded down also before 1970.
  int64_t seconds = milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
  time_t at = static_cast<time_t>(seconds);
  tm utc{};
  gmtime_r(&at, &utc);
  return UtcTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}
