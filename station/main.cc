// The program entry: the station itself, or one of its offline commands.
#include <cstring>

#include "audio/audio_port.h"
#include "platform/platform.h"
#include "station/offline.h"
#include "station/startup.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) return DecodeMain(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "make-recording") == 0) return MakeRecordingMain(argc, argv);
  UseToneDetectorForAudioPorts();
  PlatformStart(argc, argv);
  StationMain();
  return PlatformFinish();
}
