// The program entry: the station itself, or one of its offline commands.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_port.h"
#include "platform/platform.h"
#include "station/offline.h"
#include "station/ports_command.h"
#include "station/startup.h"
#include "station/station_options.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) return DecodeMain(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "make-recording") == 0) return MakeRecordingMain(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "ports") == 0) return PortsMain(argc, argv);
  std::vector<char*> args(argv, argv + argc);
  StationOptions options;
  std::string error;
  if (!TakeStationOptions(args, options, error)) {
    std::fprintf(stderr, "tonekey: %s (see tonekey --help)\n", error.c_str());
    return 2;
  }
  bool answersOnly = false;  // --help and --version start nothing
  for (char* arg : args)
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--version") == 0)
      answersOnly = true;
  if (!answersOnly && !ApplyStationOptions(options, error)) {
    std::fprintf(stderr, "tonekey: %s\n", error.c_str());
    return 2;
  }
  UseToneDetectorForAudioPorts();
  args.push_back(nullptr);
  PlatformStart(static_cast<int>(args.size() - 1), args.data());
  OpenStationTranscript(options);
  StationMain();
  return PlatformFinish();
}
