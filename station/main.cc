// The program entry.
#include "platform/platform.h"
#include "station/startup.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  StationMain();
  return PlatformFinish();
}
